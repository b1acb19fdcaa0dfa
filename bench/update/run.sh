#!/usr/bin/env bash
# Whole-update benchmark: the headless updater brings an empty copy (a folder
# holding only the four folders that make it a copy) up to
# a release of the benchmark tree (2,002 files, 1.19 GB unpacked) served by nginx
# on loopback from three mirror virtual hosts, through the proxy settings:
# server list, manifest, every archive downloaded, unpacked and checked.
# Side by side in the same run:
#   aria2c  - the same archives from the three mirrors (-j 3 -x 1), the mirror
#             order rotated from line to line
#   wget    - the same archives one after another on one kept-alive connection
#   zipfile - Python's zipfile unpacking the same archives in one process
#   md5sum  - the signatures of the unpacked files, which the updater checks as
#             it unpacks (for reference: the goal's sum leaves it out)
# Prints wall time, MB/s (MB = 10^6 bytes of unpacked files), files per second,
# the fastest download alone plus the fastest unpacking alone, ours over that
# sum (goal: 1.00 or less), and the updater's peak memory (/usr/bin/time -v).
# Best of RUNS runs (default 3).
# Usage: bench/update/run.sh [build folder]   (files live in $ZX_BENCH_DIR/update)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
runs=${RUNS:-3}

# shellcheck source=script/packages.sh
. "$root/script/packages.sh"
zx_install_packages aria2 wget

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zephrix-updater -j2 >/dev/null
updater="$build/zephrix-updater"

corpus=$("$root/bench/corpus.sh")
work=$(dirname "$corpus")/update
release=9.70
tree="$work/tree"
out="$work/out"
mkdir -p "$work"

# The release of the tree (made once per version of the release tool). Its
# files sit below one top folder, linked rather than copied.
stamp=$(cat "$root/tools/make_release.py" | md5sum | cut -c1-32)
if [ "$(cat "$work/release.done" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$work/src" "$tree"
  mkdir -p "$work/src"
  cp -al "$corpus" "$work/src/Zephrix 9"
  echo "== making the release of the benchmark tree (once)" >&2
  python3 "$root/tools/make_release.py" "$work/src" "$tree" --name "$release" >&2
  echo "$stamp" >"$work/release.done"
fi
files=$(find "$corpus" -type f | wc -l)
total=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')

# Lists: aria2c's input (three mirrors per line, rotated), wget's URLs on one
# host, and the archives with their folders for the unpacking.
python3 - "$tree" "$release" "$work" <<'PY'
import os, sys, urllib.parse
tree, release, work = sys.argv[1:]
base = os.path.join(tree, "zephrix9", release)
mirrors = ["mirror1", "mirror2", "mirror3"]
archives = []
for d, _, names in os.walk(base):
    for n in names:
        if n.endswith(".zip") and n != "directory.txt.zip":
            archives.append(os.path.relpath(os.path.join(d, n), base))
archives.sort()
with open(os.path.join(work, "aria2.txt"), "w") as a, open(os.path.join(work, "wget.txt"), "w") as w, \
        open(os.path.join(work, "unzip.txt"), "w") as u:
    for i, rel in enumerate(archives):
        path = "/zephrix9/%s/%s" % (release, urllib.parse.quote(rel))
        order = mirrors[i % 3:] + mirrors[:i % 3]
        a.write("\t".join("http://%s%s" % (m, path) for m in order) + "\n")
        a.write(" out=%s\n" % rel)
        w.write("http://mirror1%s\n" % path)
        u.write("%s\t%s\n" % (os.path.join(base, rel), os.path.dirname(rel.split("/", 1)[1])))
PY

peers="$work/nginx"
port=$(python3 "$root/tools/testpeers.py" start "$peers" "$tree" --release "$release" --mirrors 3)
cleanup() { python3 "$root/tools/testpeers.py" stop "$peers"; rm -rf "$out"; }
trap cleanup EXIT
find "$tree" -type f -exec cat {} + >/dev/null  # warm the page cache

run_ours() {
  local home="$work/home"
  rm -rf "$home" && mkdir -p "$home/data" "$home/tmp"
  mkdir -p "$out/copy/"{Airfoils,Instructions,Output,Resources}
  HOME="$home" XDG_DATA_HOME="$home/data" TMPDIR="$home/tmp" LANG=en_US.UTF-8 \
    /usr/bin/time -v -o "$work/time.txt" "$updater" --headless --pref:_proxy_host=127.0.0.1 \
    --pref:_proxy_port_int="$port" "$out/copy" >"$work/ours.out" 2>&1 ||
    { echo "the updater failed (status $?):" >&2; tail -20 "$work/ours.out" >&2; exit 1; }
}
run_aria2() {
  mkdir -p "$out/aria2"
  aria2c -q -j 3 -x 1 --auto-save-interval=0 --all-proxy="http://127.0.0.1:$port" \
    --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
    --summary-interval=0 -d "$out/aria2" -i "$work/aria2.txt"
}
run_wget() {
  mkdir -p "$out/wget"
  (cd "$out/wget" && http_proxy="http://127.0.0.1:$port/" wget -q -x -nH -i "$work/wget.txt")
}
run_zipfile() {
  python3 - "$work/unzip.txt" "$out/zipfile" <<'PY'
import os, sys, zipfile
dest = sys.argv[2]
for line in open(sys.argv[1]):
    archive, folder = line.rstrip("\n").split("\t")
    with zipfile.ZipFile(archive) as z:
        z.extractall(os.path.join(dest, folder))
PY
}

run_md5sum() { (cd "$corpus" && find . -type f -print0 | xargs -0 md5sum >/dev/null); }

declare -A best
tools=(ours aria2 wget zipfile md5sum)
peak_kb=0
for ((r = 1; r <= runs; r++)); do
  for t in "${tools[@]}"; do
    rm -rf "$out"
    mkdir -p "$out"
    sync
    t0=$(date +%s%N)
    "run_$t"
    t1=$(date +%s%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
    if [ "$t" = ours ]; then
      kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
      [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
      if [ "$r" -eq 1 ]; then
        # The copy must equal the tree, file for file (the updater also makes the
        # simulator's standard folders, left empty).
        find "$out/copy" -type d -empty -delete
        diff -rq "$corpus" "$out/copy" >/dev/null ||
          { echo "ours: the copy differs from the tree" >&2; diff -rq "$corpus" "$out/copy" | head >&2; exit 1; }
      fi
    elif [ "$t" = zipfile ] && [ "$r" -eq 1 ]; then
      diff -rq "$corpus" "$out/zipfile" >/dev/null || { echo "zipfile: output differs" >&2; exit 1; }
    elif [ "$t" != md5sum ] && [ "$r" -eq 1 ]; then
      n=$(find "$out/$t" -type f -name '*.zip' | wc -l)
      [ "$n" -eq "$files" ] || { echo "$t: $n of $files archives" >&2; exit 1; }
    fi
    if [ -z "${best[$t]:-}" ] || awk -v a="$s" -v b="${best[$t]}" 'BEGIN {exit !(a < b)}'; then
      best[$t]=$s
    fi
  done
done

printf '%d files, %.2f GB unpacked, %.2f GB of archives; best of %d runs; nginx on 127.0.0.1\n' \
  "$files" "$(awk -v t="$total" 'BEGIN {print t / 1e9}')" \
  "$(du -sb "$tree/zephrix9/$release" | awk '{print $1 / 1e9}')" "$runs"
printf '%-34s %9s %9s %9s\n' "" seconds MB/s files/s
row() { awk -v n="$1" -v s="$2" -v t="$total" -v f="$files" \
  'BEGIN {printf "%-34s %9.2f %9.0f %9.0f\n", n, s, t / 1e6 / s, f / s}'; }
row "ours: update (3 mirrors)" "${best[ours]}"
row "aria2c: download (3 mirrors)" "${best[aria2]}"
row "wget: download (1 connection)" "${best[wget]}"
row "python zipfile: unpack" "${best[zipfile]}"
row "md5sum: signatures (reference)" "${best[md5sum]}"
dl=$(awk -v a="${best[aria2]}" -v b="${best[wget]}" 'BEGIN {print (a < b) ? a : b}')
sum=$(awk -v a="$dl" -v b="${best[zipfile]}" 'BEGIN {print a + b}')
row "fastest download + unpack" "$sum"
awk -v o="${best[ours]}" -v s="$sum" 'BEGIN {printf "ours / (download + unpack) = %.2f (goal <= 1.00)\n", o / s}'
awk -v kb="$peak_kb" 'BEGIN {printf "updater peak memory: %.1f MB\n", kb / 1024}'
echo "updater output: $work/ours.out; log: $build/Zephrix Installer Log.txt"
