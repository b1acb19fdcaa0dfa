#!/usr/bin/env python3
"""End-to-end runs of the headless updater against real servers on loopback:
nginx serving the server list and three mirrors, plus our scripted faulty
mirror behind nginx (tools/testpeers.py). Each run gets its own HOME,
XDG_DATA_HOME and TMPDIR and its own hard link of the program, so that its log
file ("Zephrix Installer Log.txt", written beside the program) is its own.

    test_update.py --updater build/zephrix-updater --work build/e2e [unittest options]

Exit status 77 when every test was skipped (CTest shows "Not Run"), e.g. while
the program has no headless presentation yet.
"""
import hashlib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import testpeers as tp  # noqa: E402

UPDATER = None  # set by main()
WORK = None
PEERS = None  # the shared servers, set up once for the module
WELCOME_TITLE = "Zephrix 9 Web Updater"
UP_TO_DATE = "is already up to date"


class Peers:
    def __init__(self, work):
        self.sample = tp.make_sample(os.path.join(work, "sample"))
        self.list_dir = os.path.join(work, "list")
        os.makedirs(self.list_dir, exist_ok=True)
        self.fault = tp.FaultServer(self.sample.tree)
        self.nginx = tp.Nginx(os.path.join(work, "nginx"), self.sample.tree, list_dir=self.list_dir,
                              fault_port=self.fault.port)
        self.port = self.nginx.start()
        self.headless = None  # None: not probed yet; else (supported, reason)

    def set_mirrors(self, hosts, ins_version=20600, version=820, release=None):
        with open(os.path.join(self.list_dir, "serverlist9.txt"), "w") as f:
            f.write(tp.server_list_text(release or self.sample.NEW, hosts, ins_version,
                                        version=version))

    def drop_server_list(self):
        try:
            os.unlink(os.path.join(self.list_dir, "serverlist9.txt"))
        except FileNotFoundError:
            pass

    def close(self):
        self.nginx.stop()
        self.fault.close()


def setUpModule():
    global PEERS
    unmount_below(WORK)  # small disks a killed run left mounted
    if os.path.isdir(WORK):
        shutil.rmtree(WORK)
    os.makedirs(WORK)
    PEERS = Peers(WORK)


def tearDownModule():
    if PEERS:
        PEERS.close()


class Run:
    """One finished (or stopped) run of the program."""

    def __init__(self, folder, status, out, err):
        self.folder, self.status, self.out, self.err = folder, status, out, err

    def log(self):
        try:
            with open(os.path.join(self.folder, "bin", "Zephrix Installer Log.txt"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return "(no log)"

    def report(self):
        return ("status %s\n--- stdout (end)\n%s\n--- stderr (end)\n%s\n--- log (end)\n%s"
                % (self.status, self.out[-3000:], self.err[-2000:], self.log()[-3000:]))


class E2E(unittest.TestCase):
    """A fresh installed copy per test, folders of its own, runs through the proxy."""

    def setUp(self):
        if PEERS.headless is None:
            PEERS.headless = probe_headless()
        ok, reason = PEERS.headless
        if not ok:
            self.skipTest(reason)
        self.fresh()

    def fresh(self, case=""):
        """A fresh copy and default servers (again for each case of a table)."""
        self.dir = os.path.join(WORK, "runs", self.id().split(".")[-1] + case)
        shutil.rmtree(self.dir, ignore_errors=True)
        # A space in the install folder, as in a real copy's name.
        self.root = PEERS.sample.install_copy(os.path.join(self.dir, "Zephrix 9"))
        self.before = tp.snapshot(self.root)
        self.runs = 0
        PEERS.fault.set_script(["ok"])
        PEERS.set_mirrors(tp.MIRRORS + [tp.FAULT_MIRROR])

    def start(self, *args, proxy_port=None, env=None, preexec=None):
        """Starts the program on self.root; returns (process, run folder). env:
        variables to change in the run's environment; preexec: runs in the child
        before the program starts (limits)."""
        self.runs += 1
        folder = os.path.join(self.dir, "run%d" % self.runs)
        run_env = isolated_env(folder)
        run_env.update(env or {})
        cmd = [program_in(folder), "--headless", "--pref:_proxy_host=127.0.0.1",
               "--pref:_proxy_port_int=%d" % (proxy_port or PEERS.port)] + list(args) + [self.root]
        proc = subprocess.Popen(cmd, env=run_env, cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)
        return proc, folder

    def finish(self, proc, folder, timeout):
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            run = Run(folder, "still running after %d s (killed)" % timeout, dec(out), dec(err))
            self.fail("the updater did not end\n" + run.report())
        return Run(folder, proc.returncode, dec(out), dec(err))

    def run_updater(self, *args, timeout=150, proxy_port=None, env=None, preexec=None):
        proc, folder = self.start(*args, proxy_port=proxy_port, env=env, preexec=preexec)
        return self.finish(proc, folder, timeout)

    def small_disk(self, path, size_kb):
        """A tmpfs of size_kb mounted at path for this test; skips the case when
        mounting is not possible here (not root, or no permission)."""
        os.makedirs(path, exist_ok=True)
        if not mount_tmpfs(path, size_kb):
            raise unittest.SkipTest("a small file system cannot be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", path], capture_output=True)
        return path

    def assertStatus(self, run, status):
        self.assertEqual(run.status, status, "unexpected exit status\n" + run.report())

    def assertTree(self, want, run):
        problems = tp.diff(tp.snapshot(self.root), want)
        self.assertEqual(problems, [], "the copy differs from what the release wants\n" + run.report())

    def archive_requests(self, since):
        return [r for r in PEERS.nginx.requests(since)
                if r["path"].endswith(".zip") and not r["path"].endswith("/directory.txt.zip")]

    def assertNoLeftovers(self, run):
        tmp = os.path.join(run.folder, "tmp")
        self.assertEqual(os.listdir(tmp), [], "temporary files left after the run\n" + run.report())


def dec(b):
    return b.decode("utf-8", "replace")


def file_size_limit(nbytes):
    """preexec_fn: the program may write no file beyond nbytes; a write past it
    fails with EFBIG, as on a full disk (SIGXFSZ ignored, as the updater does)."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (nbytes, nbytes))
    return apply


def mount_tmpfs(path, size_kb, read_only=False):
    """Mounts a tmpfs of size_kb at path; False when that is not possible."""
    if os.geteuid() != 0 or not shutil.which("mount"):
        return False
    opts = "size=%dk,mode=0755%s" % (size_kb, ",ro" if read_only else "")
    return subprocess.run(["mount", "-t", "tmpfs", "-o", opts, "tmpfs", path],
                          capture_output=True).returncode == 0


def unmount_below(folder):
    """Unmounts what the tests mounted below folder (deepest first)."""
    try:
        with open("/proc/mounts") as f:
            points = [line.split()[1].replace("\\040", " ") for line in f]
    except OSError:
        return
    prefix = os.path.abspath(folder) + os.sep
    for point in sorted((p for p in points if p.startswith(prefix)), reverse=True):
        subprocess.run(["umount", "-l", point], capture_output=True)


def largest_file(root):
    sizes = [os.path.getsize(os.path.join(b, n)) for b, _, names in os.walk(root) for n in names]
    return max(sizes, default=0)


def program_in(folder):
    """A hard link (else a copy) of the program in the run's folder: its log lands there."""
    bindir = os.path.join(folder, "bin")
    os.makedirs(bindir, exist_ok=True)
    exe = os.path.join(bindir, "zephrix-updater")
    try:
        os.link(UPDATER, exe)
    except OSError:
        shutil.copy2(UPDATER, exe)
    return exe


def isolated_env(folder):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES", "http_proxy",
                        "HTTP_PROXY", "https_proxy", "no_proxy", "XDG_STATE_HOME")}
    for sub in ("home", "data", "tmp", "stand-ins"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    # Pages and programs the updater opens are recorded, never really opened.
    opener = os.path.join(folder, "stand-ins", "xdg-open")
    with open(opener, "w") as f:
        f.write('#!/bin/sh\necho "$@" >> "%s/opened.txt"\n' % folder)
    os.chmod(opener, 0o755)
    env.update(HOME=os.path.join(folder, "home"), XDG_DATA_HOME=os.path.join(folder, "data"),
               TMPDIR=os.path.join(folder, "tmp"), LANG="en_US.UTF-8",
               PATH=os.path.join(folder, "stand-ins") + os.pathsep + env.get("PATH", "/usr/bin:/bin"))
    return env


def probe_headless():
    """Whether the program runs the wizard without a window: it must at least
    show the Welcome page (servers unreachable, so it gives up quickly)."""
    if not UPDATER or not os.path.exists(UPDATER):
        return False, "the program is not built (%s)" % UPDATER
    folder = os.path.join(WORK, "probe")
    shutil.rmtree(folder, ignore_errors=True)
    for sub in tp.COPY_FOLDERS:  # a copy, however empty
        os.makedirs(os.path.join(folder, "copy", sub))
    cmd = [program_in(folder), "--headless", "--pref:_proxy_host=127.0.0.1",
           "--pref:_proxy_port_int=%d" % tp.free_port(), "--give_up_after=2",
           os.path.join(folder, "copy")]
    try:
        p = subprocess.run(cmd, env=isolated_env(folder), cwd=folder, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        out = dec(p.stdout)
    except subprocess.TimeoutExpired as e:
        out = dec(e.stdout or b"")
    if WELCOME_TITLE in out:
        return True, ""
    return False, ("the program has no headless presentation yet: `zephrix-updater --headless` "
                   "did not show the Welcome page")


class UpdateTest(E2E):
    """Full updates from three good mirrors and one faulty one. The good mirrors
    send at a limited rate, so the faulty one surely gets work."""

    def fresh(self, case=""):
        super().fresh(case)
        PEERS.set_mirrors(tp.SLOW_MIRRORS + [tp.FAULT_MIRROR])

    def update(self, fault, modified=None, delay=0.0, timeout=150):
        PEERS.fault.set_script(fault, delay)
        since = PEERS.nginx.log_size()
        args = ["--modified=" + modified] if modified else []
        run = self.run_updater(*args, timeout=timeout)
        self.assertStatus(run, 0)
        self.assertTree(PEERS.sample.expected(self.before, modified or "keep"), run)
        # The dropped file's folder held nothing else: the cleanup removes it.
        self.assertFalse(os.path.exists(os.path.join(self.root, "Airfoils", "legacy")), run.report())
        self.assertNoLeftovers(run)
        self.assertGreater(sum(PEERS.fault.done(a) for a in fault if a != "ok"), 0,
                           "the faulty mirror was never asked")
        return run, self.archive_requests(since)

    def second_run_fetches_nothing(self):
        since = PEERS.nginx.log_size()
        snap = tp.snapshot(self.root)
        run = self.run_updater()
        self.assertStatus(run, 0)
        self.assertEqual(self.archive_requests(since), [], "archives fetched again\n" + run.report())
        self.assertEqual(tp.diff(tp.snapshot(self.root), snap), [], run.report())
        return run

    def test_keeps_user_change_by_default(self):
        run, fetched = self.update(["500", "ok"])
        with open(os.path.join(self.root, tp.USER_CHANGED), "rb") as f:
            self.assertEqual(f.read(), tp.USER_TEXT[tp.USER_CHANGED])
        # Only what changed was fetched: never the other platforms' files or unchanged ones.
        names = sorted({r["path"].rsplit("/", 1)[-1] for r in fetched})
        self.assertEqual(names, ["NACA%202412.afl.zip", "Sans%20Bold.ttf.zip", "Zephrix.zip",
                                 "big%20terrain.png.zip", "earth%20nav.dat.zip", "terrain.glsl.zip"])
        # Mirror connections are kept alive from one archive to the next.
        self.assertGreater(max(r["nreq"] for r in fetched if r["host"] in tp.SLOW_MIRRORS), 1)
        self.second_run_fetches_nothing()

    def test_replace_then_up_to_date(self):
        self.update(["reset", "ok"], "replace")
        run = self.second_run_fetches_nothing()
        self.assertIn(UP_TO_DATE, run.out, run.report())

    def test_later_scans_read_only_what_changed(self):
        """Each scan leaves the files' signatures in the per-user cache folder; a
        later run reads only the files that changed since (the update's own
        files count as known), and --full_scan reads them all."""
        cache = {"XDG_CACHE_HOME": os.path.join(self.dir, "cache")}

        def scanned(run):
            m = re.search(r"Signature cache: (\d+) files unchanged since the last scan, "
                          r"(\d+) files read", run.log())
            self.assertTrue(m, run.report())
            return int(m.group(1)), int(m.group(2))

        # A file changed within two seconds before the scan reads it could change
        # again in the same tick unseen: only older files are kept.
        time.sleep(2.1)
        first = self.run_updater(env=cache)
        self.assertStatus(first, 0)
        self.assertTrue(os.listdir(os.path.join(self.dir, "cache", "zephrix-updater")))
        time.sleep(2.1)
        second = self.run_updater(env=cache)
        self.assertStatus(second, 0)
        # Most of what the first run scanned or installed is known already.
        known, files = scanned(second)
        files += known
        self.assertGreater(known, files // 2, second.report())
        third = self.run_updater(env=cache)
        self.assertStatus(third, 0)
        self.assertEqual(scanned(third), (files, 0), third.report())

        # The user edits the file they changed once more, to the same size.
        path = os.path.join(self.root, tp.USER_CHANGED)
        with open(path, "rb") as f:
            text = f.read()
        edited = text.upper()
        self.assertNotEqual(edited, text)
        with open(path, "wb") as f:
            f.write(edited)
        fourth = self.run_updater(env=cache)
        self.assertStatus(fourth, 0)
        self.assertEqual(scanned(fourth), (files - 1, 1), fourth.report())
        self.assertIn("sig_have=" + hashlib.md5(edited).hexdigest(), fourth.log(), fourth.report())
        full = self.run_updater("--full_scan", env=cache)
        self.assertStatus(full, 0)
        self.assertEqual(scanned(full), (0, files), full.report())

    def test_survives_stalling_mirror(self):
        self.update(["stall", "ok"])

    def test_impostor_archives_never_land(self):
        # Every answer of the faulty mirror is a well-formed archive that is not
        # the release's file: while the good mirrors are busy, or late, when they
        # have run out of new files and only the failed one is left.
        for kind, delay in (("wrong_content", 0), ("wrong_name", 0), ("wrong_content", 8)):
            with self.subTest(kind=kind, delay=delay):
                self.fresh("-%s-%d" % (kind, delay))
                self.update([kind], delay=delay)


class InterruptTest(E2E):
    """A run stopped in the middle of the downloads; the next run completes the copy."""

    def test_stopped_mid_download_then_resumed(self):
        for sig, status in ((signal.SIGKILL, -signal.SIGKILL), (signal.SIGINT, 3)):
            with self.subTest(signal.Signals(sig).name):
                self.fresh("-" + signal.Signals(sig).name)
                PEERS.set_mirrors(tp.SLOW_MIRRORS)
                since = PEERS.nginx.log_size()
                proc, folder = self.start()
                deadline = time.monotonic() + 60
                while len(self.archive_requests(since)) < 2 and proc.poll() is None:
                    self.assertLess(time.monotonic(), deadline, "no downloads began")
                    time.sleep(0.05)
                proc.send_signal(sig)
                run = self.finish(proc, folder, 60)
                self.assertStatus(run, status)
                want = PEERS.sample.expected(self.before)
                self.assertNotEqual(tp.diff(tp.snapshot(self.root), want), [],
                                    "the run was not stopped in the middle")
                if sig == signal.SIGINT:
                    self.assertNoLeftovers(run)
                PEERS.set_mirrors(tp.MIRRORS)
                again = self.run_updater()
                self.assertStatus(again, 0)
                self.assertTree(want, again)


class LaunchTest(E2E):
    def test_launch_starts_the_updated_program(self):
        run = self.run_updater("--launch")
        self.assertStatus(run, 0)
        program = os.path.join(self.root, "Zephrix")
        self.assertTrue(os.access(program, os.X_OK), "the updated program lost its executable bit")
        launched = os.path.join(run.folder, "home", "launched.txt")
        for _ in range(100):  # started detached
            if os.path.exists(launched):
                break
            time.sleep(0.05)
        with open(launched) as f:
            self.assertEqual(f.read().rstrip(), program, run.report())
        with open(program, "rb") as f:
            self.assertIn(b"9.70", f.read())


class RelativeFolderTest(E2E):
    # A relative install folder is the copy in the current folder.
    def test_relative_install_folder(self):
        PEERS.set_mirrors(tp.MIRRORS)
        folder = os.path.join(self.dir, "run1")
        cmd = [program_in(folder), "--headless", "--pref:_proxy_host=127.0.0.1",
               "--pref:_proxy_port_int=%d" % PEERS.port, os.path.basename(self.root)]
        p = subprocess.run(cmd, env=isolated_env(folder), cwd=os.path.dirname(self.root),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        run = Run(folder, p.returncode, dec(p.stdout), dec(p.stderr))
        beside = set(os.listdir(os.path.join(folder, "bin")))
        self.assertEqual(beside - {"Zephrix Installer Log.txt", "zephrix-updater"}, set(),
                         "made beside the program\n" + run.report())
        self.assertStatus(run, 0)
        self.assertTree(PEERS.sample.expected(self.before), run)


class NamesTest(E2E):
    # "#", "%", "?", "+" and non-ASCII letters in file names must reach the
    # server escaped, or it answers for another (or no) file.
    def test_names_that_need_escaping(self):
        PEERS.set_mirrors(tp.MIRRORS, release=PEERS.sample.ODD)
        shutil.rmtree(self.root)
        for sub in tp.COPY_FOLDERS:  # an empty copy
            os.makedirs(os.path.join(self.root, sub))
        run = self.run_updater("--give_up_after=10", timeout=60)
        self.assertStatus(run, 0)
        want = {"Instructions/" + n: tp.md5_hex(("file %s\n" % n).encode()) for n in tp.ODD_NAMES}
        self.assertTree(want, run)


class RefusalTest(E2E):
    """Runs that must end without touching the copy."""

    def test_servers_unreachable_gives_up(self):
        # The message names what could not be reached; a proxy with how to stop using it.
        refusing = tp.free_port()
        cases = [("proxy refuses connections", refusing, None,
                  "The proxy 127.0.0.1:%d could not be reached (Connection refused).\n"
                  "To stop using a proxy saved by an earlier run, start the updater once with "
                  "--pref:_proxy_host= (nothing after the \"=\").\n" % refusing),
                 ("no server list on the discovery host", None, "drop",
                  "The update server list could not be fetched from update.zephrix.example.\n")]
        for name, port, action, said in cases:
            with self.subTest(name):
                if action == "drop":
                    PEERS.drop_server_list()
                run = self.run_updater("--give_up_after=3", proxy_port=port, timeout=60)
                self.assertStatus(run, 5)
                self.assertEqual(tp.diff(tp.snapshot(self.root), self.before), [], run.report())
                self.assertIn(said, run.err, run.report())
                self.assertIn("Details are in the log: %s\n" % os.path.join(
                    run.folder, "bin", "Zephrix Installer Log.txt"), run.err)
        PEERS.set_mirrors(tp.MIRRORS)

    def test_notice_ends_run(self):
        # Without a window the page is named, not opened, and the run ends with 6.
        for name, version, ins_version in (("updater too old", 820, 20604),
                                           ("server list in a newer format", 821, 20600)):
            with self.subTest(name):
                self.fresh("-%d-%d" % (version, ins_version))
                PEERS.set_mirrors(tp.MIRRORS, ins_version=ins_version, version=version)
                since = PEERS.nginx.log_size()
                run = self.run_updater(timeout=60)
                self.assertStatus(run, 6)
                self.assertEqual(PEERS.nginx.requests(since)[-1]["path"], "/serverlist9.txt")
                self.assertEqual(tp.diff(tp.snapshot(self.root), self.before), [], run.report())
                self.assertIn("Get the newest updater at: http://www.zephrix.example/download/\n",
                              run.err, run.report())
                self.assertFalse(os.path.exists(os.path.join(run.folder, "opened.txt")))

    def test_no_install_folder(self):
        folder = os.path.join(self.dir, "bare")
        p = subprocess.run([program_in(folder), "--headless", "--give_up_after=3"],
                           env=isolated_env(folder), cwd=folder, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 7, dec(p.stdout)[-2000:])


class LanguageTest(E2E):
    """A whole update in each shipped language: every text the run shows has a
    translation (--missing_strings logs none missing) and the file loads cleanly."""

    def test_update_in_each_language(self):
        titles = {"fr": "== Mise à jour terminée ==", "de": "== Update abgeschlossen ==",
                  "ru": "== Обновление завершено =="}
        for lang, finished in titles.items():
            with self.subTest(lang):
                self.fresh("-" + lang)
                run = self.run_updater("--lang=" + lang, "--missing_strings")
                self.assertStatus(run, 0)
                self.assertTree(PEERS.sample.expected(self.before, "keep"), run)
                log = run.log()
                self.assertIn(" ==== CHANGING LANGUAGE TO: ", log)
                untranslated = [l for l in log.splitlines()
                                if l.startswith(("STRING ", "GENITIVE ")) or "ERROR" in l]
                self.assertEqual(untranslated, [], run.report())
                self.assertIn(finished, run.out, run.report())


class BadInputTest(E2E):
    """Archives larger than promised, disks and temporary folders too small,
    option values that cannot be read, a program folder that cannot be
    written, figures of a slow mirror."""

    def test_zip_bomb(self):
        # Every archive of the faulty mirror inflates to 64 MB of zeros; no file
        # may pass 16 MB here. Beside good mirrors the update completes and the
        # bomb's server is held; on its own the run reports a problem.
        limit = 16 << 20
        cases = [("beside good mirrors", tp.MIRRORS + [tp.FAULT_MIRROR], 0),
                 ("on the only mirror", [tp.FAULT_MIRROR], 2)]
        for name, mirrors, status in cases:
            with self.subTest(name):
                self.fresh("-" + name.replace(" ", "-"))
                PEERS.set_mirrors(mirrors)
                PEERS.fault.set_script(["bomb"])
                run = self.run_updater("--give_up_after=20", preexec=file_size_limit(limit),
                                       timeout=120)
                self.assertStatus(run, status)
                self.assertGreater(PEERS.fault.done("bomb"), 0, "the faulty mirror was never asked")
                self.assertIn("Bad copy of ", run.log(), run.report())
                self.assertIn(" from server mirror4/", run.log())
                want = PEERS.sample.expected(self.before)
                if status == 0:
                    self.assertTree(want, run)
                else:
                    self.assertIn("There were problems updating Zephrix.", run.out, run.report())
                    # Each file is as it was or as the release has it: nothing else was written.
                    have = tp.snapshot(self.root)
                    odd = [p for p in have if have[p] not in (self.before.get(p), want.get(p))]
                    self.assertEqual(odd, [], run.report())
                self.assertLess(largest_file(self.root), 2 << 20)
                self.assertNoLeftovers(run)

    def test_no_room(self):
        # Status 4 and the folder that lacks room named, before any archive is
        # fetched; a temporary folder that fills during the download ends the
        # run at once (its archive is asked for once, never again).
        cases = ["temporary folder too small", "install disk too small",
                 "temporary folder fills during the download"]
        for name in cases:
            with self.subTest(name):
                self.fresh("-" + name.replace(" ", "-"))
                PEERS.set_mirrors(tp.MIRRORS)
                since = PEERS.nginx.log_size()
                env, preexec = {}, None
                if name == "temporary folder too small":
                    tmp = self.small_disk(os.path.join(self.dir, "small-tmp"), 1024)
                    env["TMPDIR"] = tmp
                    said = "the folder for temporary files, %s/zephrix-updater-" % tmp
                elif name == "install disk too small":
                    disk = self.small_disk(os.path.join(self.dir, "small-disk"), 1024)
                    self.root = PEERS.sample.install_copy(os.path.join(disk, "Zephrix 9"))
                    said = "\n\nThe disk of %s/ has " % self.root
                else:
                    preexec = file_size_limit(1 << 20)  # the largest archive is 1.5 MB
                    said = "I could not save a downloaded file in the folder for temporary files."
                before = tp.snapshot(self.root)
                run = self.run_updater("--give_up_after=20", env=env, preexec=preexec, timeout=90)
                self.assertStatus(run, 4)
                self.assertIn(said, run.err, run.report())
                fetched = [r["path"] for r in self.archive_requests(since)]
                if preexec:
                    self.assertIn("File too large", run.err)
                    self.assertIn("Folder: %s/zephrix-updater-" % os.path.join(run.folder, "tmp"),
                                  run.err)
                    big = [p for p in fetched if p.endswith("/big%20terrain.png.zip")]
                    self.assertEqual(len(big), 1, "asked again after a local failure\n" + run.report())
                    self.assertIn("there is no room left in", run.out)
                else:
                    self.assertEqual(fetched, [], run.report())
                    self.assertEqual(tp.diff(tp.snapshot(self.root), before), [], run.report())

    def test_refused_before_anything_starts(self):
        # Status 1, a message naming what is wrong, no request, the copy untouched.
        cases = [
            ("missing TMPDIR", [], {"TMPDIR": "/nonexistent-zx/tmp"},
             "I could not make a private folder for the downloads."),
            ("number of seconds", ["--give_up_after=abc"], {},
             'The option --give_up_after cannot take the value "abc"'),
            ("changed-file answer", ["--modified=maybe"], {},
             'The option --modified cannot take the value "maybe": it takes keep or replace.'),
            ("platform in small letters", ["--os=lin"], {}, 'The option --os cannot take the value "lin"'),
            ("clone count", ["--server_clone=two"], {}, 'The option --server_clone cannot take'),
            ("language name", ["--lang=French"], {}, 'The option --lang cannot take the value "French"'),
            ("unknown option beside a bad value", ["--frobnicate", "--give_up_after=5s"], {},
             "Warning: unknown option --frobnicate (ignored).\n"),
        ]
        for name, args, env, said in cases:
            with self.subTest(name):
                since = PEERS.nginx.log_size()
                run = self.run_updater(*args, env=env, timeout=30)
                self.assertStatus(run, 1)
                self.assertIn(said, run.err, run.report())
                self.assertEqual(PEERS.nginx.requests(since), [], "a request was made")
                self.assertEqual(tp.diff(tp.snapshot(self.root), self.before), [], run.report())

    def test_log_when_the_program_folder_cannot_be_written(self):
        # Two runs at once of a program in a read-only folder: each keeps its own
        # log in the state folder and names it.
        bindir = os.path.join(self.dir, "ro-bin")
        os.makedirs(bindir)
        exe = os.path.join(bindir, "zephrix-updater")
        # Room for the program (its size grows with the code and its debugging data).
        if mount_tmpfs(bindir, (os.path.getsize(UPDATER) >> 10) + (4 << 10)):
            self.addCleanup(subprocess.run, ["umount", "-l", bindir], capture_output=True)
            shutil.copy2(UPDATER, exe)
            subprocess.run(["mount", "-o", "remount,ro", bindir], check=True)
        elif os.geteuid() != 0:
            shutil.copy2(UPDATER, exe)
            os.chmod(bindir, 0o555)
            self.addCleanup(os.chmod, bindir, 0o755)
        else:
            self.skipTest("no read-only folder can be made here")
        folder = os.path.join(self.dir, "shared")
        env = isolated_env(folder)
        cmd = [exe, "--headless", "--pref:_proxy_host=127.0.0.1",
               "--pref:_proxy_port_int=%d" % tp.free_port(), "--give_up_after=3"]
        # Each run on a copy of its own: a second run on one copy is refused.
        roots = [self.root, PEERS.sample.install_copy(os.path.join(self.dir, "Zephrix 9 second"))]
        procs = [subprocess.Popen(cmd + [root], env=env, cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE) for root in roots]
        runs = [self.finish(p, folder, 60) for p in procs]
        state = os.path.join(folder, "home", ".local", "state", "zephrix-updater")
        logs = []
        for run in runs:
            self.assertStatus(run, 5)
            m = re.search(r"^Details are in the log: (.*)$", run.err, re.M)
            self.assertTrue(m, run.report())
            logs.append(m.group(1))
            self.assertEqual(os.path.dirname(m.group(1)), state)
            with open(m.group(1)) as f:
                self.assertTrue(f.read().startswith("Installer log.txt for Zephrix Web Updater"))
        self.assertNotEqual(logs[0], logs[1], "two runs wrote one log")
        self.assertEqual(sorted(os.listdir(bindir)), ["zephrix-updater"])

    def test_progress_figures_over_a_slow_mirror(self):
        # One slow mirror that sends no length (nginx passes the archives on
        # chunked): no negative percentage, no "0 seconds" left while it runs.
        PEERS.set_mirrors([tp.FAULT_MIRROR])
        PEERS.fault.set_script(["chunked"])
        run = self.run_updater(timeout=120)
        self.assertStatus(run, 0)
        self.assertTree(PEERS.sample.expected(self.before), run)
        self.assertEqual(PEERS.fault.done("chunked"), 6)
        captions = [l for l in run.out.splitlines() if "% Downloading and installing" in l]
        self.assertGreater(len(captions), 2, run.report())
        self.assertEqual(re.findall(r"-\d+%", run.out), [], run.report())
        self.assertNotIn("About 0 seconds left", run.out, run.report())
        self.assertIn(" left in the install, downloading at ", run.out, run.report())


def run_tests(module, work_name):
    """The command line of every end-to-end file: --updater PATH --work DIR, then
    unittest's own options. work_name: the work folder beside the program by default."""
    global UPDATER, WORK
    args = sys.argv[1:]
    rest = []
    while args:
        a = args.pop(0)
        if a == "--updater":
            UPDATER = os.path.abspath(args.pop(0))
        elif a == "--work":
            WORK = os.path.abspath(args.pop(0))
        else:
            rest.append(a)
    UPDATER = UPDATER or os.path.join(HERE, "..", "..", "build", "zephrix-updater")
    WORK = WORK or os.path.join(os.path.dirname(UPDATER), work_name)
    prog = unittest.main(module=module, argv=[sys.argv[0], "-v"] + rest, exit=False)
    r = prog.result
    if not r.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if r.testsRun and len(r.skipped) == r.testsRun else 0)


def main():
    run_tests(__name__, "e2e")


if __name__ == "__main__":
    main()
