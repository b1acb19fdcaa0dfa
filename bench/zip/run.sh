#!/usr/bin/env bash
# Zip extraction benchmark: expands one-file deflate archives of every file of
# the benchmark tree (2,002 archives, 1.19 GB unpacked) with
#   zip_to_file  - our extraction, all archives in one process (zip_bench)
#   python       - Python's zipfile, all archives in one process
#   unzip        - `unzip -qo`, one process per archive
# and prints wall time, output MB/s (MB = 10^6 bytes), speed relative to ours,
# and peak resident memory (/usr/bin/time -v). Best of RUNS runs (default 3).
# Usage: bench/zip/run.sh [build folder]     (archives live in $ZX_BENCH_DIR/zip)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
runs=${RUNS:-3}

corpus=$("$root/bench/corpus.sh")
work=$(dirname "$corpus")/zip
mkdir -p "$work"
out="$work/out"
jobs="$work/jobs.txt"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zip_bench -j2 >/dev/null
python3 "$here/make_archives.py" "$corpus" "$work/archives" "$out" "$jobs"
total=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

# Output folders exist beforehand, as the updater makes them before extracting.
prepare() {
  rm -rf "$out"
  cut -f2 "$jobs" | sort -u | xargs -d '\n' mkdir -p
}

run_ours() { "$build/bench/zip/zip_bench" "$jobs" >/dev/null; }
run_python() {
  python3 -c '
import sys, zipfile
for line in open(sys.argv[1]):
    archive, folder = line.rstrip("\n").split("\t")
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)
' "$jobs"
}
run_unzip() {
  while IFS=$'\t' read -r archive folder; do unzip -qo "$archive" -d "$folder"; done <"$jobs"
}
export -f run_ours run_python run_unzip
export build jobs

declare -A best_s peak_kb
tools=(zip_to_file python unzip)
fn() { case $1 in zip_to_file) echo run_ours ;; python) echo run_python ;; unzip) echo run_unzip ;; esac; }

for ((r = 1; r <= runs; r++)); do
  for t in "${tools[@]}"; do
    prepare
    sync
    /usr/bin/time -v -o "$work/time.txt" bash -c "$(fn "$t")"
    s=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); v = 0; for (i = 1; i <= n; i++) v = v * 60 + p[i]; print v}' "$work/time.txt")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    if [ "$r" -eq 1 ]; then
      # Every tool must reproduce the tree exactly.
      diff -rq "$corpus" "$out" >/dev/null || { echo "$t: output differs from the tree" >&2; exit 1; }
    fi
    if [ -z "${best_s[$t]:-}" ] || awk -v a="$s" -v b="${best_s[$t]}" 'BEGIN {exit !(a < b)}'; then
      best_s[$t]=$s
    fi
    if [ -z "${peak_kb[$t]:-}" ] || [ "$kb" -gt "${peak_kb[$t]}" ]; then peak_kb[$t]=$kb; fi
  done
done
rm -rf "$out"

printf '%d archives, %.2f GB unpacked, best of %d runs\n' "$(wc -l <"$jobs")" \
  "$(awk -v t="$total" 'BEGIN {print t / 1e9}')" "$runs"
printf '%-12s %9s %9s %13s %10s\n' tool seconds MB/s "ours faster" "peak MB"
for t in "${tools[@]}"; do
  awk -v t="$t" -v s="${best_s[$t]}" -v ours="${best_s[zip_to_file]}" -v total="$total" \
    -v kb="${peak_kb[$t]}" \
    'BEGIN {printf "%-12s %9.2f %9.0f %12.2fx %10.1f\n", t, s, total / 1e6 / s, s / ours, kb / 1024}'
done
