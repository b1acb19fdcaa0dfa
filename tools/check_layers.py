#!/usr/bin/env python3
"""Checks the layering of the program's sources by their #include lines.

The folders stand in this order, from the bottom up (README, "Layout"):

    base -> platform -> net, l10n -> engine, ui -> wizard -> shell

A file may include its own folder and any folder below it, never one above
it nor a sibling at its own height (net and l10n, engine and ui know nothing
of each other). The operating system and the window (SDL, OpenGL, POSIX and
Linux headers) are reached only from platform/, ui/ and base/: everything
else calls our own functions.

    check_layers.py [ROOT]      exit 0 when clean, 1 with one line per fault
"""
import os
import re
import sys

RANK = {"base": 0, "platform": 1, "net": 2, "l10n": 2, "engine": 3, "ui": 3, "wizard": 4,
        "shell": 5}
SYSTEM_ALLOWED = {"base", "platform", "ui"}
# Headers of the operating system and the window system. Standard C and C++
# headers are fine anywhere.
SYSTEM_HEADERS = re.compile(
    r"^(SDL2?/|SDL[._]|GL/|X11/|sys/|netinet/|arpa/|linux/|"
    r"(unistd|pthread|fcntl|dirent|signal|poll|netdb|dlfcn|execinfo|termios|semaphore|sched|"
    r"time|spawn|ucontext|syslog|pwd|grp|utime|wait)\.h$)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp")


def faults(root):
    out = []
    for folder in sorted(RANK):
        top = os.path.join(root, folder)
        for here, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(here, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        where = "%s:%d" % (rel, number)
                        first = target.split("/", 1)[0]
                        if kind == '"' and "/" in target and first in RANK:
                            if first != folder and RANK[first] >= RANK[folder]:
                                what = "above" if RANK[first] > RANK[folder] else "beside"
                                out.append("%s: %s/ includes %s, %s it" % (where, folder, target,
                                                                         what))
                        elif SYSTEM_HEADERS.match(target) and folder not in SYSTEM_ALLOWED:
                            out.append("%s: %s/ includes the system header %s (only base/, "
                                       "platform/ and ui/ call the system)" % (where, folder,
                                                                              target))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = faults(os.path.abspath(root))
    for line in found:
        print(line)
    if found:
        print("%d include(s) break the layering" % len(found))
        return 1
    print("layering: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
