#!/usr/bin/env python3
"""Runs a command on a private X server (Xvfb) of its own, on a free display.

    xvfb_run.py [--screen WxHxD] -- COMMAND...

The server picks a free display number itself (-displayfd); DISPLAY is set
for the command and the server is stopped afterwards. Exit status: the
command's, or 77 (skipped) when Xvfb is not installed.
"""
import argparse
import os
import shutil
import subprocess
import sys


def start_xvfb(screen):
    """Starts Xvfb on a free display; answers (process, ':N')."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--screen", default="1280x1024x24")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed: skipped")
        return 77
    proc, display = start_xvfb(args.screen)
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        return subprocess.call(command, env=env)
    finally:
        proc.terminate()
        proc.wait()


if __name__ == "__main__":
    sys.exit(main())
