#!/usr/bin/env python3
"""Makes one deflate archive per file of the benchmark tree, as the update
servers publish them: ARCHIVES/<relative path>.zip holding the file under its
own name. Also writes the job list that bench/zip/run.sh hands to each tool:
"archive<TAB>output folder/" per line, output folders below OUT.

Usage: make_archives.py CORPUS ARCHIVES OUT LIST
"""
import os
import sys
import zipfile

corpus, archives, out, list_path = sys.argv[1:5]
jobs = []
for root, dirs, files in os.walk(corpus):
    dirs.sort()
    rel = os.path.relpath(root, corpus)
    rel = "" if rel == "." else rel + "/"
    for name in sorted(files):
        archive = os.path.join(archives, rel + name + ".zip")
        os.makedirs(os.path.dirname(archive), exist_ok=True)
        if not os.path.exists(archive):
            with zipfile.ZipFile(archive + ".part", "w", zipfile.ZIP_DEFLATED) as z:
                z.write(os.path.join(root, name), name)
            os.rename(archive + ".part", archive)
        jobs.append(f"{archive}\t{os.path.join(out, rel)}\n")
with open(list_path, "w") as f:
    f.writelines(jobs)
print(f"{len(jobs)} archives", file=sys.stderr)
