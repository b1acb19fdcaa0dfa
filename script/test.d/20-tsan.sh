#!/usr/bin/env bash
# ThreadSanitizer stage: the tests whose code runs on worker threads (thread
# primitives and pools, the signature scan with and without its cache and
# leaving its page during a scan, unpacking during downloads, texture names
# released off the main thread),
# built in their own folder ("<build>-tsan"). Any report fails the stage.
# Usage: script/test.d/20-tsan.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
tsan="$build-tsan"

cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_TSAN=ON >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target test_platform test_engine test_ui test_wizard

# Death tests fork; under TSan they run in a fresh process ("threadsafe").
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"

# run_tsan PROGRAM FILTER
run_tsan() {
  local run=("$tsan/tests/$1" --gtest_death_test_style=threadsafe "--gtest_filter=$2")
  # TSan's shadow memory layout does not fit the wide address randomisation of
  # newer kernels: run without it when the test cannot start otherwise.
  if ! "${run[@]}" --gtest_list_tests >/dev/null 2>&1; then
    run=(setarch "$(uname -m)" -R "${run[@]}")
  fi
  "${run[@]}"
}

run_tsan test_platform "Thread*:Pool*:AlertHandOver*"
run_tsan test_engine "ScanTest.*:SigCache*:Md5.*:Download*"
run_tsan test_ui "TmanTest.NamesReleased*"
run_tsan test_wizard "SearchTest.BackDuringAScan*"

# The loader context: a texture uploaded on a worker thread, drawn by the
# main context (on a private X server; skipped without Xvfb).
cmake --build "$tsan" -j"$(nproc)" --target test_window
python3 tests/window/xvfb_run.py -- setarch "$(uname -m)" -R "$tsan/tests/test_window" \
  --gtest_filter='WindowTest.LoaderContext*' || [ $? -eq 77 ]
