#!/usr/bin/env python3
"""End-to-end runs of the headless updater that must never touch the wrong copy
or a file outside it, never run twice on one copy, and never leave a partial
file behind: against the same loopback servers as test_update.py, whose
fixtures (E2E, the peers, the sample copy) these tests reuse.

    test_copy_safety.py --updater build/zephrix-updater --work build/e2e-copy-safety

Exit status 77 when every test was skipped (CTest shows "Not Run").
"""
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_update as tu  # noqa: E402
from test_update import tp  # noqa: E402

BIG_RELEASE = "9.72"  # the sample's new release plus one large file
BIG_FILE = "Resources/huge terrain.dat"
BIG_SIZE = 768 * 1024 * 1024  # zeros: a small archive that takes a while to unpack
REFUSED_COPY = "A copy of Zephrix 9 is a folder that holds its Airfoils, Instructions, Output and Resources folders."


def setUpModule():
    tu.setUpModule()
    # The large release, published beside the sample's own on the same mirrors.
    sample = tu.PEERS.sample
    src = os.path.join(tu.WORK, "big-src")
    shutil.copytree(os.path.dirname(sample.new_files), src)
    with open(os.path.join(src, tp.TOP, BIG_FILE), "wb") as f:
        f.truncate(BIG_SIZE)  # sparse: nothing is written for it here
    _, _, rules = tp.sample_files()
    tp.make_release(src, sample.tree, BIG_RELEASE,
                    previous=os.path.join(sample.old_tree, tp.PREFIX, sample.OLD, "directory.txt"),
                    rules=rules)
    shutil.rmtree(src)


def tearDownModule():
    tu.tearDownModule()


def zeros_md5(n):
    h, block = hashlib.md5(), bytes(1 << 20)
    for _ in range(n >> 20):
        h.update(block)
    return h.hexdigest()


def work_files(root):
    """Hidden work files (partial files of an unpacking) anywhere in the copy."""
    found = []
    for base, _, names in os.walk(root):
        found += [os.path.join(base, n) for n in names if n.startswith(".") and ".zx-" in n]
    return found


class CopySafety(tu.E2E):
    def run_on(self, target, *args, cwd=None, as_user=None, timeout=60):
        """Runs the program on `target` (the last argument); returns the finished run."""
        self.runs += 1
        folder = os.path.join(self.dir, "run%d" % self.runs)
        env = tu.isolated_env(folder)
        cmd = [tu.program_in(folder), "--headless", "--give_up_after=10",
               "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=%d" % tu.PEERS.port]
        cmd += list(args) + ([target] if target is not None else [])
        if as_user is not None:  # the run's own folders become that user's (not the program)
            for sub in ("", "bin", "home", "data", "tmp", "stand-ins"):
                os.chown(os.path.join(folder, sub), as_user, as_user)
            cmd = ["setpriv", "--reuid=%d" % as_user, "--regid=%d" % as_user, "--clear-groups",
                   "--"] + cmd
        p = subprocess.run(cmd, env=env, cwd=cwd or folder, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=timeout)
        return tu.Run(folder, p.returncode, tu.dec(p.stdout), tu.dec(p.stderr))

    def assertUntouched(self, path, before, run):
        self.assertEqual(tp.diff(tp.snapshot(path), before), [], "the copy changed\n" + run.report())


class WrongCopyTest(CopySafety):
    def test_only_the_named_copy_changes(self):
        # "Zephrix 9 -backup" beside "Zephrix 9": blanks and a word that begins
        # with "-" are part of the name as the shell passed it.
        PEERS = tu.PEERS
        PEERS.set_mirrors(tp.MIRRORS)
        backup = PEERS.sample.install_copy(os.path.join(self.dir, "Zephrix 9 -backup"))
        since = PEERS.nginx.log_size()
        run = self.run_on(backup, timeout=120)
        self.assertStatus(run, 0)
        self.assertUntouched(self.root, self.before, run)
        self.assertEqual(tp.diff(tp.snapshot(backup), PEERS.sample.expected(self.before)), [],
                         "the named copy was not updated\n" + run.report())
        self.assertNotEqual(self.archive_requests(since), [])


class RefusedFolderTest(CopySafety):
    """A folder that is not a copy this user may change: one message, status 7
    (1 for a second folder word), nothing created or changed, no request made."""

    def test_refused_before_any_request(self):
        PEERS = tu.PEERS
        outside = os.path.join(self.dir, "elsewhere")
        os.makedirs(outside)
        cases = [
            # (name, folder given, extra arguments, status, reason in the message)
            ("missing folder", os.path.join(outside, "Zephrix 9"), [], 7, "there is no such folder."),
            ("plain folder", outside, [], 7, "it does not hold an installed copy of Zephrix 9."),
            ("a file", os.path.join(outside, "notes.txt"), [], 7, "it is a file, not a folder."),
            ("inside a copy", os.path.join(self.root, "Resources"), [], 7,
             "it is a folder inside the copy %s/; name that folder" % self.root),
            ("read-only copy", self.root, [], 7, "you may not change the files in this folder"),
            ("two folder words", self.root, ["replace"], 1,
             'The command line names more than one folder: "replace", "%s".' % self.root),
            # A value after a blank instead of "=": the option is refused, and
            # "replace" never becomes a folder.
            ("option value after a blank", self.root, ["--modified", "replace"], 1,
             'The option --modified cannot take the value ""'),
        ]
        for name, target, extra, status, reason in cases:
            with self.subTest(name):
                with open(os.path.join(outside, "notes.txt"), "w") as f:
                    f.write("not a copy\n")
                before_outside = tp.snapshot(outside)
                as_user = None
                if name == "read-only copy":
                    if os.geteuid() == 0:
                        if not shutil.which("setpriv"):
                            self.skipTest("setpriv is needed to run as another user")
                        as_user = 65534  # nobody: the copy belongs to root
                    else:
                        os.chmod(self.root, 0o555)
                since = PEERS.nginx.log_size()
                try:
                    run = self.run_on(target, *extra, cwd=self.dir, as_user=as_user)
                finally:
                    os.chmod(self.root, 0o755)
                self.assertStatus(run, status)
                self.assertIn(reason, run.err, run.report())
                if status == 7:
                    self.assertIn('I cannot update "%s": ' % target, run.err, run.report())
                    self.assertIn(REFUSED_COPY + " Nothing was changed.\n", run.err, run.report())
                self.assertEqual(PEERS.nginx.requests(since), [], "a request was made\n" + run.report())
                self.assertFalse(os.path.exists(os.path.join(outside, "Zephrix 9")), run.report())
                self.assertFalse(os.path.exists(os.path.join(self.dir, "replace")), run.report())
                self.assertEqual(tp.diff(tp.snapshot(outside), before_outside), [], run.report())
                self.assertUntouched(self.root, self.before, run)
                self.assertNoLeftovers(run)


class OneRunPerCopyTest(CopySafety):
    def test_second_run_on_the_copy_is_refused(self):
        PEERS = tu.PEERS
        PEERS.set_mirrors(tp.SLOW_MIRRORS)
        since = PEERS.nginx.log_size()
        first, folder = self.start()
        deadline = time.monotonic() + 60
        while not self.archive_requests(since) and first.poll() is None:
            self.assertLess(time.monotonic(), deadline, "no downloads began")
            time.sleep(0.05)
        # The same copy named another way (through a link) is the same copy.
        link = os.path.join(self.dir, "link to the copy")
        os.symlink(self.root, link)
        for target in (self.root, link):
            with self.subTest(target):
                second = self.run_on(target)
                self.assertStatus(second, 9)
                self.assertIn("An update of %s/ is already running." % target, second.err,
                              second.report())
        self.assertIsNone(first.poll(), "the first run ended before the second was refused")
        run = self.finish(first, folder, 150)
        self.assertStatus(run, 0)
        self.assertTree(PEERS.sample.expected(self.before), run)
        self.assertEqual(work_files(self.root), [])
        # The lock goes with its run: the next run goes ahead.
        self.assertStatus(self.run_on(self.root), 0)


class LinkTest(CopySafety):
    """Links in the copy to files and folders elsewhere: nothing outside the
    copy is written, deleted or changed in mode."""

    def test_nothing_outside_the_copy_changes(self):
        PEERS = tu.PEERS
        PEERS.set_mirrors(tp.MIRRORS)
        outside = os.path.join(self.dir, "outside")
        os.makedirs(outside)
        # A file the release changes, linked to a read-only file outside (with
        # the older release's bytes, so the update replaces it).
        changed = "Airfoils/NACA 2412.afl"
        shutil.move(os.path.join(self.root, changed), os.path.join(outside, "NACA 2412.afl"))
        os.chmod(os.path.join(outside, "NACA 2412.afl"), 0o444)
        os.symlink(os.path.join(outside, "NACA 2412.afl"), os.path.join(self.root, changed))
        # A folder whose only file the release drops, linked to a folder outside.
        shutil.move(os.path.join(self.root, "Airfoils", "legacy"), os.path.join(outside, "legacy"))
        os.symlink(os.path.join(outside, "legacy"), os.path.join(self.root, "Airfoils", "legacy"))
        before_outside = tp.snapshot(outside)
        run = self.run_on(self.root, timeout=120)
        self.assertStatus(run, 0)
        self.assertEqual(tp.diff(tp.snapshot(outside), before_outside), [],
                         "a file outside the copy changed\n" + run.report())
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(outside, "NACA 2412.afl")).st_mode), 0o444)
        self.assertFalse(os.path.islink(os.path.join(self.root, changed)))
        _, new, _ = tp.sample_files()
        with open(os.path.join(self.root, changed), "rb") as f:
            self.assertEqual(f.read(), new[changed])
        self.assertTrue(os.path.islink(os.path.join(self.root, "Airfoils", "legacy")))

    def test_a_linked_folder_is_not_written_through(self):
        # The release changes a file in a folder that links elsewhere: the
        # installation does not start, and the folder outside keeps its files.
        PEERS = tu.PEERS
        PEERS.set_mirrors(tp.MIRRORS)
        outside = os.path.join(self.dir, "outside data")
        shutil.move(os.path.join(self.root, "Resources", "default data"), outside)
        os.symlink(outside, os.path.join(self.root, "Resources", "default data"))
        before_outside = tp.snapshot(outside)
        run = self.run_on(self.root, timeout=120)
        self.assertStatus(run, 2)
        self.assertIn("This folder leads out of the copy through a symbolic link", run.err,
                      run.report())
        self.assertEqual(tp.diff(tp.snapshot(outside), before_outside), [],
                         "written through the link\n" + run.report())


class StopWhileUnpackingTest(CopySafety):
    """Ctrl-C or a kill while a worker unpacks a large file, then a rerun."""

    def test_no_partial_file_stays(self):
        PEERS = tu.PEERS
        want_big = zeros_md5(BIG_SIZE)
        big_folder, big_name = os.path.split(BIG_FILE)
        for sig in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal.Signals(sig).name):
                self.fresh("-" + signal.Signals(sig).name)
                PEERS.set_mirrors(tp.MIRRORS, release=BIG_RELEASE)
                proc, folder = self.start("--give_up_after=30")
                where = os.path.join(self.root, big_folder)
                deadline = time.monotonic() + 120
                while proc.poll() is None:
                    self.assertLess(time.monotonic(), deadline, "the large file was never unpacked")
                    if any(n.startswith(".") and big_name in n for n in os.listdir(where)):
                        break
                    time.sleep(0.005)
                proc.send_signal(sig)
                run = self.finish(proc, folder, 60)
                self.assertStatus(run, 3 if sig == signal.SIGINT else -signal.SIGKILL)
                self.assertFalse(os.path.exists(os.path.join(self.root, BIG_FILE)),
                                 "the run was not stopped while unpacking\n" + run.report())
                if sig == signal.SIGINT:
                    self.assertEqual(work_files(self.root), [], run.report())
                    self.assertNoLeftovers(run)
                else:  # a killed run cannot clean up: the next run does
                    self.assertNotEqual(work_files(self.root), [], run.report())
                again = self.run_on(self.root, timeout=180)
                self.assertStatus(again, 0)
                want = PEERS.sample.expected(self.before)
                want[BIG_FILE] = want_big
                self.assertTree(want, again)
                shutil.rmtree(self.root)  # the large file is not kept in the build folder


def main():
    tu.run_tests(__name__, "e2e-copy-safety")


if __name__ == "__main__":
    main()
