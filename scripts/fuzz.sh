#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs
# each for SECONDS seconds (default 60), or only the targets named after it.
# Corpora are kept in build-fuzz/corpus/<target>, seeded from
# tests/fuzz/corpus/<target>; findings (crash-*, leak-*, timeout-*) are kept
# in build-fuzz/findings/<target>. One line per target; exit 1 on any finding.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2;; esac
bash scripts/install-deps.sh --fuzz
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMSGW_FUZZ=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
found=0
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t" findings="$dir/findings/$t" log="$dir/logs/$t.log"
  mkdir -p "$corpus" "$findings" "$dir/logs"
  seeds=()
  [ -d "tests/fuzz/corpus/$t" ] && seeds=("tests/fuzz/corpus/$t")
  status=0
  "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  n=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$n" -gt 0 ]; then
    found=1
    echo "$t: ${execs:-0} executions, $n findings (exit $status; see $log and $findings)"
  else
    echo "$t: ${execs:-0} executions, 0 findings, corpus $(find "$corpus" -type f | wc -l) inputs"
  fi
done
exit "$found"
