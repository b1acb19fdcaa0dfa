#!/usr/bin/env bash
# Fuzzing stage: builds every libFuzzer target (tests/fuzz/fuzz_*.cpp) with
# clang in a build folder of its own and runs each one for a short while from
# its seeds in tests/fuzz/corpus/<target>/. Any crash, sanitizer report, leak
# or time-out fails the stage; the input that caused it is kept and named.
# Usage: script/test.d/30-fuzz.sh BUILD      (fuzz build folder: BUILD-fuzz)
#   FUZZ_SECONDS  run time per target (default 20)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
fuzz_build="${build%/}-fuzz"
seconds=${FUZZ_SECONDS:-20}

CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZX_FUZZ=ON >/dev/null
cmake --build "$fuzz_build" --target fuzz_all -j"$(nproc)" >/dev/null

failed=()
while read -r target; do
  [ -n "$target" ] || continue
  work="$fuzz_build/fuzz-work/$target"
  rm -rf "$work" && mkdir -p "$work/found" "$work/artifacts"
  seeds=()
  [ -d "tests/fuzz/corpus/$target" ] && seeds=("tests/fuzz/corpus/$target")
  # New inputs go to found/; the seed folder is only read.
  if "$fuzz_build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/found" "${seeds[@]}" \
    >"$work/log.txt" 2>&1; then
    echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" |
      grep -o '[0-9]*$') runs, no findings"
  else
    echo "$target: FAILED (log: $work/log.txt)"
    grep -E 'ERROR|SUMMARY|Test unit written' "$work/log.txt" | head -20 || true
    failed+=("$target")
  fi
done <"$fuzz_build/tests/fuzz/targets.txt"

if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
