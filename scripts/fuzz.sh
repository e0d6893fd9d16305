#!/usr/bin/env bash
# Runs every fuzz target for real: scripts/fuzz.sh [seconds per target, default 60] [target...].
# New inputs go to build/fuzz/work/<target> (the seed corpus in fuzz/corpus stays as it is); a
# crashing input goes to build/fuzz/findings/<target>/. Prints the executions and findings of each
# target. Keep a crashing input in fuzz/corpus/<target>/ once it is fixed, so ./test replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build=build/fuzz
cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j2 >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(ls fuzz/corpus))

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/fuzz/lsan.supp"
printf '%-18s %12s %9s\n' target execs findings
status=0
for target in "${targets[@]}"; do
  work="$build/work/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  log="$build/work/$target.log"
  "$build/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "fuzz/corpus/$target" >"$log" 2>&1 || status=1
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-18s %12s %9s\n' "$target" "${execs:-?}" "$(ls "$findings" | wc -l)"
done
exit $status
