#!/usr/bin/env python3
"""End-to-end runs of the updater's check of a copy (--verify, --verify=json)
against the same loopback servers and sample copy as test_update.py: the
report and its status, and that the check fetches no file and writes nothing
into the copy, the list of known copies or the preferences.

    test_verify.py --updater build/zephrix-updater --work build/e2e-verify

Exit status 77 when every test was skipped (CTest shows "Not Run").
"""
import fcntl
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_update as tu  # noqa: E402
from test_update import tp  # noqa: E402

# What the sample copy (the older release, changed by its user) holds against
# the newer release, on Linux: {path: (state, changed by the user)}.
DIFFERS = {
    "Resources/shaders/gl/v2/terrain.glsl": ("missing", False),
    "Resources/fonts/Sans Bold.ttf": ("missing", False),
    "Resources/textures/big terrain.png": ("missing", False),
    "Airfoils/NACA 2412.afl": ("outdated", False),
    "Resources/default data/earth nav.dat": ("outdated", False),
    "Zephrix": ("outdated", False),
    tp.USER_CHANGED: ("changed", True),
    tp.DROPPED: ("dropped", False),
    tp.USER_CHANGED_GONE: ("dropped", True),
}
LABELS = {"missing": "missing", "outdated": "outdated", "changed": "changed by you",
          "dropped": "dropped by the release"}
CHECKED = 13  # the newer release's files for Linux, dropped ones included
SUMMARY_DIFFERS = (" differs from release 9.70: missing 3, outdated 3, changed by you 1, dropped "
                   "by the release 2 (files checked: %d)." % CHECKED)
SUMMARY_MATCHES = " matches release 9.70 (files checked: %d)." % CHECKED
NO_DISPLAY_NOTE = "There is no display for the window"


def setUpModule():
    tu.setUpModule()


def tearDownModule():
    tu.tearDownModule()


class Verify(tu.E2E):
    def run_on(self, target, *args, headless=True, env=None, port=None, timeout=120):
        """Runs the program on `target`; returns the finished run."""
        self.runs += 1
        folder = os.path.join(self.dir, "run%d" % self.runs)
        run_env = tu.isolated_env(folder)
        run_env.update(env or {})
        cmd = [tu.program_in(folder)] + (["--headless"] if headless else [])
        cmd += ["--give_up_after=10", "--pref:_proxy_host=127.0.0.1",
                "--pref:_proxy_port_int=%d" % (port or tu.PEERS.port)] + list(args) + [target]
        p = subprocess.run(cmd, env=run_env, cwd=folder, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=timeout)
        return tu.Run(folder, p.returncode, tu.dec(p.stdout), tu.dec(p.stderr))

    def assertNothingWritten(self, run, stats_before, since):
        """The copy as it was, byte for byte and time for time; no file fetched;
        no list of copies, kept files or preferences saved; no temporary file left."""
        self.assertEqual(tp.diff(tp.snapshot(self.root), self.before), [],
                         "the copy changed\n" + run.report())
        self.assertEqual(tp.stat_snapshot(self.root), stats_before, "the copy changed\n" + run.report())
        self.assertEqual(self.archive_requests(since), [], "an archive was fetched\n" + run.report())
        self.assertEqual(os.listdir(os.path.join(run.folder, "data")), [],
                         "the per-user data folder was written\n" + run.report())
        self.assertNoLeftovers(run)


class ReportTest(Verify):
    def test_a_copy_that_differs(self):
        stats = tp.stat_snapshot(self.root)
        since = tu.PEERS.nginx.log_size()
        # The text form without --headless and with a display named: a check
        # never opens a window (nor tries to, which would say so without one).
        run = self.run_on(self.root, "--verify", headless=False, env={"DISPLAY": ":97"})
        self.assertStatus(run, 10)
        self.assertNotIn(NO_DISPLAY_NOTE, run.err, run.report())
        lines = run.out.splitlines()
        self.assertEqual(lines[-1], self.root + "/" + SUMMARY_DIFFERS, run.report())
        listed = {}
        for line in lines[:-1]:
            label, path = line.split("  ", 1)
            listed[path.strip().replace("  (changed by you)", "")] = label.strip()
        self.assertEqual(listed, {p: LABELS[s] for p, (s, _) in DIFFERS.items()}, run.report())
        self.assertNothingWritten(run, stats, since)

        run = self.run_on(self.root, "--verify=json")
        self.assertStatus(run, 10)
        objects = [json.loads(line) for line in run.out.splitlines()]  # nothing else on stdout
        self.assertIn(SUMMARY_DIFFERS, run.err, run.report())
        files, summary = objects[:-1], objects[-1]
        self.assertEqual({o["type"] for o in files}, {"file"})
        self.assertEqual({o["path"]: (o["state"], o["user_changed"]) for o in files}, DIFFERS)
        _, new, _ = tp.sample_files()
        for o in files:
            with self.subTest(o["path"]):
                local = os.path.join(self.root, o["path"])
                present = o["state"] != "missing"
                self.assertEqual(o["local_md5"], self.before.get(o["path"]))
                self.assertEqual(o["size"], os.path.getsize(local) if present else None)
                want = tp.md5_hex(new[o["path"]]) if o["state"] != "dropped" else None
                self.assertEqual(o["release_md5"], want)
                self.assertFalse(o["kept"])
        self.assertEqual(summary, {"type": "summary", "copy": self.root + "/", "release": "9.70",
                                   "checked": CHECKED, "missing": 3, "outdated": 3, "changed": 1,
                                   "dropped": 2, "matches": False})
        self.assertNothingWritten(run, stats, since)

    def test_a_copy_that_matches(self):
        self.assertStatus(self.run_updater("--modified=replace"), 0)
        self.before = tp.snapshot(self.root)
        stats = tp.stat_snapshot(self.root)
        since = tu.PEERS.nginx.log_size()
        run = self.run_on(self.root, "--verify")
        self.assertStatus(run, 0)
        self.assertEqual(run.out, self.root + "/" + SUMMARY_MATCHES + "\n", run.report())
        run = self.run_on(self.root, "--verify=json")
        self.assertStatus(run, 0)
        self.assertEqual([json.loads(line)["matches"] for line in run.out.splitlines()], [True])
        self.assertNothingWritten(run, stats, since)


class ReadOnlyTest(Verify):
    def test_a_copy_this_user_may_only_read(self):
        # An update refuses such a copy (status 7); a check reads it.
        folder = os.path.join(self.dir, "run%d" % (self.runs + 1))
        env = tu.isolated_env(folder)
        cmd = [tu.program_in(folder), "--verify=json", "--pref:_proxy_host=127.0.0.1",
               "--pref:_proxy_port_int=%d" % tu.PEERS.port, self.root]
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("setpriv is needed to run as another user")
            for base, dirs, _ in os.walk(folder):  # the run's own folders become nobody's
                for d in [base] + [os.path.join(base, d) for d in dirs]:
                    os.chown(d, 65534, 65534)
            cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"] + cmd
        else:
            os.chmod(self.root, 0o555)
            self.addCleanup(os.chmod, self.root, 0o755)
        p = subprocess.run(cmd, env=env, cwd=folder, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=120)
        run = tu.Run(folder, p.returncode, tu.dec(p.stdout), tu.dec(p.stderr))
        self.assertStatus(run, 10)
        files = [json.loads(line) for line in run.out.splitlines()][:-1]
        self.assertEqual({o["path"]: (o["state"], o["user_changed"]) for o in files}, DIFFERS)


class StatusTest(Verify):
    """A check that cannot report ends with the status of the update's failure,
    and a check and an update never work on one copy at once."""

    def test_failures(self):
        def hold(how):
            fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
            fcntl.flock(fd, how | fcntl.LOCK_NB)
            return fd

        cases = [
            # (name, folder, arguments, lock another run holds, proxy port, status, words said)
            ("value", self.root, ["--verify=xml"], None, None, 1,
             'The option --verify cannot take the value "xml": it takes no value, or json.'),
            ("no such folder", self.root + " 2", ["--verify"], None, None, 7,
             'I cannot check "%s 2": there is no such folder.' % self.root),
            ("servers unreachable", self.root, ["--verify=json", "--give_up_after=2"], None,
             tp.free_port(), 5, "could not be reached"),
            ("an update runs", self.root, ["--verify"], fcntl.LOCK_EX, None, 9,
             "An update of %s/ is running, so its files are changing." % self.root),
            ("a check runs: the update waits", self.root, [], fcntl.LOCK_SH, None, 9,
             "A check of %s/ (--verify) is running." % self.root),
        ]
        stats = tp.stat_snapshot(self.root)
        for name, target, args, lock, port, status, said in cases:
            with self.subTest(name):
                since = tu.PEERS.nginx.log_size()
                fd = hold(lock) if lock is not None else None
                try:
                    run = self.run_on(target, *args, port=port)
                finally:
                    if fd is not None:
                        os.close(fd)
                self.assertStatus(run, status)
                self.assertIn(said, run.err, run.report())
                self.assertEqual(run.out, "", run.report())
                if status != 5:
                    self.assertEqual(tu.PEERS.nginx.requests(since), [],
                                     "a request was made\n" + run.report())
                self.assertNothingWritten(run, stats, since)


def main():
    tu.run_tests(__name__, "e2e-verify")


if __name__ == "__main__":
    main()
