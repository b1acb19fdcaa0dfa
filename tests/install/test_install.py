#!/usr/bin/env python3
"""The program as `cmake --install` lays it out, in a temporary prefix: the
installed tree (program, desktop entry, icons, manual page), the manual page
against --help, and a run of the installed program that writes nothing under
its prefix.

    test_install.py --build BUILD_DIR [unittest options]
"""
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import testpeers as tp  # noqa: E402

BUILD = None  # set by main()
PREFIX = None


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
    """HOME and TMPDIR of the test's own, no XDG folders set, no display."""
    os.makedirs(os.path.join(home, "tmp"), exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=home, TMPDIR=os.path.join(home, "tmp"), LANG="C.UTF-8")
    return env


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def setUpModule():
    global PREFIX
    PREFIX = os.path.join(BUILD, "test-install", "prefix")
    shutil.rmtree(os.path.dirname(PREFIX), ignore_errors=True)
    subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], check=True,
                   stdout=subprocess.DEVNULL)


def installed(*parts):
    return os.path.join(PREFIX, *parts)


class InstalledTreeTest(unittest.TestCase):
    def test_program_desktop_entry_and_icons(self):
        program = installed("bin", "zephrix-updater")
        self.assertTrue(os.access(program, os.X_OK), program)
        entry = installed("share", "applications", "zephrix-updater.desktop")
        p = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""))
        with open(entry, encoding="utf-8") as f:
            fields = dict(l.split("=", 1) for l in f.read().splitlines() if "=" in l)
        self.assertEqual(fields["Exec"].split()[0], os.path.basename(program))
        for px in (16, 32, 48):
            icon = installed("share", "icons", "hicolor", "%dx%d" % (px, px), "apps",
                             fields["Icon"] + ".png")
            self.assertEqual(png_size(icon), (px, px), icon)

    def test_man_page_is_set_without_warnings_and_documents_the_options_of_help(self):
        page = installed("share", "man", "man1", "zephrix-updater.1.gz")
        p = subprocess.run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"),
                           capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES",
                        "ENVIRONMENT"):
            self.assertIn("\n%s\n" % section, p.stdout)
        h = subprocess.run([installed("bin", "zephrix-updater"), "--help"],
                           env=run_env(os.path.join(BUILD, "test-install", "home")),
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(h.returncode, 0, h.stderr)
        in_help = help_options(h.stdout)
        self.assertIn("--help", in_help)
        self.assertIn("--modified=keep|replace", in_help)
        self.assertFalse([o for o in in_help if "(nothing after" in o], in_help)
        with gzip.open(page, "rt") as f:
            self.assertEqual(man_options(f.read()), in_help)


class InstalledRunTest(unittest.TestCase):
    def test_installed_program_writes_nothing_under_its_prefix(self):
        # The prefix stays writable (and root may write anywhere): whatever the
        # program tried to write there would be found.
        home = os.path.join(BUILD, "test-install", "home-run")
        shutil.rmtree(home, ignore_errors=True)
        copy = os.path.join(home, "Zephrix 9")
        for sub in ("Airfoils", "Instructions", "Output", "Resources"):
            os.makedirs(os.path.join(copy, sub))
        env = run_env(home)
        before = tp.stat_snapshot(PREFIX)
        program = installed("bin", "zephrix-updater")
        p = subprocess.run([program, "--version"], env=env, capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        # A run that gets as far as the servers (a proxy nobody answers on):
        # it saves the preferences, registers the copy and keeps a log.
        p = subprocess.run([program, "--headless", "--give_up_after=1",
                            "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=9", copy],
                           env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(p.returncode, 5, p.stdout + p.stderr)
        after = tp.stat_snapshot(PREFIX)
        self.assertEqual(sorted(k for k in before.keys() | after.keys()
                                if before.get(k) != after.get(k)), [], "changed under the prefix")
        log = os.path.join(home, ".local", "state", "zephrix-updater", "Zephrix Installer Log.txt")
        self.assertIn("Details are in the log: %s\n" % log, p.stderr)
        for name in ("Zephrix Installer.prf", "zephrix_install.txt"):
            self.assertTrue(os.path.isfile(os.path.join(home, ".local", "share", name)), name)


def main():
    global BUILD
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--build":
        sys.exit(__doc__)
    BUILD = os.path.abspath(args[1])
    unittest.main(argv=[sys.argv[0]] + args[2:], verbosity=2)


if __name__ == "__main__":
    main()
