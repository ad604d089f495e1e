#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs
# each for SECONDS seconds (default 60), or only the targets named after it.
# Corpora are kept in build-fuzz/corpus/<target>, seeded from
# tests/fuzz/corpus/<target>; findings (crash-*, leak-*, timeout-*) are kept
# in build-fuzz/findings/<target>. One line per target, in the order of the
# targets; exit 1 on any finding. FUZZ_JOBS=N runs up to N targets at once
# (default 1), each for SECONDS.
#   [FUZZ_JOBS=N] scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$seconds'" >&2; exit 2;; esac
jobs=${FUZZ_JOBS:-1}
case "$jobs" in ''|*[!0-9]*|0) echo "fuzz.sh: FUZZ_JOBS must be a whole number of at least 1, not '$jobs'" >&2; exit 2;; esac
bash scripts/install-deps.sh --fuzz
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMSGW_FUZZ=ON >/dev/null
cmake --build "$dir" -j 8 >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
results="$dir/results"
rm -rf "$results"
mkdir -p "$results"
# One target's run; its line goes to results/<target>.line, a finding marks
# results/<target>.found.
run_target() {
  local t=$1 corpus="$dir/corpus/$1" findings="$dir/findings/$1" log="$dir/logs/$1.log"
  mkdir -p "$corpus" "$findings" "$dir/logs"
  local seeds=()
  [ -d "tests/fuzz/corpus/$t" ] && seeds=("tests/fuzz/corpus/$t")
  local status=0
  "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  local execs n
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  n=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$n" -gt 0 ]; then
    touch "$results/$t.found"
    echo "$t: ${execs:-0} executions, $n findings (exit $status; see $log and $findings)" >"$results/$t.line"
  else
    echo "$t: ${execs:-0} executions, 0 findings, corpus $(find "$corpus" -type f | wc -l) inputs" >"$results/$t.line"
  fi
}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait || true
found=0
for t in "${targets[@]}"; do
  cat "$results/$t.line" 2>/dev/null || { echo "$t: did not run"; found=1; }
  [ -e "$results/$t.found" ] && found=1
done
exit "$found"
