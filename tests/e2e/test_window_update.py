#!/usr/bin/env python3
"""Updates clicked through in the window, each on a private X server (Xvfb),
against the same nginx mirrors as the terminal's end-to-end tests:

  - Next through Welcome, Search for Updates, Check Disk Space and Install
    Updates to Finish, the changed-file questions answered with a click (keep
    the first, replace the second), Quit on Finish: the copy equals the
    release and the log holds the terminal run's lines;
  - a fresh user (no copy named or registered): Options switches to Windows and
    the log of installer actions on, Find It (a stand-in zenity first on PATH)
    finds the copy from its Resources folder, and the update installs the
    Windows-only file and leaves the Linux-only one;
  - "Fly Zephrix Now" on Finish starts the updated program and ends the run;
  - Quit during the install answered Continue (the install goes on), then the
    window's close button answered Stop (the program ends, the next run
    completes the copy);
  - the same update in French, German and Russian with --missing_strings: no
    text without a translation, no loader error.

Screenshots of each page are kept in the run's folder (build/e2e-window-update).

    test_window_update.py --updater build/zephrix-updater --work build/e2e-window-update

Exit status 77 when every test was skipped (no Xvfb, xdotool or ImageMagick).
"""
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, HERE)
import test_update as tu  # noqa: E402
import test_window as tw  # noqa: E402
import testpeers as tp  # noqa: E402

LOG = "Zephrix Installer Log.txt"
# Places on the 800 x 600 page (window pixels, y down) from the page layout:
# the Next button ends at x 770 and the buttons' row spans y 12 to 34 from the
# bottom; the changed-file question's buttons are centred at x 96, y 53 and 28
# from the bottom; the Stop question's choices at x 260 and 540, y 240.
NEXT = (719, 577)        # "CONTINUE" (101 wide in English)
NEXT_QUIT = (742, 577)   # "QUIT" in Next's place on Finish (56 wide)
QUIT = (58, 577)
REPLACE = (96, 547)      # "OVERWRITE THE OLD FILE" / "DELETE THE OLD FILE"
KEEP = (96, 572)         # "KEEP THE OLD FILE"
FLY = (500, 250)         # the first choice of Finish, "Fly Zephrix Now"
STOP = (260, 360)
CONTINUE = (540, 360)
OPTIONS = (159, 580)     # "OPTIONS", right of QUIT
WINDOWS = (420, 294)     # the preferences' platform row, its second button
LOG_BOX = (140, 344)     # "Log installer actions"
FIND_IT = (700, 400)     # Pick Destination's Find It


def translations(lang):
    """English -> translation, from the shipped translation file of a language code."""
    name = {"fr": "FRENCH", "de": "GERMAN", "ru": "RUSSIAN"}[lang]
    table = {}
    with open(os.path.join(ROOT, "resources", name + ".TXT"), encoding="utf-8-sig") as f:
        for line in f:
            line = line.lstrip(" \t")
            if line.startswith("STRING "):
                english, _, text = line[7:].rstrip("\r\n").partition("====")
                table.setdefault(english, text)
    return table


class WindowUpdate(tu.E2E):
    def setUp(self):
        gone = tw.missing_tools()
        if gone:
            self.skipTest("needs " + ", ".join(gone))
        super().setUp()
        self.screen = tw.Screen("1280x1024x24")
        self.proc = None
        self.shots = 0
        env = dict(os.environ, DISPLAY=self.screen.display)
        # SDL reads the decorations from an atom a window manager would have made.
        subprocess.run(["xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set",
                        "_MOTIF_WM_HINTS", "0"], env=env, check=True)

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.screen.close()

    def start_window(self, *args, named=True, path=None):
        """named: the copy is given on the command line; path: a folder put first on PATH."""
        self.runs += 1
        self.folder = os.path.join(self.dir, "run%d" % self.runs)
        env = tu.isolated_env(self.folder)
        env["DISPLAY"] = self.screen.display
        if path is not None:
            env["PATH"] = path + os.pathsep + env["PATH"]
        self.out = open(os.path.join(self.folder, "stdout.txt"), "wb")
        self.err = open(os.path.join(self.folder, "stderr.txt"), "wb")
        self.addCleanup(self.out.close)
        self.addCleanup(self.err.close)
        cmd = [tu.program_in(self.folder), "--pref:_proxy_host=127.0.0.1",
               "--pref:_proxy_port_int=%d" % PEERS().port] + list(args) + ([self.root] if named else [])
        self.proc = subprocess.Popen(cmd, env=env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=self.err)
        self.window = None
        deadline = time.time() + 60
        while time.time() < deadline and not self.window:
            self.assertIsNone(self.proc.poll(), self.report())
            ids = self.x("xdotool", "search", "--name", "^Zephroot$", check=False).split()
            self.window = int(ids[0]) if ids else None
            time.sleep(0.1)
        self.assertTrue(self.window, "no window\n" + self.report())

    def x(self, *args, check=True):
        return subprocess.run(list(args), env=dict(os.environ, DISPLAY=self.screen.display),
                              check=check, stdout=subprocess.PIPE, timeout=30).stdout.decode()

    def log(self):
        try:
            with open(os.path.join(self.folder, "bin", LOG), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def report(self):
        with open(os.path.join(self.folder, "stderr.txt"), errors="replace") as f:
            err = f.read()
        return "--- stderr\n%s\n--- log (end)\n%s" % (err[-2000:], self.log()[-4000:])

    def wait_for(self, line, count=1, timeout=120):
        """Waits until the log holds line count times (a page shown, a question asked)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.log().count(line) >= count:
                time.sleep(0.3)  # the page's first frames are presented
                return
            self.assertIsNone(self.proc.poll(), "ended before %r\n%s" % (line, self.report()))
            time.sleep(0.05)
        self.fail("no %r in the log\n%s" % (line, self.report()))

    def click(self, place):
        self.x("xdotool", "mousemove", "--window", str(self.window), str(place[0]), str(place[1]),
               "click", "1")

    def reach_install_keeping_both(self):
        """Welcome and Check Disk Space by Next, then Keep for both changed files."""
        self.wait_for("Window page: Zephrix 9 Web Updater")
        self.click(NEXT)
        self.wait_for("Window page: Check Disk Space")
        self.click(NEXT)
        for i in range(2):
            self.wait_for("Window question: changed file ", i + 1)
            self.click(KEEP)
            self.wait_for("Window answer: ", i + 1)

    def shot(self, name):
        """Keeps a screenshot of the page in the run's folder (a test artefact)."""
        self.shots += 1
        path = os.path.join(self.folder, "%02d-%s.png" % (self.shots, name))
        subprocess.run(["import", "-window", "root", "-crop", "800x600+0+0", path],
                       env=dict(os.environ, DISPLAY=self.screen.display), timeout=60)

    def step_colours(self, path):
        """The most saturated blue of the first and of the second entry of the
        step list (baselines at y 120 and 140 from the top, from x 30)."""
        from PIL import Image
        img = Image.open(path).convert("RGB")

        def bluest(y0, y1):
            return max((img.getpixel((x, y)) for x in range(28, 150) for y in range(y0, y1)),
                       key=lambda p: p[2] - p[0])
        return bluest(110, 123), bluest(130, 143)

    def ended(self, timeout=60):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("still running\n" + self.report())

    # ----------------------------------------------------------------- tests

    def test_update_clicked_through_to_finish(self):
        self.start_window()
        self.wait_for("Window page: Zephrix 9 Web Updater")
        self.shot("welcome")
        # The current step is drawn in colour 73 (a blue), the others in the
        # list's grey (colour 50): probed on the frame itself.
        current, other = self.step_colours(os.path.join(self.folder, "01-welcome.png"))
        self.assertGreater(current[2] - current[0], 100, current)
        self.assertLess(other[2] - other[0], 40, other)
        self.click(NEXT)
        self.wait_for("Window page: Search for Updates")
        self.shot("search")
        self.wait_for("Window page: Check Disk Space")
        self.shot("disk")
        self.click(NEXT)
        asked = []
        for i, answer in enumerate((KEEP, REPLACE)):
            self.wait_for("Window question: changed file ", i + 1)
            self.shot("changed-file-%d" % (i + 1))
            asked.append(re.findall(r"Window question: changed file (.*)", self.log())[-1])
            self.click(answer)
            self.wait_for("Window answer: ", i + 1)
        self.assertEqual(re.findall(r"Window answer: (\d)", self.log()), ["2", "1"])
        self.wait_for("Window page: Installing")
        self.shot("install")
        self.wait_for("Window page: Finshed Web Update")
        self.shot("finish")
        self.click(NEXT_QUIT)
        self.assertEqual(self.ended(), 0, self.report())

        # The first file asked about is kept as the user changed it; the second
        # is replaced (or deleted) as the release has it.
        want = PEERS().sample.expected(self.before, "replace")
        kept = os.path.relpath(asked[0], self.root).replace(os.sep, "/")
        self.assertIn(kept, (tp.USER_CHANGED, tp.USER_CHANGED_GONE))
        want[kept] = self.before[kept]
        self.assertEqual(tp.diff(tp.snapshot(self.root), want), [], self.report())

        # The log holds the lines of the same update run in the terminal.
        window_log = self.log()
        root = self.root
        self.fresh("-terminal")
        run = self.run_updater("--modified=keep")
        self.assertStatus(run, 0)

        def engine_lines(log, root):
            return sorted(line.replace(root, "<copy>") for line in log.splitlines()
                          if line.startswith(("File: ", "Release ")))
        self.assertEqual(engine_lines(window_log, root), engine_lines(run.log(), self.root))
        self.assertNotEqual(engine_lines(window_log, root), [])

    def test_fresh_user_finds_the_copy_and_updates_it_for_another_platform(self):
        """No copy named and none registered: Options switches to Windows and
        the log of installer actions on, Find It (a stand-in dialog that picks
        the copy's Resources folder) finds the copy, and the update (changed
        files replaced) installs the Windows program and leaves the Linux one alone."""
        bin_dir = os.path.join(self.dir, "dialog-bin")
        os.makedirs(bin_dir, exist_ok=True)
        with open(os.path.join(bin_dir, "zenity"), "w") as f:
            f.write("#!/bin/sh\necho '%s'\n" % os.path.join(self.root, "Resources"))
        os.chmod(os.path.join(bin_dir, "zenity"), 0o755)
        self.start_window(named=False, path=bin_dir)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "data", "zephrix_install.txt")))
        self.wait_for("Window page: Zephrix 9 Web Updater")
        self.click(OPTIONS)
        self.wait_for("Window screen: General Preferences")
        self.click(WINDOWS)
        time.sleep(0.3)
        self.click(LOG_BOX)
        time.sleep(0.3)
        self.shot("preferences")
        self.x("xdotool", "key", "--window", str(self.window), "Escape")
        self.wait_for("Preferences: platform 2, log actions 1, proxy port ")
        self.click(NEXT)
        self.wait_for("Window page: Pick Destination")
        self.click(FIND_IT)
        self.wait_for("Copy found: %s/\n" % self.root)
        self.shot("pick")
        self.click(NEXT)
        self.wait_for("Window page: Check Disk Space")
        self.click(NEXT)
        deadline, answered = time.time() + 120, 0
        while "Window page: Finshed Web Update" not in self.log():
            self.assertLess(time.time(), deadline, self.report())
            self.assertIsNone(self.proc.poll(), self.report())
            if self.log().count("Window question: changed file ") > answered:
                time.sleep(0.3)
                self.click(REPLACE)
                answered += 1
                self.wait_for("Window answer: ", answered)
            time.sleep(0.1)
        self.shot("finish")
        self.click(NEXT_QUIT)
        self.assertEqual(self.ended(), 0, self.report())
        with open(os.path.join(self.root, "Zephrix.exe"), "rb") as f:
            self.assertEqual(f.read(), b"MZ zephrix 9.70\n")  # Windows only: installed
        with open(os.path.join(self.root, "Zephrix"), "rb") as f:
            self.assertIn(b"9.60", f.read())  # Linux only: left as it was
        self.assertIn("EXPANDING file ", self.log())
        with open(os.path.join(self.folder, "data", "zephrix_install.txt")) as f:
            self.assertEqual(f.read(), self.root + "/\n")

    def test_finish_launches_the_updated_program(self):
        self.start_window()
        self.reach_install_keeping_both()
        self.wait_for("Window page: Finshed Web Update")
        self.click(FLY)
        self.assertEqual(self.ended(), 0, self.report())
        program = os.path.join(self.root, "Zephrix")
        launched = os.path.join(self.folder, "home", "launched.txt")
        for _ in range(100):  # started detached
            if os.path.exists(launched):
                break
            time.sleep(0.05)
        with open(launched) as f:
            self.assertEqual(f.read().rstrip(), program, self.report())

    def test_quit_during_the_install_asks_the_stop_question(self):
        PEERS().set_mirrors(tp.SLOW_MIRRORS)
        self.start_window()
        self.reach_install_keeping_both()
        self.wait_for("Window page: Installing")
        self.shot("install")
        # Quit, then Continue: the install goes on.
        self.click(QUIT)
        self.wait_for("Window question: Are you sure you want to stop the update?")
        self.shot("stop-question")
        self.click(CONTINUE)
        self.wait_for("Window answer: 1")
        self.wait_for("Window page: Installing", 2)
        self.assertIsNone(self.proc.poll(), self.report())
        # The window's close button on Install Updates asks too; Stop ends the program.
        tw.close_window(self.screen.display, self.window)
        self.wait_for("Window question: Are you sure you want to stop the update?", 2)
        self.click(STOP)
        self.assertEqual(self.ended(), 0, self.report())
        self.assertIn("Window answer: 0", self.log())
        self.assertNotEqual(tp.diff(tp.snapshot(self.root), PEERS().sample.expected(self.before)),
                            [], "the install was not stopped")
        # The next run completes the copy.
        PEERS().set_mirrors(tp.MIRRORS)
        run = self.run_updater()
        self.assertStatus(run, 0)
        self.assertTree(PEERS().sample.expected(self.before), run)

    def test_update_clicked_through_in_each_language(self):
        for lang in ("fr", "de", "ru"):
            with self.subTest(lang):
                self.fresh("-" + lang)
                tr = translations(lang)
                self.start_window("--lang=" + lang, "--missing_strings")
                self.wait_for("Window page: " + tr["Zephrix 9 Web Updater"])
                self.shot("welcome-" + lang)
                self.click(NEXT)
                self.wait_for("Window page: " + tr["Check Disk Space"])
                self.shot("disk-" + lang)
                self.click(NEXT)
                for i in range(2):
                    self.wait_for("Window question: changed file ", i + 1)
                    self.shot("changed-file-%s-%d" % (lang, i + 1))
                    self.click(KEEP)
                    self.wait_for("Window answer: ", i + 1)
                self.wait_for("Window page: " + tr["Installing"])
                self.shot("install-" + lang)
                self.wait_for("Window page: " + tr["Finshed Web Update"])
                self.shot("finish-" + lang)
                self.click(NEXT_QUIT)
                self.assertEqual(self.ended(), 0, self.report())
                self.assertEqual(tp.diff(tp.snapshot(self.root),
                                         PEERS().sample.expected(self.before, "keep")), [],
                                 self.report())
                log = self.log()
                self.assertIn(" ==== CHANGING LANGUAGE TO: ", log)
                untranslated = [line for line in log.splitlines()
                                if line.startswith(("STRING ", "GENITIVE ")) or "ERROR" in line]
                self.assertEqual(untranslated, [], self.report())


def PEERS():
    return tu.PEERS


def setUpModule():
    tu.setUpModule()


def tearDownModule():
    tu.tearDownModule()


def main():
    tu.run_tests(__name__, "e2e-window-update")


if __name__ == "__main__":
    main()
