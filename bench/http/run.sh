#!/usr/bin/env bash
# HTTP download benchmark against nginx on loopback, reached through the proxy
# settings, side by side with wget through the same proxy:
#   large  - one file of 500 MB
#   small  - 2,000 files of 4 to 200 KB, one after another on one kept-alive connection
# Ours is http_bench (net_check in a tight loop on one slot); wget is
# `wget -q -x -nH -i urls.txt` with http_proxy set. Prints wall time, MB/s
# (MB = 10^6 bytes), wget's time over ours, and the connections each used
# (from nginx's access log). Best of RUNS runs (default 3).
# Usage: bench/http/run.sh [build folder]     (files live in $ZX_BENCH_DIR/http)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
runs=${RUNS:-3}

# shellcheck source=script/packages.sh
. "$root/script/packages.sh"
zx_install_packages wget

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target http_bench -j2 >/dev/null
bench="$build/bench/http/http_bench"

work=$(dirname "$(bash "$root/bench/corpus.sh")")/http
www="$work/www/bench.test"
out="$work/out"
mkdir -p "$www"
if [ ! -f "$work/files.done" ]; then
  head -c 500000000 /dev/urandom >"$www/large.bin"
  python3 - "$www/small" <<'PY'
import os, random, sys
rng = random.Random(2006)
base = sys.argv[1]
for i in range(2000):
    folder = os.path.join(base, "d%02d" % (i % 40))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%04d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(4 * 1024, 200 * 1024)))
PY
  touch "$work/files.done"
fi

# nginx with its own prefix on a free port.
prefix="$work/nginx"
rm -rf "$prefix"
mkdir -p "$prefix/tmp"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$prefix/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $prefix/error.log;
pid $prefix/nginx.pid;
events { worker_connections 64; }
http {
  log_format conn '\$connection \$request_uri \$status';
  access_log $prefix/access.log conn;
  client_body_temp_path $prefix/tmp;
  proxy_temp_path $prefix/tmp;
  fastcgi_temp_path $prefix/tmp;
  uwsgi_temp_path $prefix/tmp;
  scgi_temp_path $prefix/tmp;
  default_type application/octet-stream;
  gzip off;
  sendfile on;
  keepalive_timeout 300s;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; server_name bench.test; root $www; }
}
CONF
nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null; wait $nginx_pid 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
  sleep 0.05
done

# The lists: ours (server, path, local file) and wget's URLs.
(cd "$www" && find small -type f | sort) >"$work/small.txt"
for set in large small; do
  if [ $set = large ]; then names=(large.bin); else mapfile -t names <"$work/small.txt"; fi
  : >"$work/$set.ours"
  : >"$work/$set.urls"
  for n in "${names[@]}"; do
    printf 'bench.test\t/%s\t%s/ours/%s\n' "$n" "$out" "$n" >>"$work/$set.ours"
    printf 'http://bench.test/%s\n' "$n" >>"$work/$set.urls"
  done
done
cat "$www"/large.bin "$www"/small/*/* >/dev/null  # warm the page cache

run_ours() { "$bench" "$port" "$work/$1.ours" >/dev/null; }
run_wget() {
  mkdir -p "$out/wget"
  (cd "$out/wget" && http_proxy="http://127.0.0.1:$port/" wget -q -x -nH -i "$work/$1.urls")
}

declare -A best conns
for set in large small; do
  bytes=$(awk -v w="$www" '{sub("^http://bench.test/", ""); print w "/" $0}' "$work/$set.urls" |
    xargs stat -c %s | awk '{s += $1} END {printf "%d", s}')
  echo "$bytes" >"$work/$set.bytes"
  for ((r = 1; r <= runs; r++)); do
    for tool in ours wget; do
      rm -rf "$out"
      mkdir -p "$out"
      sync
      log_from=$(wc -l <"$prefix/access.log")
      t0=$(date +%s%N)
      "run_$tool" "$set"
      t1=$(date +%s%N)
      s=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
      if [ "$r" -eq 1 ]; then
        # Every file must arrive intact.
        if [ $set = large ]; then
          cmp -s "$www/large.bin" "$out/$tool/large.bin" || { echo "$tool: large.bin differs" >&2; exit 1; }
        else
          diff -rq "$www/small" "$out/$tool/small" >/dev/null || { echo "$tool: small files differ" >&2; exit 1; }
        fi
        conns[$set.$tool]=$(tail -n +"$((log_from + 1))" "$prefix/access.log" | awk '{print $1}' | sort -u | wc -l)
      fi
      k=$set.$tool
      if [ -z "${best[$k]:-}" ] || awk -v a="$s" -v b="${best[$k]}" 'BEGIN {exit !(a < b)}'; then best[$k]=$s; fi
    done
  done
done

printf 'best of %d runs; nginx on 127.0.0.1 through the proxy settings\n' "$runs"
printf '%-6s %-6s %6s %9s %9s %10s %6s\n' case tool files seconds MB/s "time/ours" conns
for set in large small; do
  files=$(wc -l <"$work/$set.urls")
  for tool in ours wget; do
    awk -v c="$set" -v t="$tool" -v f="$files" -v s="${best[$set.$tool]}" -v o="${best[$set.ours]}" \
      -v w="${best[$set.wget]}" -v b="$(cat "$work/$set.bytes")" -v n="${conns[$set.$tool]}" \
      'BEGIN {printf "%-6s %-6s %6d %9.3f %9.0f %9.2fx %6d\n", c, t, f, s, b / 1e6 / s, s / o, n}'
  done
done
