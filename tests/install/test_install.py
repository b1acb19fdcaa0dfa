#!/usr/bin/env python3
"""The program as it is installed: its manual page against --help.

    test_install.py --build BUILD_DIR [unittest options]
"""
import os
import re
import subprocess
import sys
import unittest

BUILD = None  # set by main()


def help_options(text):
    """The option terms --help documents, in order: lines starting with "-"
    right above an indented description (terms parted by two blanks)."""
    lines = text.splitlines()
    found, i = [], 0
    while i < len(lines):
        j = i
        while j < len(lines) and lines[j].startswith("-"):
            j += 1
        if j > i and j < len(lines) and lines[j].startswith("    ") and lines[j].strip():
            for line in lines[i:j]:
                found += [t for t in re.split(r" {2,}", line) if t]
        i = max(j, i + 1)
    return found


def man_options(roff):
    """The option terms of the manual page, in order: the bold terms of its
    tagged paragraphs (the line after .TP) that start with a dash."""
    lines = roff.splitlines()
    found = []
    for prev, line in zip(lines, lines[1:]):
        if prev == ".TP" and line.startswith("\\fB\\-"):
            found += [t.replace("\\-", "-").replace("\\ ", " ")
                      for t in re.findall(r"\\fB(.*?)\\fR", line)]
    return found


def run_env(home):
    os.makedirs(os.path.join(home, "tmp"), exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, TMPDIR=os.path.join(home, "tmp"), LANG="C.UTF-8")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def render_warnings(page):
    """What man says on standard error while it sets the page (nothing, for a good page)."""
    p = subprocess.run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return p.returncode, p.stderr


class ManPageTest(unittest.TestCase):
    def test_man_page_documents_the_options_of_help(self):
        page = os.path.join(BUILD, "zephrix-updater.1")
        home = os.path.join(BUILD, "test-install", "home")
        p = subprocess.run([os.path.join(BUILD, "zephrix-updater"), "--help"], env=run_env(home),
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(page) as f:
            roff = f.read()
        in_help = help_options(p.stdout)
        self.assertIn("--help", in_help)
        self.assertIn("--modified=keep|replace", in_help)
        self.assertNotIn("--pref:_proxy_host= (nothing after the \"=\") once.", in_help)
        self.assertEqual(man_options(roff), in_help)
        self.assertEqual(render_warnings(page), (0, ""))


def main():
    global BUILD
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--build":
        sys.exit(__doc__)
    BUILD = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=2)


if __name__ == "__main__":
    main()
