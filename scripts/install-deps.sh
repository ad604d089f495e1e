#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages when missing.
set -euo pipefail
#   install-deps.sh          the build and the tests
#   install-deps.sh --fuzz   also clang and its fuzzing runtime
packages=(cmake g++ make libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root or install them)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
