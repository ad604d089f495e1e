#!/usr/bin/env bash
# Runs the simulated appliance on this machine: builds what is needed (in
# build/), makes a sandbox directory, starts the GSM modem simulator, the
# stand-ins of the outside programs and msgcore (which starts mdmlink; when
# msgcore ends at once, mdmlink is started directly on the simulated port),
# prints what runs and where to look, and stops everything on Ctrl-C.
#
#   bash scripts/run-gateway.sh [--root DIR] [--scale N] [--port-offset N]
#                               [--key-offset N] [--pdu] [--no-build] [-- gsmsim options]
# and the web interface's options (scripts/gateway-web.sh): [--web-port N] [--no-web]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/gateway-web.sh"
build=${SMSGW_BUILD:-$here/build}
root=""
scale=1
port_offset=0
key_offset=0
pdu=0
do_build=1
sim_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --port-offset) port_offset=$2; shift 2 ;;
    --key-offset) key_offset=$2; shift 2 ;;
    --pdu) pdu=1; shift ;;
    --no-build) do_build=0; shift ;;
    --web-port) web_port=$2; shift 2 ;;
    --no-web) web_port=off; shift ;;
    --) shift; sim_args=("$@"); break ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "run-gateway: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ "$do_build" = 1 ]; then
  bash "$here/scripts/install-deps.sh"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target gsmsim standin smsctl mdmlink msgcore
  web_build
fi

if [ -z "$root" ]; then
  root=$(mktemp -d /tmp/smsgw-run-XXXXXX)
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
if [ "$pdu" = 1 ] && ! grep -q '^pdu-status' "$root/var/config/api.conf" 2>/dev/null; then
  echo "pdu-status=enable" >>"$root/var/config/api.conf"
fi

export SMSGW_ROOT=$root SMSGW_PORT_OFFSET=$port_offset SMSGW_IPC_KEY_OFFSET=$key_offset SMSGW_TIME_SCALE=$scale

pids=()
names=()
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
  # The segments of this sandbox's keys, whoever made them (msgcore or this script).
  "$root/bin/smsctl" segments remove || true
  echo "Stopped. The sandbox stays in $root"
  exit 0
}
trap stop_all INT TERM EXIT

start gsmsim "$root/bin/gsmsim" --device /dev/ttyS0 --control /var/run/gsmsim.ctl "${sim_args[@]}"
for _ in $(seq 100); do [ -S "$root/var/run/gsmsim.ctl" ] && break; sleep 0.05; done
for n in inbox-writer outbox-writer udp32000-listener; do start "$n" "$root/bin/$n"; done

start msgcore "$root/bin/msgcore"
sleep 1
if ! kill -0 "${pids[-1]}" 2>/dev/null; then
  echo "msgcore ended at once (see $root/logs/msgcore.log); starting mdmlink directly."
  "$root/bin/smsctl" segments create
  start mdmlink "$root/bin/mdmlink" /dev/ttyS0
fi
web_start

cat <<EOT

The simulated appliance runs in $root
  (ports +$port_offset, shared-memory keys +$key_offset, time scale $scale)

Running:
EOT
for i in "${!pids[@]}"; do printf '  %-18s pid %s\n' "${names[i]}" "${pids[i]}"; done
cat <<EOT

Where to look:
  program output        $root/logs/<name>.log
  system log mirror     $root/var/log/messages
  stand-in records      $root/var/log/standins/<name>.log
  modem line            $root/dev/ttyS0
  simulator control     $root/var/run/gsmsim.ctl   (tools/gsmsim/README.md)
EOT
web_print_address
cat <<EOT

Try (in another terminal):
  export SMSGW_ROOT=$root SMSGW_PORT_OFFSET=$port_offset SMSGW_IPC_KEY_OFFSET=$key_offset
  $root/bin/smsctl sim inject from=+4917012345 Hello gateway   # a received message
  $root/bin/smsctl sim sent                                    # what the modem sent
  $root/bin/smsctl sim log                                     # the whole modem dialogue
  $root/bin/smsctl send 5551234 -- Hello from the gateway      # ask msgcore to send
  $root/bin/smsctl segments show                               # the ready byte and job flags

Ctrl-C stops everything.
EOT
while :; do
  sleep 1
  alive=0
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
  [ "$alive" = 1 ] || { echo "Every program has ended."; break; }
done
