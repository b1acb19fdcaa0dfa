#!/usr/bin/env python3
"""End-to-end runs of the updater with its window, each on a private X server
(Xvfb on a free display, started here):

  - on a 1280 x 1024 screen: a window "Zephroot" with an 800 x 600 client
    area, the capability report and the vsync line in the log, the background
    and the page's panels on screen where they belong, the interface colours read from
    the sheet, the wizard's page over the background; closing the window ends
    the program with status 0;
  - on screens below 1024 x 768: a borderless window covering the screen
    (Xvfb has no other mode to switch to), and the shrink line on a 640 x 480 one;
  - xdotool's pointer, wheel and keys reach the input state;
  - without a display: one line on standard error, then the terminal run;
  - alerts drawn in the window (from the main thread and from a worker),
    dismissed by Enter, Escape or their button, a quitting one ending the
    program; the language chooser when the locale names no language;
  - the preferences screen opened by Settings: the port typed, the log
    check box and the platform row, saved in the preferences file at the end;
  - Find It on Pick Destination with a stand-in dialog program first on PATH
    (a copy's sub-folder, a folder in no copy) and with none (a typed path).

    test_window.py --updater build/zephrix-updater --work build/e2e-window

Exit status 77 when every test was skipped (no Xvfb, xdotool or ImageMagick).
"""
import ctypes
import io
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, HERE)
import xvfb_run  # noqa: E402
import test_update as tu  # noqa: E402

LOG = "Zephrix Installer Log.txt"
VSYNC = ("Warning: unable to set vsync - your video card's driver does not support setting "
         "v-sync from Zephrix.\n")
NOTE = ("There is no display for the window, so the updater runs in the terminal (--headless "
        "does this without this note).")
# Interface colours 39 to 52 as the sheet's legend gives them.
LEGEND = {39: (68, 85, 105), 40: (97, 97, 92), 41: (23, 40, 60), 42: (142, 143, 139),
          43: (255, 255, 255), 44: (176, 176, 173.5), 45: (241, 241, 241), 46: (23, 40, 60),
          47: (112, 118, 128), 48: (49, 57, 71), 49: (226, 226, 226), 50: (55, 60, 69),
          51: (51, 59, 71), 52: (144, 226, 187)}
TOOLS = ("Xvfb", "xdotool", "xwininfo", "xprop", "import")


def missing_tools():
    return [t for t in TOOLS if not shutil.which(t)]


def close_window(display, window):
    """Asks the window to close as a window manager's close button does
    (WM_DELETE_WINDOW); Xvfb has no window manager of its own."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x.XOpenDisplay(display.encode())
    assert dpy, "cannot open " + display
    ev = Event()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = window
    ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


class Screen:
    """A private X server for one test."""

    def __init__(self, size):
        self.proc, self.display = xvfb_run.start_xvfb(size)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class WindowCase(unittest.TestCase):
    """A program with its window on a private X server, and what the tests ask of it."""

    def setUp(self):
        gone = missing_tools()
        if gone:
            self.skipTest("needs " + ", ".join(gone))
        self.folder = os.path.join(tu.WORK, self.id().split(".")[-1]) + "/"
        if os.path.isdir(self.folder):
            shutil.rmtree(self.folder)
        os.makedirs(self.folder + "home/data")
        os.makedirs(self.folder + "home/tmp")
        shutil.copy(tu.UPDATER, self.folder)
        self.screen = None
        self.proc = None

    def stop(self):
        """Ends the program and its X server, whatever state a failed check left."""
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (getattr(self, "out", None), getattr(self, "err", None)):
            if f:
                f.close()
        if self.screen:
            self.screen.close()
        self.proc = self.screen = None

    def tearDown(self):
        self.stop()

    def env(self, display, program=False):
        home = self.folder + "home"
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", TMPDIR=home + "/tmp")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        # The locale decides the language, or the chooser asks: English unless a test says.
        for var in ("LC_ALL", "LC_MESSAGES", "LANG"):
            env.pop(var, None)
        lang = getattr(self, "lang", "en_US.UTF-8")
        if lang is not None:
            env["LANG"] = lang
        if display:
            env["DISPLAY"] = display
        if program and getattr(self, "path", None) is not None:
            env["PATH"] = self.path  # the program's own PATH, when a test sets one
        return env

    def log(self):
        try:
            with open(self.folder + LOG, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def x(self, *args):
        """An X client on the test's server; answers its standard output."""
        return subprocess.run(list(args), env=self.env(self.screen.display), check=True,
                              stdout=subprocess.PIPE, timeout=30).stdout.decode()

    def start(self, size, *args, ready="os_dir_prefs"):
        """Starts the program on a screen of this size; answers its window id
        once the log shows `ready` (by default the start-up has finished: the
        folder block is in the log)."""
        self.stop()  # a case before on another screen
        self.screen = Screen(size)
        # A bare Xvfb has no window manager, and SDL states the decorations
        # only in an atom that one would have made: make it first.
        self.x("xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS", "0")
        self.out = open(self.folder + "stdout.txt", "wb")
        self.err = open(self.folder + "stderr.txt", "wb")
        self.proc = subprocess.Popen([self.folder + "zephrix-updater", "--trace_window"] +
                                     list(args), cwd=self.folder,
                                     env=self.env(self.screen.display, program=True),
                                     stdout=self.out,
                                     stderr=self.err)
        deadline = time.time() + 60
        while time.time() < deadline:
            self.assertIsNone(self.proc.poll(), self.report())
            if ready in self.log():
                ids = subprocess.run(["xdotool", "search", "--name", "^Zephroot$"],
                                     env=self.env(self.screen.display),
                                     stdout=subprocess.PIPE).stdout.split()
                if ids:
                    return int(ids[0])
            time.sleep(0.1)
        self.fail("no window\n" + self.report())

    def report(self):
        err = ""
        if os.path.exists(self.folder + "stderr.txt"):
            with open(self.folder + "stderr.txt", errors="replace") as f:
                err = f.read()
        return "--- stderr\n%s\n--- log (end)\n%s" % (err, self.log()[-3000:])

    def geometry(self, window):
        info = self.x("xwininfo", "-id", str(window))
        get = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))  # noqa: E731
        return (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"),
                get("Height"))

    def decorated(self, window):
        """False when the window asks the window manager for no decorations
        (the Motif hints' decorations field)."""
        props = self.x("xprop", "-id", str(window), "_MOTIF_WM_HINTS")
        m = re.search(r"_MOTIF_WM_HINTS\(\w+\) = (.*)", props)
        self.assertTrue(m, props)
        fields = [int(v, 0) for v in m.group(1).split(",")]
        return not (fields[0] & 2 and fields[2] == 0)

    def screenshot(self):
        from PIL import Image
        png = subprocess.run(["import", "-window", "root", "png:-"],
                             env=self.env(self.screen.display), stdout=subprocess.PIPE,
                             check=True, timeout=60).stdout
        img = Image.open(io.BytesIO(png)).convert("RGB")
        img.save(self.folder + "screen.png")
        return img

    def close_and_wait(self, window):
        close_window(self.screen.display, window)
        try:
            status = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("still running after the close\n" + self.report())
        return status

    def near(self, got, want, tol, where):
        for g, w in zip(got, want):
            self.assertLessEqual(abs(g - w), tol, "%s: %s, expected %s\n%s" % (
                where, got, want, self.folder + "screen.png"))


class Window(WindowCase):

    def test_window_report_picture_colours_and_close(self):
        from PIL import Image
        window = self.start("1280x1024x24")
        self.assertEqual(self.geometry(window), (0, 0, 800, 600))
        self.assertTrue(self.decorated(window))
        self.assertIn('WM_CLASS(STRING) = "Zephroot", "Zephroot"',
                      self.x("xprop", "-id", str(window), "WM_CLASS"))
        log = self.log()
        for label in ("OpenGL Vendor    : ", "OpenGL Render    : ", "OpenGL Version   : ",
                      "OpenGL Extensions: ", "threaded_avail   : 1\n", "sblend_avail     : ",
                      "glsl_avail       : ", "max texture size : ", "use_vsync2       : 1\n"):
            self.assertIn("\n" + label, log)
        self.assertIn(VSYNC, log)  # Xvfb's drivers cannot set the swap interval
        self.assertNotIn("WARNING: extension missing proc", log)
        self.assertNotIn("not a power of 2", log)

        colours = re.search(r"Interface colours:(.*)", log).group(1)
        got = {int(n): tuple(float(v) for v in rgb.split(","))
               for n, rgb in re.findall(r" (\d+)=([\d.,]+)", colours)}
        self.assertEqual(got, {n: tuple(float(v) for v in c) for n, c in LEGEND.items()})

        shot = self.screenshot()
        bg = Image.open(os.path.join(ROOT, "resources", "BACKGROUND.PNG")).convert("RGB")
        # The mark, the name, the waves, the footer band (outside the page's panels).
        for spot in ((44, 40), (90, 45), (400, 75), (10, 590), (790, 20), (400, 580)):
            self.near(shot.getpixel(spot), bg.getpixel(spot), 4, "background at %s" % (spot,))
        # The wizard's two panels over it, as light as the panel of the elements sheet.
        sheet = Image.open(os.path.join(ROOT, "resources", "ELEMENTS_ENGLISH.PNG")).convert("RGB")
        inside = sheet.getpixel((960 + 32, 64 + 32))
        for spot in ((100, 450), (700, 520), (500, 300)):
            self.near(shot.getpixel(spot), inside, 4, "panel at %s" % (spot,))
        self.assertEqual(shot.getpixel((900, 700)), (0, 0, 0))  # outside the window

        # An idle window draws no frame again, but one that was hidden and is
        # shown again gets its picture back.
        self.x("xdotool", "windowunmap", "--sync", str(window))
        self.x("xdotool", "windowmap", "--sync", str(window))
        time.sleep(0.5)
        shot = self.screenshot()
        for spot in ((44, 40), (400, 75)):
            self.near(shot.getpixel(spot), bg.getpixel(spot), 4, "shown again at %s" % (spot,))
        self.near(shot.getpixel((100, 450)), inside, 4, "panel shown again")

        self.assertEqual(self.close_and_wait(window), 0, self.report())
        log = self.log()
        self.assertIn("Clean exit from threads.", log)
        self.assertTrue(os.path.exists(self.folder + "home/data/Zephrix Installer.prf"))

    def test_small_screens_get_a_borderless_window_covering_them(self):
        for size, shrink in (("800x600x24", False), ("640x480x24", True)):
            with self.subTest(size=size):
                window = self.start(size)
                w, h = (int(v) for v in size.split("x")[:2])
                self.assertEqual(self.geometry(window), (0, 0, w, h))
                self.assertFalse(self.decorated(window))
                line = ("The window was last: 800,600 and my monitor is %d,%d.  Setting window "
                        "to 1024x768 it fits on screen.\n" % (w, h))
                self.assertEqual(line in self.log(), shrink)
                shot = self.screenshot()
                self.assertNotEqual(shot.getpixel((20, 20)), (0, 0, 0))
                self.assertEqual(self.close_and_wait(window), 0, self.report())
                os.remove(self.folder + LOG)

    def test_pointer_wheel_and_keys_reach_the_input_state(self):
        window = self.start("1280x1024x24")
        w = str(window)
        steps = [
            (["mousemove", "--window", w, "100", "150"], r"Input: x=100 y=450 "),
            (["mousedown", "--window", w, "3"], r"y=450 down=1 up=0 right=1 "),
            (["mouseup", "--window", w, "3"], r"y=450 down=0 up=1 right=1 "),
            (["mousedown", "--window", w, "1"], r"y=450 down=1 up=0 right=0 "),
            (["mouseup", "--window", w, "1"], r"y=450 down=0 up=1 right=0 "),
            (["click", "--window", w, "4"], r" wheel=1 "),
            (["click", "--repeat", "3", "--window", w, "5"], r" wheel=-2 "),
            # A key-up may share the pass of its key-down or of the next key.
            (["key", "--window", w, "Return"], r" enter=1 escape=0 delete=0 keys=([\d/]+,)?13/8[ ,]"),
            (["key", "--window", w, "Escape"], r" enter=0 escape=1 delete=0 keys=([\d/]+,)?27/8[ ,]"),
            (["key", "--window", w, "BackSpace"], r" delete=1 keys=([\d/]+,)?8/8[ ,]"),
            # Keys that follow each other closely may share a pass.
            (["key", "--window", w, "Left"], r" keys=([\d/]+,)?28/8[ ,]"),
            (["key", "--window", w, "KP_7"], r' keys=([\d/]+,)?55/8[\d/,]* text="7"'),
            (["key", "--window", w, "shift+a"], r' keys=([\d/]+,)?65/9[\d/,]* text="A"'),
        ]
        for command, pattern in steps:
            self.x("xdotool", *command)
            deadline = time.time() + 10
            while not re.search(pattern, self.log()) and time.time() < deadline:
                time.sleep(0.05)
            self.assertRegex(self.log(), pattern, " ".join(command))
        self.assertEqual(self.close_and_wait(window), 0, self.report())

    def test_without_a_display_the_terminal_runs_after_one_line(self):
        port = 9  # discard: nothing listens on loopback
        for display, args, noted in ((None, [], True), (":87", [], True),
                                     (None, ["--headless"], False)):
            with self.subTest(display=display, args=args):
                p = subprocess.run([self.folder + "zephrix-updater", "--give_up_after=1",
                                    "--pref:_proxy_host=127.0.0.1",
                                    "--pref:_proxy_port_int=%d" % port] + args,
                                   cwd=self.folder, env=self.env(display), timeout=120,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                err = p.stderr.decode().splitlines()
                self.assertEqual(err.count(NOTE), 1 if noted else 0, p.stderr.decode())
                if noted:
                    self.assertEqual(err[0], NOTE)
                self.assertIn("== Zephrix 9 Web Updater ==", p.stdout.decode())  # the terminal's
                # No copy named or known: the terminal's run ends with its status.
                self.assertEqual(p.returncode, 7, p.stderr.decode())


# Where the alert screen shows: its band (panel 16) at (700, 300), its outer
# light panel (14) at (480, 580) beside its button, where the page shows its
# light panel and the dark footer of the background between the buttons.
ALERT_BAND = (47, 114, 192)
PAGE_PANEL = (249, 250, 252)
FOOTER = (29, 47, 69)


class ScreenCase(WindowCase):
    """Waiting on what the window shows, clicking at interface coordinates."""

    def shows_alert(self, shot):
        band, outer = shot.getpixel((700, 300)), shot.getpixel((480, 580))
        return (all(abs(a - b) <= 24 for a, b in zip(band, ALERT_BAND)) and
                all(abs(a - b) <= 12 for a, b in zip(outer, PAGE_PANEL)))

    def shows_page(self, shot):
        page, footer = shot.getpixel((700, 300)), shot.getpixel((480, 580))
        return (all(abs(a - b) <= 12 for a, b in zip(page, PAGE_PANEL)) and
                all(abs(a - b) <= 24 for a, b in zip(footer, FOOTER)))

    def wait_screen(self, which, timeout=30):
        deadline = time.time() + timeout
        while True:
            shot = self.screenshot()
            if which(shot):
                return shot
            if time.time() > deadline:
                self.fail("%s not shown: %s\n%s" % (which.__name__, self.folder + "screen.png",
                                                      self.report()))
            time.sleep(0.3)

    def click(self, window, x, y_up):
        """A click at interface coordinates (y up from the window's bottom edge)."""
        self.x("xdotool", "mousemove", "--window", str(window), str(x), str(600 - y_up))
        self.x("xdotool", "click", "--window", str(window), "1")

    def end_run(self):
        """Before the next case of a table: no program, no server, no log left."""
        self.stop()
        for name in os.listdir(self.folder):
            if name.startswith("Zephrix Installer Log"):
                os.remove(self.folder + name)

    def wait_log(self, text, timeout=20):
        deadline = time.time() + timeout
        while text not in self.log():
            if time.time() > deadline:
                self.fail("not in the log: %r\n%s" % (text, self.report()))
            time.sleep(0.1)


class Alerts(ScreenCase):
    def test_alerts_are_drawn_in_the_window_and_end_by_their_kind(self):
        lines = "\nThis is a test alert.\nIt was raised on purpose by --raise_alert.\n\n\n"
        where = "(hl_event line 1)\n"
        # (--raise_alert, how it is dismissed, exit status or None: the wizard goes on)
        cases = (("t1", "Return", None), ("1", "Escape", None), ("t2", "Understood", 0),
                 ("2", "Escape", 0))
        for raise_alert, dismiss, status in cases:
            with self.subTest(raise_alert=raise_alert, dismiss=dismiss):
                self.end_run()
                window = self.start("1280x1024x24", "--raise_alert=" + raise_alert)
                if raise_alert.startswith("t"):
                    # Kind 1: the worker went on at once; kind 2 ended it.
                    self.wait_log("Alert test thread returned %d." % (status is None))
                self.wait_screen(self.shows_alert)
                self.assertNotIn(lines, self.log())  # logged once dismissed
                if dismiss == "Understood":
                    self.click(window, 400, 18)
                elif status is None:
                    self.x("xdotool", "key", "--window", str(window), dismiss)
                else:
                    # The program may end between the key's press and release,
                    # and xdotool then fails to send the release.
                    subprocess.run(["xdotool", "key", "--window", str(window), dismiss],
                                   env=self.env(self.screen.display), timeout=30,
                                   stderr=subprocess.DEVNULL)
                if status is None:
                    self.wait_log(lines + where)
                    self.wait_screen(self.shows_page)
                    self.assertEqual(self.close_and_wait(window), 0, self.report())
                else:
                    try:
                        self.assertEqual(self.proc.wait(timeout=30), status, self.report())
                    except subprocess.TimeoutExpired:
                        self.fail("still running after a quitting alert\n" + self.report())
                    self.assertIn(lines + where, self.log())

    def test_the_chooser_asks_when_the_locale_names_no_language(self):
        # (LANG or None for unset, options, what is clicked in the chooser or None:
        #  no chooser, language shown, elements sheet)
        cases = (("C", [], ["|Deutsch", "Accept"], "Deutsch", "German"),
                 (None, [], ["|Русский", "Return"], "Русский", "Russian"),
                 ("ja_JP.UTF-8", [], ["Return"], None, "English"),
                 ("de_DE.UTF-8", [], None, "Deutsch", "German"),
                 ("C", ["--lang=fr"], None, "Français", "French"))
        entries = ["|English", "|Français", "|Deutsch", "|Русский", "|Italiano", "|Español"]
        for lang, args, clicks, shown, sheet in cases:
            with self.subTest(lang=lang, args=args):
                self.end_run()
                self.lang = lang
                window = self.start("1280x1024x24", *args, ready="First frame presented")
                if clicks is not None:
                    self.wait_screen(self.shows_alert)
                    # Escape does not dismiss the chooser.
                    self.x("xdotool", "key", "--window", str(window), "Escape")
                    time.sleep(1)
                    self.assertIsNone(self.proc.poll())
                    self.assertNotIn("Language chosen", self.log())
                    for c in clicks:
                        if c.startswith("|"):
                            self.click(window, 400 - 25 + 20, 180 - 20 * entries.index(c) + 8)
                        elif c == "Accept":
                            self.click(window, 400, 18)
                        else:
                            self.x("xdotool", "key", "--window", str(window), c)
                    self.wait_log("Language chosen: %s.\n" % (shown or "English"))
                self.wait_log("Elements sheet: %s.\n" % sheet)
                log = self.log()
                self.assertEqual(" ==== CHANGING LANGUAGE TO: %s. ====\n" % shown in log,
                                 shown is not None, log[-2000:])
                self.assertNotIn("ERROR", log)
                self.wait_screen(self.shows_page)
                self.assertEqual(self.close_and_wait(window), 0, self.report())


class Preferences(ScreenCase):
    def prefs(self):
        with open(self.folder + "home/data/Zephrix Installer.prf", encoding="utf-8") as f:
            return dict(line.rstrip("\n").split(" ", 1) for line in f if " " in line)

    def test_settings_opens_the_screen_and_its_values_are_saved(self):
        # (typed into the port field, key that closes the screen, port number saved,
        #  the log check box clicked, the platform button clicked (0 Macintosh) or None)
        cases = (("+80", "Escape", 80, True, 1), ("8080", "Return", 8080, False, None),
                 ("80a", "Escape", -1, False, 2), ("1234567890", "Return", -1, False, None))
        for typed, key, port, log_box, platform in cases:
            with self.subTest(typed=typed):
                self.end_run()
                prf = self.folder + "home/data/Zephrix Installer.prf"
                if os.path.exists(prf):
                    os.remove(prf)  # each case starts from the built-in settings
                window = self.start("1280x1024x24", "--os=LIN")
                self.wait_log("Window page: Zephrix 9 Web Updater\n")
                self.click(window, 116 + 43, 20)  # OPTIONS, right of QUIT
                self.wait_log("Window screen: General Preferences\n")
                # One action a pass: two clicks in one pass would count as one.
                self.click(window, 85 + 20, 24)  # the port field
                time.sleep(0.3)
                self.x("xdotool", "type", "--window", str(window), "--delay", "50", typed)
                time.sleep(0.3)
                if log_box:
                    self.click(window, 140, 256)
                    time.sleep(0.3)
                if platform is not None:
                    self.click(window, 250 + 150 * platform + 20, 306)
                    time.sleep(0.3)
                self.x("xdotool", "key", "--window", str(window), key)
                want = "Preferences: platform %d, log actions %d, proxy port %d.\n" % (
                    3 if platform is None else platform + 1, log_box, port)
                self.wait_log(want)
                self.wait_screen(self.shows_page)
                self.assertEqual(self.close_and_wait(window), 0, self.report())
                saved = self.prefs()
                self.assertEqual(saved.get("_proxy_port"), typed)
                self.assertEqual(saved.get("_proxy_port_int"), str(port))
                self.assertEqual(saved.get("_log_actions"), "1" if log_box else "0")


class FindIt(ScreenCase):
    NEXT = (719, 23)  # "CONTINUE", right-aligned at x 770 (interface units, y up)
    FIND_IT = (700, 200)
    SELECT = (700, 134)

    def test_find_it_walks_up_to_the_copy_or_refuses_the_folder(self):
        copy = self.folder + "Zephrix 9/"
        for sub in ("Airfoils", "Instructions", "Output", "Resources/plugins"):
            os.makedirs(copy + sub)
        os.makedirs(self.folder + "elsewhere")
        bin_dir = self.folder + "bin/"
        registration = self.folder + "home/data/zephrix_install.txt"
        # (the dialog's answer, or None: no dialog program and the path is typed;
        #  whether the copy is found)
        cases = ((self.folder + "elsewhere", False), (copy + "Resources/plugins", True),
                 (None, True), (copy + "Output", True))
        for answer, found in cases:
            with self.subTest(answer=answer):
                self.end_run()
                shutil.rmtree(bin_dir, ignore_errors=True)
                os.makedirs(bin_dir)
                if answer is not None:
                    with open(bin_dir + "zenity", "w") as f:
                        f.write("#!/bin/sh\n/bin/sleep 1\necho '%s'\n" % answer)
                    os.chmod(bin_dir + "zenity", 0o755)
                self.path = bin_dir  # nothing else: no desktop's dialog either
                if os.path.exists(registration) and answer is None:
                    os.remove(registration)  # Pick Destination shows without a copy chosen
                window = self.start("1280x1024x24")
                self.wait_log("Window page: Zephrix 9 Web Updater\n")
                self.click(window, *self.NEXT)
                self.wait_log("Window page: Pick Destination\n")
                self.click(window, *self.FIND_IT)
                if answer is None:
                    self.wait_log("Folder chooser: no dialog program")
                    time.sleep(0.3)
                    self.x("xdotool", "type", "--window", str(window), "--delay", "20",
                           copy + "Instructions")
                    time.sleep(0.3)
                    self.click(window, *self.SELECT)
                else:
                    self.wait_log("Folder chooser: zenity started.\n")
                if found:
                    self.wait_log("Copy found: %s\n" % copy)
                    with open(registration) as f:
                        self.assertEqual(f.read(), copy + "\n")
                else:
                    self.wait_screen(self.shows_alert)
                    self.x("xdotool", "key", "--window", str(window), "Return")
                    self.wait_log("You selected the folder path:\n/\nBut it does not appear to "
                                  "be an installed copy of Zephrix 9.\nPlease be sure to select "
                                  "the folder that contains the Zephrix application.\n(main line "
                                  "409)\n")
                    self.assertFalse(os.path.exists(registration))
                self.wait_screen(self.shows_page)
                self.assertEqual(self.close_and_wait(window), 0, self.report())


def main():
    tu.run_tests(__name__, "e2e-window")


if __name__ == "__main__":
    main()
