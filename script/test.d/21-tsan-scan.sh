#!/usr/bin/env bash
# ThreadSanitizer stage for the signature scan: its checksum tasks write the
# file plan from worker threads. Built in "<build>-tsan" like the thread stage.
# Usage: script/test.d/21-tsan-scan.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
tsan="$build-tsan"

cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_TSAN=ON >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target test_engine

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
run=("$tsan/tests/test_engine" "--gtest_filter=ScanTest.*:Md5.*")
# Without address randomisation when TSan cannot start otherwise (see 20-tsan.sh).
if ! "${run[@]}" --gtest_list_tests >/dev/null 2>&1; then
  run=(setarch "$(uname -m)" -R "${run[@]}")
fi
"${run[@]}"
