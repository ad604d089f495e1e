# The web interface part of scripts/run-gateway.sh, which sources this file:
# builds smsweb when Debian's cpp-httplib is there (scripts/install-deps.sh
# --web installs it), starts it on 127.0.0.1 and prints its address.
# Uses run-gateway.sh's $here, $build, $root, start() and pids.
#   --web-port N   the port (default 8205; 0 takes any free port)
#   --no-web       no web interface
web_port=8205
web_url=""

web_build() {
  [ "$web_port" = off ] && return 0
  bash "$here/scripts/install-deps.sh" --web || echo "web interface: its packages are missing (see above)"
  cmake -S "$here" -B "$build" >/dev/null
  if grep -q '^CPPHTTPLIB_FOUND:INTERNAL=1' "$build/CMakeCache.txt"; then
    cmake --build "$build" -j"$(nproc)" --target smsweb
  fi
}

web_start() {
  [ "$web_port" = off ] && return 0
  if [ ! -x "$build/tools/web/smsweb" ]; then
    echo "web interface: not built (no cpp-httplib: scripts/install-deps.sh --web installs it), not started"
    return 0
  fi
  ln -sf "$build/tools/web/smsweb" "$root/bin/smsweb"
  : >"$root/logs/smsweb.log"
  start smsweb "$root/bin/smsweb" --port "$web_port"
  local pid=${pids[-1]}
  for _ in $(seq 200); do
    web_url=$(sed -n 's/^smsweb: listening on //p' "$root/logs/smsweb.log")
    [ -n "$web_url" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "web interface: did not start (see $root/logs/smsweb.log)"
}

web_print_address() {
  [ -n "$web_url" ] && echo "  web interface         $web_url   (127.0.0.1 only)"
  return 0
}
