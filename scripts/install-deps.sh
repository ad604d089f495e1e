#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages when missing.
set -euo pipefail
#   install-deps.sh                   the build and the tests
#   install-deps.sh --fuzz            also clang and its fuzzing runtime
#   install-deps.sh --web             also cpp-httplib, for the web interface (tools/web)
#   install-deps.sh --browser-tests   also Chromium, its WebDriver and Selenium, for the
#                                     web interface's tests in a real browser
# The options can be combined.
packages=(cmake g++ make libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev)
extras=()  # installed without the packages they only recommend
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang libclang-rt-dev) ;;
    --web) extras+=(pkg-config libcpp-httplib-dev) ;;
    --browser-tests) extras+=(chromium chromium-driver python3-selenium fonts-dejavu-core) ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done
missing() {
  local p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || echo "$p"; done
}
mapfile -t need < <(missing "${packages[@]}")
mapfile -t need_extras < <(missing "${extras[@]}")
if [ ${#need[@]} -gt 0 ] || [ ${#need_extras[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} ${need_extras[*]} (run as root or install them)" >&2
    exit 1
  fi
  apt-get update -qq
  if [ ${#need[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  fi
  if [ ${#need_extras[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_extras[@]}"
  fi
fi
