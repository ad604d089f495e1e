#!/usr/bin/env bash
# Runs the simulated appliance on this machine: builds what is needed (in
# build/), makes a sandbox directory, checks that its ports and shared-memory
# keys are free, starts the GSM modem simulator, the stand-ins of the outside
# programs and msgcore (which starts mdmlink; when msgcore ends at once,
# mdmlink is started directly on the simulated port), says "ready" once the
# modem is initialised, prints what runs and where to look, and stops
# everything on Ctrl-C.
#
#   bash scripts/run-gateway.sh [--root DIR] [--scale N] [--port-offset N]
#                               [--key-offset N] [--pdu] [--non-polling]
#                               [--demo] [--build DIR] [--no-build]
#                               [--web-port N] [--no-web] [-- gsmsim options]
# (the web interface's options: scripts/gateway-web.sh)
#
# --demo: once ready, sends one message out through the simulated modem and
# injects one in, and shows both arriving (the modem's record of what it sent,
# the inbox writer's record of what it received).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/gateway-web.sh"
build=${SMSGW_BUILD:-$here/build}
root=""
scale=1
port_offset=0
key_offset=0
pdu=0
non_polling=0
demo=0
do_build=1
sim_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --port-offset) port_offset=$2; shift 2 ;;
    --key-offset) key_offset=$2; shift 2 ;;
    --pdu) pdu=1; shift ;;
    --non-polling) non_polling=1; shift ;;
    --demo) demo=1; shift ;;
    --build) build=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --web-port) web_port=$2; shift 2 ;;
    --no-web) web_port=off; shift ;;
    --) shift; sim_args=("$@"); break ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "run-gateway: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ "$do_build" = 1 ]; then
  bash "$here/scripts/install-deps.sh"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target gsmsim standin smsctl mdmlink msgcore
  web_build
fi

made_root=0
if [ -z "$root" ]; then
  root=$(mktemp -d /tmp/smsgw-run-XXXXXX)
  made_root=1
else
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
fi
for d in var/config var/run var/log/standins var/tmp tmp dev bin sbin logs; do mkdir -p "$root/$d"; done
ln -sf "$build/mdmlink/mdmlink" "$root/bin/mdmlink"
ln -sf "$build/msgcore/msgcore" "$root/bin/msgcore"
ln -sf "$build/tools/gsmsim/gsmsim" "$root/bin/gsmsim"
ln -sf "$build/tools/smsctl/smsctl" "$root/bin/smsctl"
for n in bin/http-client bin/msntp bin/date bin/api_stats_cleanup sbin/create_address_book_tar \
         bin/inbox-writer bin/outbox-writer bin/udp32000-listener; do
  ln -sf "$build/tools/standins/standin" "$root/$n"
done
# The trigger stores come with the appliance's configuration; the server only
# edits them. A fresh root gets empty stores and the five action triggers,
# each keyed by its action name and open only to authorised senders (of whom
# there are none until some are added).
store_record() { local body="^|^$1"; printf '%d%s' "${#body}" "$body"; }
for f in trigger_broadcast preconf_sms authenticate_list; do
  [ -e "$root/var/config/$f" ] || : >"$root/var/config/$f"
done
if [ ! -e "$root/var/config/trigger_ctrl" ]; then
  for a in ADDENTRY ADDGROUP ADDPRECONFSMS DELENTRY DELGROUP; do
    store_record "enc=0^|^$a^|^$a^|^YES^|^"
  done >"$root/var/config/trigger_ctrl"
fi
if [ "$pdu" = 1 ] && ! grep -q '^pdu-status' "$root/var/config/api.conf" 2>/dev/null; then
  echo "pdu-status=enable" >>"$root/var/config/api.conf"
fi
if [ "$non_polling" = 1 ]; then
  echo "status=enable" >"$root/var/config/http_server_conf"
fi

export SMSGW_ROOT=$root SMSGW_PORT_OFFSET=$port_offset SMSGW_IPC_KEY_OFFSET=$key_offset SMSGW_TIME_SCALE=$scale

# Before anything starts: another gateway (or anything else) on these ports or
# keys would get this one's datagrams or segments.
if ! check=$("$root/bin/smsctl" check-offsets); then
  echo "run-gateway: $check" >&2
  echo "run-gateway: nothing was started; choose free offsets with --port-offset and --key-offset" >&2
  [ "$made_root" = 1 ] && rm -rf "$root"
  exit 2
fi

pids=()
names=()
segment_maker=()
# Each program runs in its own process group, so that what it starts in turn
# (mdmlink under msgcore) is ended with it.
start() {
  local name=$1; shift
  setsid "$@" >>"$root/logs/$name.log" 2>&1 </dev/null &
  pids+=($!)
  names+=("$name")
}

stop_all() {
  trap - INT TERM EXIT
  echo
  echo "Stopping..."
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM -- "-${pids[i]}" 2>/dev/null || kill -TERM "${pids[i]}" 2>/dev/null || true
  done
  for _ in $(seq 50); do
    local alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # Only the segments that this run made (msgcore, or smsctl for mdmlink alone).
  local creators=() p
  for p in "${pids[@]}" "${segment_maker[@]}"; do creators+=(--creator "$p"); done
  "$root/bin/smsctl" segments remove "${creators[@]}" || true
  echo "Stopped. The sandbox stays in $root"
  exit 0
}
trap stop_all INT TERM EXIT

start gsmsim "$root/bin/gsmsim" --device /dev/ttyS0 --control /var/run/gsmsim.ctl "${sim_args[@]}"
for _ in $(seq 100); do [ -S "$root/var/run/gsmsim.ctl" ] && break; sleep 0.05; done
for n in inbox-writer outbox-writer udp32000-listener; do start "$n" "$root/bin/$n"; done

started_at=$(date +%s.%N)
start msgcore "$root/bin/msgcore"
sleep 1
if ! kill -0 "${pids[-1]}" 2>/dev/null; then
  echo "msgcore ended at once (see $root/logs/msgcore.log); starting mdmlink directly."
  "$root/bin/smsctl" segments create &
  segment_maker+=($!)
  wait "${segment_maker[-1]}"
  start mdmlink "$root/bin/mdmlink" /dev/ttyS0
fi
web_start

# The modem is initialised once mdmlink has set its status byte to "1" (at
# the modem's ready indication, part-way through the initialisation) and has
# gone on to turn on the new-message indications, the last step: a message
# that arrives before that stays in the modem's storage until a later sweep.
takes_messages() { "$root/bin/smsctl" sim state 2>/dev/null | grep -q ' cnmi-mt=[12] '; }
initialised() {
  "$root/bin/smsctl" wait-ready --timeout 120 >/dev/null || return 1
  local tries=0
  until takes_messages; do
    tries=$((tries + 1))
    [ "$tries" -gt 240 ] && return 1
    sleep 0.5
  done
}
if initialised; then
  echo "ready: the modem is initialised, $(awk -v a="$started_at" -v b="$(date +%s.%N)" \
    'BEGIN { printf "%.1f", b - a }') s after the start of msgcore"
else
  echo "not ready after 120 s: $("$root/bin/smsctl" status | head -1) (see $root/logs/)"
fi

# One message out through msgcore, mdmlink and the simulated modem, one in
# from the simulated network to the inbox writer.
run_demo() {
  local smsctl="$root/bin/smsctl" number=+15550007777 text="Hello from the gateway (demo)"
  echo
  echo "demo: sending \"$text\" to $number"
  "$smsctl" send --wait --timeout 50 "$number" "$text" | sed 's/^/  /' || echo "  demo: the message did not go out"
  echo "demo: the modem sent:"
  "$smsctl" sim sent | grep -F "${number#+}" | tail -1 | sed 's/.* da=\([^ ]*\) .* text=/  to \1: /'
  local from=+4917012345 in_text="Hello gateway (demo)"
  echo "demo: the network delivers \"$in_text\" from $from"
  "$smsctl" sim inject "from=$from" "$in_text" >/dev/null
  local i
  for i in $(seq 1 300); do
    if "$smsctl" inbox | grep -qF "$in_text"; then
      echo "demo: the inbox received:"
      "$smsctl" inbox | grep -F "$in_text" | tail -1 | sed 's/^/  /'
      return 0
    fi
    sleep 0.1
  done
  echo "demo: nothing reached the inbox in 30 s (see $root/logs/)"
}
# (set -e does not apply inside: a failed step is reported and the rest runs.)
[ "$demo" = 0 ] || run_demo || true

cat <<EOT

The simulated appliance runs in $root
  (ports +$port_offset, shared-memory keys +$key_offset, time scale $scale)

Running:
EOT
for i in "${!pids[@]}"; do printf '  %-18s pid %s\n' "${names[i]}" "${pids[i]}"; done
echo "and, as msgcore started them:"
"$root/bin/smsctl" status --no-refresh | grep -E '^(mdmlink|http client) ' | sed 's/^/  /'
cat <<EOT

Where to look:
  program output        $root/logs/<name>.log
  system log mirror     $root/var/log/messages
  stand-in records      $root/var/log/standins/<name>.log
  modem line            $root/dev/ttyS0
  simulator control     $root/var/run/gsmsim.ctl   (tools/gsmsim/README.md)
  request files         $root/tmp/smsreq*   (smsctl send writes them; msgcore consumes them)
EOT
web_print_address
cat <<EOT

Try (in another terminal):
  export SMSGW_ROOT=$root SMSGW_PORT_OFFSET=$port_offset SMSGW_IPC_KEY_OFFSET=$key_offset
  $root/bin/smsctl sim inject from=+4917012345 Hello gateway   # a received message
  $root/bin/smsctl sim sent                                    # what the modem sent
  $root/bin/smsctl sim log                                     # the whole modem dialogue
  $root/bin/smsctl status                                      # modem, counters, jobs, what runs
  $root/bin/smsctl send 5551234 "Hello from the gateway"       # ask msgcore to send
  $root/bin/smsctl inbox                                       # what reached the inbox
  $root/bin/smsctl --help                                      # everything else

Ctrl-C stops everything.
EOT
while :; do
  sleep 1
  alive=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
  [ "$alive" = 1 ] || { echo "Every program has ended."; break; }
done
