#!/usr/bin/env bash
# Window benchmark: the updater's window side by side with a small Dear ImGui
# page (bench/gui/imgui_peer.cpp) under Xvfb with Mesa's software renderer:
# start to first frame, peak memory, idle CPU, main-loop pass time.
# Usage: bench/gui/run.sh [BUILD_DIR]   (RUNS=5 IDLE=10 PASSES=600)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)

# shellcheck source=script/packages.sh
. "$root/script/packages.sh"
zx_install_packages

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zephrix-updater imgui_peer -j2 >/dev/null
/usr/bin/python3 "$here/run.py" --updater "$build/zephrix-updater" \
  --peer "$build/bench/gui/imgui_peer" --runs "${RUNS:-5}" --idle "${IDLE:-10}" \
  --passes "${PASSES:-600}"
