#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages when missing.
#   scripts/install-deps.sh                        the native build (compiler, SQLite,
#                                                  GoogleTest, Benchmark)
#   scripts/install-deps.sh --fuzz                 also clang and its fuzzing runtime
#   scripts/install-deps.sh --cross ARCH SYSROOT   a cross build for Debian's ARCH (armhf or
#                                                  s390x): the cross compiler and qemu-user, and
#                                                  SQLite and GoogleTest of that architecture
#                                                  unpacked below SYSROOT
#
# The target libraries come from Debian's multi-architecture packages, downloaded
# by name and unpacked into the build's own directory rather than installed
# beside the machine's: installing them needs the target's C library at exactly
# the machine's version, which the archive does not always have (its security
# updates no longer carry s390x), and it would tie the machine's own updates to
# the target's.
set -euo pipefail

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: $* (run as root or install them)" >&2
    exit 1
  fi
}

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  need_root "${missing[@]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# "name:arch=version ..." of the target's libraries; empty when a list lacks one.
target_library_versions() {
  local arch=$1 p v out=""
  for p in libsqlite3-dev libsqlite3-0 libgtest-dev libgmock-dev; do
    v=$(apt-cache policy "$p:$arch" 2>/dev/null | awk '/Candidate:/ {print $2}')
    if [ -z "$v" ] || [ "$v" = "(none)" ]; then return 0; fi
    out+="$p:$arch=$v "
  done
  printf '%s' "$out"
}

# Unpacks the target's libraries below $sysroot; a stamp with the package
# versions makes a second run a no-op.
unpack_target_libraries() {
  local arch=$1 sysroot=$2 want
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    need_root "the $arch package lists"
    dpkg --add-architecture "$arch"
  fi
  want=$(target_library_versions "$arch")
  if [ -z "$want" ]; then
    need_root "the $arch package lists"
    apt-get update -qq
    want=$(target_library_versions "$arch")
  fi
  if [ -z "$want" ]; then
    echo "install-deps: Debian's package lists have no SQLite or GoogleTest for $arch" >&2
    exit 1
  fi
  if [ -f "$sysroot/.packages" ] && [ "$(cat "$sysroot/.packages")" = "$want" ]; then return 0; fi
  local debs d
  debs=$(mktemp -d)
  chmod 1777 "$debs"  # apt downloads as its own unprivileged user
  # shellcheck disable=SC2086  # one word per package
  (cd "$debs" && apt-get download -qq $want)
  rm -rf "$sysroot"
  mkdir -p "$sysroot"
  for d in "$debs"/*.deb; do dpkg -x "$d" "$sysroot"; done
  rm -rf "$debs"
  printf '%s' "$want" >"$sysroot/.packages"
}

case "${1:-}" in
  "")
    install_missing cmake g++ make libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
    ;;
  --fuzz)
    install_missing cmake g++ make libsqlite3-dev clang libclang-rt-dev
    ;;
  --cross)
    arch=${2:-}
    sysroot=${3:-}
    case "$arch" in
      armhf) triplet=arm-linux-gnueabihf ;;
      s390x) triplet=s390x-linux-gnu ;;
      *) echo "install-deps: --cross takes armhf or s390x, not '$arch'" >&2; exit 2 ;;
    esac
    if [ -z "$sysroot" ]; then
      echo "install-deps: --cross $arch needs the directory to unpack the target's libraries into" >&2
      exit 2
    fi
    install_missing cmake make libsqlite3-dev "g++-$triplet" qemu-user
    unpack_target_libraries "$arch" "$sysroot"
    ;;
  *)
    echo "install-deps: unknown argument '$1' (usage: install-deps.sh [--fuzz | --cross armhf|s390x SYSROOT])" >&2
    exit 2
    ;;
esac
