#!/usr/bin/env bash
# Signature scan benchmark: hashes the benchmark tree (bench/corpus.sh) with a
# warm page cache on two threads, side by side with hashdeep and md5sum, and
# compares the raw MD5 speed with "openssl speed". Prints a small table.
# The first scan runs with no signature cache; the second scan of the same
# unchanged tree finds the cache the first one left. BASELINE (default: main;
# empty: none) names a revision whose first scan is timed in the same run.
# Usage: bench/scan/run.sh [BUILD_DIR]   (RUNS=3: best of that many runs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
runs=${RUNS:-3}

# shellcheck source=script/packages.sh
. "$root/script/packages.sh"
zx_install_packages hashdeep coreutils findutils openssl time

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target scan_bench -j2 >/dev/null
bench="$build/bench/scan/scan_bench"

# The revision to compare the first scan with, built from its own sources.
baseline=${BASELINE-main}
base_bench=""
if [ -n "$baseline" ] && git -C "$root" rev-parse -q --verify "$baseline^{commit}" >/dev/null; then
  base_src="$build/baseline-src" base_build="$build/baseline-build"
  rev=$(git -C "$root" rev-parse "$baseline^{commit}")
  if [ "$(cat "$base_src/.rev" 2>/dev/null)" != "$rev" ]; then
    rm -rf "$base_src" && mkdir -p "$base_src"
    git -C "$root" archive "$rev" | tar -x -C "$base_src"
    echo "$rev" >"$base_src/.rev"
  fi
  cmake -S "$base_src" -B "$base_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$base_build" --target scan_bench -j2 >/dev/null
  base_bench="$base_build/bench/scan/scan_bench"
fi
# The signature cache of these runs only.
export XDG_CACHE_HOME="$build/bench-scan-cache"
rm -rf "$XDG_CACHE_HOME"

tree=$(bash "$root/bench/corpus.sh")
files=$(find "$tree" -type f | wc -l)
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')
find "$tree" -type f -exec cat {} + >/dev/null  # warm the page cache

# Our signatures must agree with md5sum's before any figure counts.
diff <("$bench" tree "$tree" --list | sort) \
     <(find "$tree" -type f -print0 | xargs -0 md5sum | sort) >/dev/null ||
  { echo "scan_bench and md5sum disagree" >&2; exit 1; }

# The machine is shared: before each timed run wait (at most a minute) for a
# second in which the processors are at least 90% idle.
wait_idle() {
  local i a b
  for ((i = 0; i < 60; i++)); do
    a=($(head -1 /proc/stat))
    sleep 1
    b=($(head -1 /proc/stat))
    awk -v i1="${a[4]}" -v i2="${b[4]}" \
      -v t1="$((a[1] + a[2] + a[3] + a[4] + a[5] + a[6] + a[7]))" \
      -v t2="$((b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + b[7]))" \
      'BEGIN {exit !((i2 - i1) >= 0.9 * (t2 - t1))}' && return 0
  done
  return 0  # never idle: measure anyway
}

# best_of NAME CMD...: best wall time (s) and the peak memory (KB) of that run.
declare -A secs mem
best_of() {
  local name=$1 i t0 t1 s m
  shift
  for ((i = 0; i < runs; i++)); do
    wait_idle
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o /tmp/zx-scan-bench.mem "$@" >/dev/null
    t1=$(date +%s%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
    m=$(tail -1 /tmp/zx-scan-bench.mem)
    if [ -z "${secs[$name]:-}" ] || awk -v x="$s" -v y="${secs[$name]}" 'BEGIN {exit !(x < y)}'; then
      secs[$name]=$s
      mem[$name]=$m
    fi
  done
}

# First scan: no cache (each run starts without one); second scan: the cache
# the run before left, the tree unchanged.
best_of scan bash -c 'rm -rf "$XDG_CACHE_HOME"; exec "$0" tree "$1"' "$bench" "$tree"
best_of rescan "$bench" tree "$tree"
"$bench" tree "$tree" | awk '{print $5}' >/tmp/zx-scan-bench.trusted
[ -n "$base_bench" ] && best_of scan_base "$base_bench" tree "$tree"
best_of hashdeep hashdeep -c md5 -r -j2 "$tree"
best_of md5sum bash -c 'find "$1" -type f -print0 | xargs -0 -P2 md5sum' _ "$tree"
# Without -n, xargs hands every name to one md5sum; this row really uses both cores.
best_of md5sum_n bash -c 'find "$1" -type f -print0 | xargs -0 -P2 -n 64 md5sum' _ "$tree"
rm -f /tmp/zx-scan-bench.mem

# openssl speed prints thousands of bytes per second; keep the 16 KB column.
openssl_best() {
  local best=0 i v
  for ((i = 0; i < runs; i++)); do
    wait_idle
    v=$(openssl speed "$@" -evp md5 -bytes 16384 -seconds 3 2>/dev/null |
      awk '/^md5/ {sub(/k$/, "", $2); printf "%.1f", $2 / 1000}')
    best=$(awk -v a="$best" -v b="$v" 'BEGIN {print (b > a ? b : a)}')
  done
  echo "$best"
}
ossl1=$(openssl_best)
ossl2=$(openssl_best -multi 2)
ours1=0
ours2=0
for ((i = 0; i < runs; i++)); do
  wait_idle
  v=$("$bench" speed 3)
  ours1=$(awk -v a="$ours1" -v b="$v" 'BEGIN {print (b > a ? b : a)}')
  v=$("$bench" speed 3 --pair)
  ours2=$(awk -v a="$ours2" -v b="$v" 'BEGIN {print (b > a ? b : a)}')
done

mbs() { awk -v b="$bytes" -v s="$1" 'BEGIN {printf "%.1f", b / s / 1e6}'; }
scan=$(mbs "${secs[scan]}")
echo "tree: $files files, $bytes bytes, warm cache, best of $runs"
printf '%-34s %9s %9s %9s\n' "what" "seconds" "MB/s" "peak KB"
printf '%-34s %9s %9s %9s\n' "first scan, no cache ($(nproc) threads)" "${secs[scan]}" "$scan" "${mem[scan]}"
printf '%-34s %9s %9s %9s\n' "second scan, cache of the first" "${secs[rescan]}" "$(mbs "${secs[rescan]}")" "${mem[rescan]}"
[ -n "$base_bench" ] &&
  printf '%-34s %9s %9s %9s\n' "first scan of $baseline" "${secs[scan_base]}" "$(mbs "${secs[scan_base]}")" "${mem[scan_base]}"
printf '%-34s %9s %9s %9s\n' "hashdeep -c md5 -r -j2" "${secs[hashdeep]}" "$(mbs "${secs[hashdeep]}")" "${mem[hashdeep]}"
printf '%-34s %9s %9s %9s\n' "find | xargs -P2 md5sum" "${secs[md5sum]}" "$(mbs "${secs[md5sum]}")" "${mem[md5sum]}"
printf '%-34s %9s %9s %9s\n' "find | xargs -P2 -n 64 md5sum" "${secs[md5sum_n]}" "$(mbs "${secs[md5sum_n]}")" "${mem[md5sum_n]}"
printf '%-34s %9s %9s %9s\n' "openssl speed md5, 1 core" "" "$ossl1" ""
printf '%-34s %9s %9s %9s\n' "openssl speed md5, -multi 2" "" "$ossl2" ""
printf '%-34s %9s %9s %9s\n' "our md5, 1 core (16 KB blocks)" "" "$ours1" ""
printf '%-34s %9s %9s %9s\n' "our md5, 1 core, two side by side" "" "$ours2" ""
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "scan / openssl 2 cores: $(ratio "$scan" "$ossl2")   our md5 / openssl 1 core: $(ratio "$ours1" "$ossl1")"
echo "second scan: $(cat /tmp/zx-scan-bench.trusted) of $files files from the cache; second scan / md5sum -P2: $(ratio "${secs[rescan]}" "${secs[md5sum]}") (goal <= 0.05), / first scan: $(ratio "${secs[rescan]}" "${secs[scan]}")"
[ -n "$base_bench" ] && echo "first scan / first scan of $baseline: $(ratio "${secs[scan]}" "${secs[scan_base]}") (goal <= 1)"
rm -f /tmp/zx-scan-bench.trusted
echo "speed-up of scan over hashdeep: $(ratio "${secs[hashdeep]}" "${secs[scan]}"), over md5sum: $(ratio "${secs[md5sum]}" "${secs[scan]}") (-n 64: $(ratio "${secs[md5sum_n]}" "${secs[scan]}"))"
