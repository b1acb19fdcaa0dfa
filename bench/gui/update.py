#!/usr/bin/env python3
"""Update benchmark: the same update of the sample copy from loopback mirrors
(nginx, tools/testpeers.py), in the terminal (--headless) and in the window
(on a private X server with Mesa's software renderer, clicked through with
xdotool). Never a timed test: it prints figures side by side.

    update.py --updater build/zephrix-updater [--runs 5]

Figures (medians over the runs):
  installation time     from the start of the downloads to the last file in
                        place ("The installation took ... s." in the log), so
                        that the clicks and the questions do not count
  Install page passes   the window's pass time while the update runs (median
                        and 99th percentile of the work of each pass)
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
sys.path.insert(0, os.path.join(ROOT, "tools"))
import testpeers as tp  # noqa: E402
import xvfb_run  # noqa: E402

LOG = "Zephrix Installer Log.txt"
TOOK = re.compile(r"The installation took ([\d.]+) s in (\d+) passes\.")
PAGE = re.compile(r"Install page: (\d+) passes in [\d.]+ s, pass time median ([\d.]+) ms, "
                  r"99th percentile ([\d.]+) ms\.")
# Window places (pixels from the top-left corner): Continue, and the
# changed-file question's "KEEP THE OLD FILE".
NEXT = (719, 577)
KEEP = (96, 572)


def run_dir(work, name, sample):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    for sub in ("bin", "home", "data", "tmp"):
        os.makedirs(os.path.join(folder, sub))
    shutil.copy(UPDATER, os.path.join(folder, "bin"))
    copy = sample.install_copy(os.path.join(folder, "Zephrix 9"))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "http_proxy")}
    env.update(HOME=os.path.join(folder, "home"), XDG_DATA_HOME=os.path.join(folder, "data"),
               TMPDIR=os.path.join(folder, "tmp"), LANG="en_US.UTF-8")
    return folder, copy, env


def read_log(folder):
    try:
        with open(os.path.join(folder, "bin", LOG), errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def headless(work, sample, port, i):
    folder, copy, env = run_dir(work, "headless%d" % i, sample)
    subprocess.run([os.path.join(folder, "bin", os.path.basename(UPDATER)), "--headless",
                    "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=%d" % port, copy],
                   env=env, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300, check=True)
    m = TOOK.search(read_log(folder))
    return {"took": float(m.group(1)), "passes": int(m.group(2))}


def window(work, sample, port, display, i):
    folder, copy, env = run_dir(work, "window%d" % i, sample)
    env["DISPLAY"] = display
    p = subprocess.Popen([os.path.join(folder, "bin", os.path.basename(UPDATER)),
                          "--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=%d" % port, copy],
                         env=env, cwd=folder, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait(text, count=1):
        deadline = time.time() + 120
        while read_log(folder).count(text) < count:
            if p.poll() is not None or time.time() > deadline:
                raise RuntimeError("no %r in %s" % (text, folder))
            time.sleep(0.02)
        time.sleep(0.2)

    def click(place):
        wid = subprocess.run(["xdotool", "search", "--name", "^Zephroot$"], env=env,
                             stdout=subprocess.PIPE).stdout.split()[0]
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(place[0]), str(place[1]),
                        "click", "1"], env=env, check=True)

    try:
        wait("Window page: Zephrix 9 Web Updater")
        click(NEXT)
        wait("Window page: Check Disk Space")
        click(NEXT)
        for n in (1, 2):
            wait("Window question: changed file ", n)
            click(KEEP)
        wait("Install page: ")
        log = read_log(folder)
    finally:
        p.terminate()
        p.wait()
    m = PAGE.search(log)
    return {"took": float(TOOK.search(log).group(1)), "passes": int(TOOK.search(log).group(2)),
            "pass50": float(m.group(2)), "pass99": float(m.group(3))}


def main():
    global UPDATER
    ap = argparse.ArgumentParser()
    ap.add_argument("--updater", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    UPDATER = os.path.abspath(args.updater)

    work = tempfile.mkdtemp(prefix="zx-update-bench-")
    sample = tp.make_sample(os.path.join(work, "sample"))
    list_dir = os.path.join(work, "list")
    os.makedirs(list_dir)
    with open(os.path.join(list_dir, "serverlist9.txt"), "w") as f:
        f.write(tp.server_list_text(sample.NEW, tp.MIRRORS, 20600))
    nginx = tp.Nginx(os.path.join(work, "nginx"), sample.tree, list_dir=list_dir)
    port = nginx.start()
    xvfb, display = xvfb_run.start_xvfb("1280x1024x24")
    subprocess.run(["xprop", "-root", "-f", "_MOTIF_WM_HINTS", "32c", "-set", "_MOTIF_WM_HINTS",
                    "0"], env=dict(os.environ, DISPLAY=display), check=True)
    results = {"headless": [], "window": []}
    try:
        for i in range(args.runs):  # in turn, so a drifting machine touches both alike
            results["headless"].append(headless(work, sample, port, i))
            results["window"].append(window(work, sample, port, display, i))
    finally:
        xvfb.terminate()
        xvfb.wait()
        nginx.stop()
        shutil.rmtree(work, ignore_errors=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    a, b = med("window", "took"), med("headless", "took")
    print("Update benchmark: sample release from nginx on loopback; Xvfb 1280x1024, Mesa "
          "llvmpipe; medians of %d runs" % args.runs)
    print("%-34s %10s %10s %8s" % ("figure", "window", "headless", "ratio"))
    print("%-34s %10.3f %10.3f %8.2f" % ("installation time (s)", a, b, a / b if b else 0))
    print("%-34s %10d %10d" % ("Install page passes", med("window", "passes"),
                                med("headless", "passes")))
    print("%-34s %10.3f" % ("Install page pass, median (ms)", med("window", "pass50")))
    print("%-34s %10.3f" % ("Install page pass, 99th pct (ms)", med("window", "pass99")))


UPDATER = None

if __name__ == "__main__":
    main()
