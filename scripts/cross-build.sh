#!/usr/bin/env bash
# Cross build for a 32-bit ARM (Debian's armhf) or a big-endian (Debian's s390x)
# target, and its unit tests under qemu-user.
#   scripts/cross-build.sh armhf|s390x [--all] [--no-test]
# Builds in build-<arch>/ with cmake/toolchains/<triplet>.cmake; the compiler,
# qemu-user and the target's libraries are installed by scripts/install-deps.sh.
# Only the unit tests run (ctest label "unit"): the integration tests start the
# programs as child processes, which qemu-user cannot do for a foreign
# executable, so they run in the native build only. Without --all only the
# programs and the unit tests are built.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-}
run_tests=1
target=unit_tests
usage="usage: scripts/cross-build.sh armhf|s390x [--all] [--no-test]"
case "$arch" in
  armhf) triplet=arm-linux-gnueabihf ;;
  s390x) triplet=s390x-linux-gnu ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
shift
for option in "$@"; do
  case "$option" in
    --all) target=all ;;
    --no-test) run_tests=0 ;;
    *) echo "cross-build: unknown option '$option'; $usage" >&2; exit 2 ;;
  esac
done
dir=build-$arch
sysroot=$PWD/$dir/sysroot
start=$(date +%s)
bash scripts/install-deps.sh --cross "$arch" "$sysroot"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$triplet.cmake" -DSMSGW_CROSS_SYSROOT="$sysroot" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "$target"
built=$(date +%s)
echo "cross-build $arch: built in $((built - start)) s"
[ "$run_tests" = 1 ] || exit 0
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900 -L unit)
echo "cross-build $arch: unit tests under qemu-user in $(($(date +%s) - built)) s"
