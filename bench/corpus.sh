#!/usr/bin/env bash
# Makes (once) the benchmark tree: 2,002 files, 1.19 GB, shaped like an installed
# program. Prints its folder. ZX_BENCH_DIR chooses where (default /var/tmp/zx-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${ZX_BENCH_DIR:-/var/tmp/zx-bench}
gen=${ZX_CORPUS_GEN:-$here/../../shared/bench/gen_corpus.py}
mkdir -p "$dir"
if [ ! -f "$dir/corpus.done" ]; then
  rm -rf "$dir/corpus"
  python3 "$gen" "$dir/corpus" --manifest "$dir/corpus_manifest.tsv" >&2
  touch "$dir/corpus.done"
fi
echo "$dir/corpus"
