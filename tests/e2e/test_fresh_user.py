#!/usr/bin/env python3
"""End-to-end runs of the headless updater as a new user meets it, against the
servers of tools/testpeers.py (the helpers of test_update.py are reused):

  - an account whose per-user data folder does not exist yet;
  - the copy named on the command line is remembered, and so is a changed file
    the user kept: the next run, without a path, finds the copy up to date;
  - a run killed with SIGKILL, then a run stopped with two quick Ctrl-C, then a
    full run: nothing left in the temporary folder, and the copy ends as an
    uninterrupted update leaves it (the dropped files' folders gone).

Runs of one test share their HOME and TMPDIR, as runs of one user do.

    test_fresh_user.py --updater build/zephrix-updater --work build/e2e-fresh-user

Exit status 77 when every test was skipped.
"""
import os
import pty
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import test_update as tu  # noqa: E402
import testpeers as tp  # noqa: E402

SAVE_ALERT = "I could not save the file!"
PREFS = "Zephrix Installer.prf"
REGISTRATION = "zephrix_install.txt"
KEEPING = "Keeping your changed file: "
QUESTIONS = ("I am about to install:", "I am about to DELETE:")


def setUpModule():
    if os.path.isdir(tu.WORK):
        shutil.rmtree(tu.WORK)
    os.makedirs(tu.WORK)
    tu.PEERS = tu.Peers(tu.WORK)


def tearDownModule():
    if tu.PEERS:
        tu.PEERS.close()


def folders(root):
    """Relative paths of every folder below root."""
    out = set()
    for base, dirs, _ in os.walk(root):
        for d in dirs:
            out.add(os.path.relpath(os.path.join(base, d), root).replace(os.sep, "/"))
    return out


class User(tu.E2E):
    """Runs of one user: one HOME (empty at first), one TMPDIR."""

    def fresh(self, case=""):
        super().fresh(case)
        self.home = os.path.join(self.dir, "home")
        self.tmp = os.path.join(self.dir, "tmp")
        for d in (self.home, self.tmp):
            os.makedirs(d, exist_ok=True)
        self.data = None  # XDG_DATA_HOME, None: unset

    def data_folder(self):
        return self.data or os.path.join(self.home, ".local", "share")

    def launch(self, *args, path=True, mirrors=None, answers=None):
        """Starts a run; answers: text typed on a terminal as standard input."""
        if mirrors:
            tu.PEERS.set_mirrors(mirrors)
        self.runs += 1
        folder = os.path.join(self.dir, "run%d" % self.runs)
        env = tu.isolated_env(folder)
        env.update(TMPDIR=self.tmp)
        for name, value in (("HOME", self.home), ("XDG_DATA_HOME", self.data)):
            env.pop(name, None)
            if value:
                env[name] = value
        cmd = [tu.program_in(folder), "--headless", "--pref:_proxy_host=127.0.0.1",
               "--pref:_proxy_port_int=%d" % tu.PEERS.port] + list(args)
        if path:
            cmd.append(self.root)
        stdin, master = subprocess.DEVNULL, None
        if answers is not None:
            master, slave = pty.openpty()
            os.write(master, answers.encode())
            stdin = slave
        proc = subprocess.Popen(cmd, env=env, cwd=folder, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        if master is not None:
            os.close(slave)
            self.addCleanup(os.close, master)
        return proc, folder

    def go(self, *args, timeout=150, **kw):
        proc, folder = self.launch(*args, **kw)
        return self.finish(proc, folder, timeout)

    def assertNoSaveAlert(self, run):
        self.assertNotIn(SAVE_ALERT, run.err, run.report())
        self.assertNotIn(SAVE_ALERT, run.log(), run.report())

    def assertTmpEmpty(self, run):
        self.assertEqual(os.listdir(self.tmp), [], "temporary files left\n" + run.report())


class FreshUserTest(User):
    def test_first_run_saves_preferences_and_registration(self):
        # A HOME without .local/share, and an XDG_DATA_HOME that names a
        # folder two levels below a missing one.
        for name, data in (("no .local/share", None), ("missing XDG_DATA_HOME", "xdg/data/here")):
            with self.subTest(name):
                self.fresh("-" + name.split()[0])
                if data:
                    self.data = os.path.join(self.home, data)
                run = self.go(mirrors=tp.MIRRORS)
                self.assertStatus(run, 0)
                self.assertNoSaveAlert(run)
                folder = self.data_folder()
                with open(os.path.join(folder, PREFS), "rb") as f:
                    self.assertIn(b"_proxy_port_int %d\n" % tu.PEERS.port, f.read())
                with open(os.path.join(folder, REGISTRATION)) as f:
                    self.assertEqual(f.read(), self.root + "/\n", run.report())
                # Registered once, however often it is named.
                again = self.go()
                self.assertStatus(again, 0)
                with open(os.path.join(folder, REGISTRATION)) as f:
                    self.assertEqual(f.read(), self.root + "/\n", again.report())

    def test_no_per_user_folder_at_all(self):
        # Neither HOME nor XDG_DATA_HOME: nothing is saved, and nothing lands
        # beside the program instead; the update itself works.
        self.home = None
        run = self.go(mirrors=tp.MIRRORS)
        self.assertStatus(run, 0)
        self.assertNoSaveAlert(run)
        self.assertEqual(sorted(os.listdir(os.path.join(run.folder, "bin"))),
                         ["Zephrix Installer Log.txt", "zephrix-updater"], run.report())


class KeptChangeTest(User):
    """The user's changes are kept on the first run; later runs remember it."""

    def test_kept_change_then_runs_without_a_path(self):
        readme = os.path.join(self.root, tp.USER_CHANGED)
        notes = os.path.join(self.root, tp.USER_CHANGED_GONE)
        first = self.go(mirrors=tp.MIRRORS)
        self.assertStatus(first, 0)
        self.assertTree(tu.PEERS.sample.expected(self.before), first)
        for p in (readme, notes):
            self.assertIn(KEEPING + p + "\n", first.out, first.report())

        # No path: the registered copy. Nothing fetched, nothing asked, still named.
        since = tu.PEERS.nginx.log_size()
        snap = tp.snapshot(self.root)
        second = self.go(path=False, answers="1\n1\n")
        self.assertStatus(second, 0)
        self.assertIn(tu.UP_TO_DATE, second.out, second.report())
        self.assertIn("(%s/)" % self.root, second.out, second.report())
        self.assertEqual(self.archive_requests(since), [], "archives fetched\n" + second.report())
        for q in QUESTIONS:
            self.assertNotIn(q, second.out, second.report())
        for p in (readme, notes):
            self.assertEqual(second.out.count(KEEPING + p + "\n"), 1, second.report())
        self.assertEqual(tp.diff(tp.snapshot(self.root), snap), [], second.report())

        # Then: an edit of the kept file, or replacing changed files on purpose.
        saved_copy = os.path.join(self.dir, "copy-after-second")
        saved_home = os.path.join(self.dir, "home-after-second")
        shutil.copytree(self.root, saved_copy, symlinks=True)
        shutil.copytree(self.home, saved_home, symlinks=True)
        release = tu.PEERS.sample.expected(self.before, "replace")
        edited = b"edited again\n"
        cases = [
            # name, edit the kept file, options, terminal answers, asked, Readme afterwards
            ("edited, asked on a terminal", True, [], "2\n", True, edited),
            ("edited, no terminal", True, [], None, False, edited),
            ("edited, replaced", True, ["--modified=replace"], None, False, None),
            ("unchanged, replaced", False, ["--modified=replace"], None, False, None),
        ]
        for name, edit, options, answers, asked, readme_after in cases:
            with self.subTest(name):
                for saved, live in ((saved_copy, self.root), (saved_home, self.home)):
                    shutil.rmtree(live)
                    shutil.copytree(saved, live, symlinks=True)
                if edit:
                    with open(readme, "wb") as f:
                        f.write(edited)
                run = self.go(*options, path=False, answers=answers)
                self.assertStatus(run, 0)
                # The engine's question came back (logged before it is asked or answered).
                self.assertIn("File: " + readme + "  sig_want=", run.log(), run.report())
                self.assertEqual(run.out.count(QUESTIONS[0]), 1 if asked else 0, run.report())
                self.assertNotIn(QUESTIONS[1], run.out, run.report())
                self.assertNotIn(tu.UP_TO_DATE, run.out, run.report())
                if readme_after is None:
                    self.assertTree(release, run)
                else:
                    with open(readme, "rb") as f:
                        self.assertEqual(f.read(), readme_after, run.report())
                    if not asked:
                        self.assertIn(KEEPING + readme + "\n", run.out, run.report())


class InterruptTest(User):
    """Killed, then stopped with two quick Ctrl-C, then run to the end."""

    def test_kill_then_double_ctrl_c_then_full_run(self):
        legacy = os.path.join(self.root, os.path.dirname(tp.DROPPED))
        want = tu.PEERS.sample.expected(self.before)

        # The reference: the same update, uninterrupted, on a copy of its own.
        ref_root = tu.PEERS.sample.install_copy(os.path.join(self.dir, "reference", "Zephrix 9"))
        tu.PEERS.set_mirrors(tp.MIRRORS)
        keep_root, self.root = self.root, ref_root
        ref_run = self.run_updater(timeout=120)  # a user of its own
        self.root = keep_root
        self.assertStatus(ref_run, 0)
        self.assertFalse(os.path.exists(os.path.join(ref_root, os.path.dirname(tp.DROPPED))))

        # 1: killed in the middle of the downloads, after the dropped file went.
        since = tu.PEERS.nginx.log_size()
        proc, folder = self.launch(mirrors=tp.SLOW_MIRRORS)
        deadline = time.monotonic() + 60
        while (os.path.exists(os.path.join(self.root, tp.DROPPED))
               or len(self.archive_requests(since)) < 2) and proc.poll() is None:
            self.assertLess(time.monotonic(), deadline, "no downloads began")
            time.sleep(0.02)
        proc.send_signal(signal.SIGKILL)
        killed = self.finish(proc, folder, 30)
        self.assertStatus(killed, -signal.SIGKILL)
        self.assertTrue(os.path.isdir(legacy), "the dropped file's folder went before the kill")
        self.assertEqual(len(os.listdir(self.tmp)), 1, "the killed run left no folder")

        # 2: stopped by two quick Ctrl-C while downloading. nginx logs the killed
        # run's requests once it notices their connections closed: wait for its
        # log to settle, or they pass for this run's and Ctrl-C comes too early.
        since, quiet = tu.PEERS.nginx.log_size(), time.monotonic()
        deadline = time.monotonic() + 15
        while time.monotonic() - quiet < 1.5 and time.monotonic() < deadline:
            time.sleep(0.1)
            if tu.PEERS.nginx.log_size() != since:
                since, quiet = tu.PEERS.nginx.log_size(), time.monotonic()
        proc, folder = self.launch()
        deadline = time.monotonic() + 60
        while not self.archive_requests(since) and proc.poll() is None:
            self.assertLess(time.monotonic(), deadline, "no downloads began")
            time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        time.sleep(0.005)
        proc.send_signal(signal.SIGINT)
        stopped = self.finish(proc, folder, 60)
        self.assertStatus(stopped, 3)
        self.assertNotEqual(tp.diff(tp.snapshot(self.root), want), [],
                            "the run was not stopped in the middle")
        self.assertTmpEmpty(stopped)
        self.assertFalse(os.path.exists(legacy), "the emptied folder stayed\n" + stopped.report())

        # 3: the full run.
        done = self.go(mirrors=tp.MIRRORS)
        self.assertStatus(done, 0)
        self.assertTree(want, done)
        self.assertEqual(folders(self.root), folders(ref_root), done.report())
        self.assertTmpEmpty(done)


def main():
    tu.run_tests(__name__, "e2e-fresh-user")


if __name__ == "__main__":
    main()
