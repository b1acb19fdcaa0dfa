#!/usr/bin/env python3
"""Window benchmark: the updater's window against a small Dear ImGui page on
SDL2 + OpenGL 2 (imgui_peer), each on a private X server with Mesa's software
renderer. Never a timed test: it prints figures side by side.

    run.py --updater build/zephrix-updater --peer build/bench/gui/imgui_peer
           [--runs 5] [--idle 10] [--passes 600]

Figures (medians over the runs):
  start to first frame  from the moment the process is started to the first
                        presented frame (both write the monotonic clock then)
  peak RSS              VmHWM after the idle period
  idle CPU              CPU seconds used per second while the window sits idle
  pass time             work of one main-loop pass after its event wait
                        (median and 99th percentile over --passes passes);
                        the updater does not draw a frame the window shows
                        already, so its idle passes draw nothing
  pass time, drawn      the same with every frame drawn (the updater's
                        --draw_every_pass; the peer always draws)
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "window"))
import xvfb_run  # noqa: E402

FIRST = re.compile(r"First frame presented \(monotonic clock ([\d.]+) s\)")
PASS = re.compile(r"Pass time over \d+ passes: median ([\d.]+) ms, 99th percentile ([\d.]+) ms")
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1))


class Program:
    """One benchmarked program: how to start it and where it reports."""

    def __init__(self, name, command, report, draw_every=()):
        self.name, self.command, self.report = name, command, report
        self.draw_every = list(draw_every)  # options that draw every frame


def wait_for(pattern, read, proc, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        m = pattern.search(read())
        if m:
            return m
        if proc.poll() is not None:
            raise RuntimeError("ended early with status %s" % proc.returncode)
        time.sleep(0.01)
    raise RuntimeError("no %r" % pattern.pattern)


def one_run(prog, display, work, idle, passes):
    env = dict(os.environ, DISPLAY=display, HOME=work, XDG_DATA_HOME=work, TMPDIR=work)
    out_path = os.path.join(work, prog.name + ".out")
    figures = {}
    for stale in (out_path, prog.report(work)):  # a report of the run before
        if os.path.exists(stale):
            os.remove(stale)
    with open(out_path, "w") as out:
        t0 = time.monotonic()
        p = subprocess.Popen(prog.command, cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
        read = lambda: open(prog.report(work)).read() if os.path.exists(prog.report(work)) else ""  # noqa
        try:
            m = wait_for(FIRST, read, p)
            figures["first"] = float(m.group(1)) - t0
            time.sleep(2)  # start-up settles
            c0, w0 = cpu_seconds(p.pid), time.monotonic()
            time.sleep(idle)
            figures["cpu"] = (cpu_seconds(p.pid) - c0) / (time.monotonic() - w0)
            figures["rss"] = peak_rss_kb(p.pid)
        finally:
            p.terminate()
            p.wait()
    # The pass figures come from runs that count their passes and end.
    for key, extra in (("pass", []), ("drawn", prog.draw_every)):
        if key == "drawn" and not extra:  # draws every frame anyway
            figures["drawn50"], figures["drawn99"] = figures["pass50"], figures["pass99"]
            continue
        for stale in (out_path, prog.report(work)):
            if os.path.exists(stale):
                os.remove(stale)
        with open(out_path, "w") as out:
            p = subprocess.Popen(prog.command + extra + ["--pass_stats=%d" % passes], cwd=work,
                                 env=env, stdout=out, stderr=subprocess.STDOUT)
            try:
                p.wait(timeout=passes * 0.1 + 60)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            m = PASS.search(read())
            figures[key + "50"], figures[key + "99"] = float(m.group(1)), float(m.group(2))
    return figures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--updater", required=True)
    ap.add_argument("--peer", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=10)
    ap.add_argument("--passes", type=int, default=600)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="zx-gui-bench-")
    shutil.copy(args.updater, work)
    progs = [
        Program("updater", [os.path.join(work, os.path.basename(args.updater))],
                lambda w: os.path.join(w, "Zephrix Installer Log.txt"), ["--draw_every_pass"]),
        Program("imgui", [os.path.abspath(args.peer), os.path.abspath(os.path.join(ROOT, "resources"))],
                lambda w: os.path.join(w, "imgui.out")),
    ]
    xvfb, display = xvfb_run.start_xvfb("1280x1024x24")
    results = {p.name: [] for p in progs}
    try:
        for _ in range(args.runs):
            for p in progs:  # in turn, so a drifting machine touches both alike
                results[p.name].append(one_run(p, display, work, args.idle, args.passes))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    rows = [("start to first frame (s)", "first", "%.3f"), ("peak RSS (MB)", "rss", "%.1f"),
            ("idle CPU (s per s)", "cpu", "%.4f"), ("pass time, median (ms)", "pass50", "%.3f"),
            ("pass time, 99th pct (ms)", "pass99", "%.3f"),
            ("pass drawn, median (ms)", "drawn50", "%.3f"),
            ("pass drawn, 99th pct (ms)", "drawn99", "%.3f")]
    print("Window benchmark: Xvfb 1280x1024, Mesa llvmpipe; medians of %d runs, idle %gs, %d passes"
          % (args.runs, args.idle, args.passes))
    print("%-26s %12s %12s %8s" % ("figure", "updater", "imgui peer", "ratio"))
    for label, key, fmt in rows:
        a, b = med("updater", key), med("imgui", key)
        if key == "rss":
            a, b = a / 1024, b / 1024
        print("%-26s %12s %12s %8s" % (label, fmt % a, fmt % b, "%.2f" % (a / b) if b else "-"))


if __name__ == "__main__":
    main()
