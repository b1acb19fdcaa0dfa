#!/usr/bin/env python3
"""Publish a release: turn a folder of release files into a mirror tree.

    make_release.py RELEASE_DIR OUT_DIR --name 9.70 [options]

RELEASE_DIR holds the release's own top folder (for example "Zephrix 9/"), whose
name begins every manifest path. OUT_DIR receives:

  OUT_DIR/<prefix>/<name>/directory.txt       the manifest (header I / 900 / INSTALLER)
  OUT_DIR/<prefix>/<name>/directory.txt.zip   the manifest as the updater fetches it
  OUT_DIR/<prefix>/<name>/<path>.zip          one archive per file, holding that file alone
  OUT_DIR/serverlist9.txt                     the server list (with --mirror)

Options:
  --previous FILE        the previous release's directory.txt: its signatures are kept as
                         earlier versions of each path, and paths the new release no longer
                         has get a GONE line
  --platform GLOB=CODE   platform code for paths matching GLOB (fnmatch on the manifest
                         path; first match wins; default 0 = every platform)
  --prefix TEXT          folder of the releases on the mirrors (default zephrix9)
  --mirror HOST          a SERVER entry of the server list (repeatable)
  --beta NAME            the BETA line of the server list (default: the release name)
  --ins-version N        the INS_VERSION line (default 20600)
  --page URL             the updater page named on the INS_VERSION line
"""
import argparse
import fnmatch
import hashlib
import os
import sys
import zipfile


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def kilobytes(n):
    return (n + 1023) // 1024


def read_manifest(path):
    """Versions per full path, in file order: [(platform, extra, dl, inst, sig), ...]."""
    versions = {}
    order = []
    prefix = ""
    with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().replace("\r", "\n").split("\n")
    for line in lines[3:]:
        s = line.lstrip(" \t")
        if s.startswith("DIR ") or s.startswith("DIR\t"):
            prefix = s[4:].lstrip(" \t")
        elif s.startswith("FILE ") or s.startswith("FILE\t"):
            parts = s[5:].lstrip(" \t").split(None, 6)
            if len(parts) < 7:
                continue
            _tok, plat, extra, dl, inst, sig, rel = parts
            full = prefix + rel
            if full not in versions:
                versions[full] = []
                order.append(full)
            versions[full].append((int(plat), int(extra), int(dl), int(inst), sig))
    return order, versions


def platform_for(path, rules):
    for pattern, code in rules:
        if fnmatch.fnmatch(path, pattern):
            return code
    return 0


def make_archive(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    with zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.write(src, os.path.basename(src))


def main(argv):
    ap = argparse.ArgumentParser(description="Build a mirror tree from a release folder.")
    ap.add_argument("release_dir")
    ap.add_argument("out_dir")
    ap.add_argument("--name", required=True)
    ap.add_argument("--previous")
    ap.add_argument("--platform", action="append", default=[])
    ap.add_argument("--prefix", default="zephrix9")
    ap.add_argument("--mirror", action="append", default=[])
    ap.add_argument("--beta")
    ap.add_argument("--ins-version", type=int, default=20600)
    ap.add_argument("--page", default="http://www.zephrix.example/download/")
    a = ap.parse_args(argv)

    rules = []
    for r in a.platform:
        glob, _, code = r.rpartition("=")
        rules.append((glob, int(code)))

    base = os.path.join(a.out_dir, a.prefix, a.name)
    os.makedirs(base, exist_ok=True)

    files = []
    for root, dirs, names in os.walk(a.release_dir):
        dirs.sort()
        for n in sorted(names):
            full = os.path.join(root, n)
            rel = os.path.relpath(full, a.release_dir).replace(os.sep, "/")
            if "/" not in rel:
                sys.exit("make_release: %s is not inside a release folder" % rel)
            files.append((rel, full))

    prev_order, prev = ([], {})
    if a.previous:
        prev_order, prev = read_manifest(a.previous)

    entries = {}  # path -> list of version tuples, oldest first
    for rel, full in files:
        archive = os.path.join(base, rel + ".zip")
        make_archive(full, archive)
        new = (platform_for(rel, rules), 0, kilobytes(os.path.getsize(archive)),
               kilobytes(os.path.getsize(full)), md5_of(full))
        older = [v for v in prev.get(rel, []) if v[4] != "GONE" and v[4] != new[4]]
        entries[rel] = older + [new]
    for rel in prev_order:
        if rel in entries:
            continue
        older = [v for v in prev[rel] if v[4] != "GONE"]
        if older:
            last = older[-1]
            entries[rel] = older + [(last[0], 0, 0, 0, "GONE")]

    out = ["I", "900 version", "INSTALLER"]
    current_dir = None
    for rel in sorted(entries):
        folder, name = rel.rsplit("/", 1)
        folder += "/"
        if folder != current_dir:
            out.append("DIR " + folder)
            current_dir = folder
        for plat, extra, dl, inst, sig in entries[rel]:
            out.append("FILE - %d %d %d %d %s %s" % (plat, extra, dl, inst, sig, name))
    manifest = os.path.join(base, "directory.txt")
    with open(manifest, "w", encoding="utf-8", errors="surrogateescape", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    with zipfile.ZipFile(manifest + ".zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(manifest, "directory.txt")

    if a.mirror:
        lines = ["I", "820 version", "SERVERS", "FINAL " + a.name, "BETA " + (a.beta or a.name),
                 "INS_VERSION %d %s unused" % (a.ins_version, a.page)]
        for host in a.mirror:
            lines += ["SERVER " + host, "/%s/" % a.prefix, "mirror " + host]
        lines.append("ENDOFLIST")
        with open(os.path.join(a.out_dir, "serverlist9.txt"), "w", newline="\n") as f:
            f.write("\n".join(lines) + "\n")

    print("release %s: %d files, %d entries, manifest %s" % (a.name, len(files), len(entries),
                                                               manifest))


if __name__ == "__main__":
    main(sys.argv[1:])
