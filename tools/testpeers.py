#!/usr/bin/env python3
"""Local peers for running the updater against real servers: nginx serving the
server list and the mirrors, a scripted faulty mirror, and a sample installed
copy with the release that updates it. Shared by the end-to-end tests
(tests/e2e/), the update benchmark (bench/update/) and script/demo.

Everything listens on 127.0.0.1 only. The updater reaches the servers through
its proxy settings (--pref:_proxy_host=127.0.0.1 --pref:_proxy_port_int=PORT):
the request line carries the absolute address and nginx picks the virtual host
from it:

  update.zephrix.example   the server list (serverlist9.txt of the list folder)
  mirror1, mirror2, mirror3 the mirror tree as made by tools/make_release.py
  slow1, slow2, slow3       the same tree, sent at a limited rate
  mirror4                   proxied to the scripted faulty server (FaultServer)

Command line (for shell scripts; Python callers import the module):

  testpeers.py sample WORK
      makes WORK/: the older and newer release files, their mirror trees,
      WORK/copy-template (an installed copy of the older release with a file the
      user changed and files the new release drops) and WORK/tree (the new
      release, served); prints shell assignments of those paths.
  testpeers.py start PREFIX TREE --release NAME [--mirrors N] [--slow-rate R]
      starts nginx in the background with its own prefix folder PREFIX serving
      TREE, writes a server list naming N mirrors (default 3); prints the port.
  testpeers.py stop PREFIX
      stops the nginx started with that prefix.
"""
import argparse
import hashlib
import io
import os
import random
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_RELEASE = os.path.join(HERE, "make_release.py")

DISCOVERY_HOST = "update.zephrix.example"
MIRRORS = ["mirror1", "mirror2", "mirror3"]
SLOW_MIRRORS = ["slow1", "slow2", "slow3"]
FAULT_MIRROR = "mirror4"
PREFIX = "zephrix9"
TOP = "Zephrix 9"  # the release's own top folder, first component of every manifest path
# What makes a folder a copy the updater agrees to update (however empty).
COPY_FOLDERS = ("Airfoils", "Instructions", "Output", "Resources")
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def server_list_text(release, hosts, ins_version=20600, page="http://www.zephrix.example/download/",
                     version=820):
    """The server list naming the release and one SERVER entry per host."""
    lines = ["I", "%d version" % version, "SERVERS", "FINAL " + release, "BETA " + release,
             "INS_VERSION %d %s unused" % (ins_version, page)]
    for host in hosts:
        lines += ["SERVER " + host, "/%s/" % PREFIX, "mirror " + host]
    lines.append("ENDOFLIST")
    return "\n".join(lines) + "\n"


# --------------------------------------------------------------------------- nginx

class Nginx:
    """nginx with its own prefix folder and configuration on a free loopback port.

    foreground=True runs it as our child (tests: stop() ends it); False lets it
    detach (shell scripts: stop_prefix() ends it by its pid file)."""

    def __init__(self, prefix, tree, list_dir=None, fault_port=None, slow_rate="300k"):
        self.prefix = os.path.abspath(prefix)
        self.tree = os.path.abspath(tree)
        self.list_dir = os.path.abspath(list_dir or tree)
        self.fault_port = fault_port
        self.slow_rate = slow_rate
        self.port = None
        self.proc = None
        self.access_log = os.path.join(self.prefix, "access.log")
        self.conf = os.path.join(self.prefix, "nginx.conf")

    def _config(self, foreground):
        p, port = self.prefix, self.port
        listen = "listen 127.0.0.1:%d" % port
        servers = [
            "server { %s default_server; server_name _; return 404; }" % listen,
            "server { %s; server_name %s; root %s; }" % (listen, DISCOVERY_HOST, self.list_dir),
            "server { %s; server_name %s; root %s; }" % (listen, " ".join(MIRRORS), self.tree),
            "server { %s; server_name %s; root %s; limit_rate %s; }"
            % (listen, " ".join(SLOW_MIRRORS), self.tree, self.slow_rate),
        ]
        if self.fault_port:
            servers.append(
                "server { %s; server_name %s; location / { proxy_pass http://127.0.0.1:%d;"
                " proxy_buffering off; proxy_read_timeout 600s; } }"
                % (listen, FAULT_MIRROR, self.fault_port))
        return """daemon %s;
master_process off;
worker_processes 1;
error_log %s/error.log;
pid %s/nginx.pid;
events { worker_connections 256; }
http {
  log_format zx '$host "$request" $status $body_bytes_sent $connection $connection_requests';
  access_log %s/access.log zx;
  client_body_temp_path %s/tmp;
  proxy_temp_path %s/tmp;
  fastcgi_temp_path %s/tmp;
  uwsgi_temp_path %s/tmp;
  scgi_temp_path %s/tmp;
  default_type application/octet-stream;
  gzip off;
  sendfile on;
  keepalive_timeout 300s;
  keepalive_requests 100000;
  %s
}
""" % ("off" if foreground else "on", p, p, p, p, p, p, p, p, "\n  ".join(servers))

    def start(self, foreground=True, port=None):
        os.makedirs(os.path.join(self.prefix, "tmp"), exist_ok=True)
        self.port = port or free_port()
        with open(self.conf, "w") as f:
            f.write(self._config(foreground))
        open(self.access_log, "a").close()
        cmd = [NGINX, "-p", self.prefix + "/", "-c", self.conf, "-e", self.prefix + "/error.log"]
        if foreground:
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL)
        else:
            subprocess.run(cmd, check=True)
        if not wait_for_port(self.port):
            self.stop()
            raise RuntimeError("nginx did not start; see %s/error.log" % self.prefix)
        return self.port

    def stop(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None
        else:
            stop_prefix(self.prefix)

    def log_size(self):
        return os.path.getsize(self.access_log)

    def requests(self, since=0):
        """Requests logged after byte offset `since`: dicts host, method, path, status, conn, nreq."""
        out = []
        with open(self.access_log, "rb") as f:
            f.seek(since)
            for line in f.read().decode("utf-8", "replace").splitlines():
                try:
                    host, rest = line.split(" ", 1)
                    req, tail = rest[1:].split('" ', 1)
                    status, size, conn, nreq = tail.split()
                    method, target = req.split(" ", 2)[:2]
                except ValueError:
                    continue
                if target.startswith("http://"):  # absolute form: keep the path
                    target = "/" + target[7:].split("/", 1)[-1]
                out.append({"host": host, "method": method, "path": target, "status": int(status),
                            "bytes": int(size), "conn": conn, "nreq": int(nreq)})
        return out


def stop_prefix(prefix):
    """Stops the detached nginx of a prefix folder by the pid it wrote."""
    pidfile = os.path.join(prefix, "nginx.pid")
    try:
        pid = int(open(pidfile).read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(200):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)


# --------------------------------------------------------------------------- faulty mirror

class FaultServer:
    """A mirror of our own that misbehaves on a script of actions, one per archive
    request, repeated: "ok" serves the file; "500" answers an error; "reset" sends
    half the body and resets the connection; "stall" sends half the body, pauses
    `stall_seconds`, then sends the rest; "wrong_content" serves a well-formed
    archive holding the expected name with other bytes; "wrong_name" one holding
    another file name; "bomb" an archive whose entry, named as expected, inflates
    to BOMB_BYTES of zeros; "chunked" serves the file without a length, slowly
    (in pieces over about `slow_seconds`), which nginx passes on to the updater
    with the chunked transfer coding. A faulty answer waits `delay` seconds first
    (so that the good mirrors are done before it). The manifest archive is always
    served as it is. Speaks HTTP/1.0 (nginx talks to it one request per connection)."""

    ACTIONS = ("ok", "500", "reset", "stall", "wrong_content", "wrong_name", "bomb", "chunked")
    BOMB_BYTES = 64 << 20

    def __init__(self, tree, script=("ok",), stall_seconds=4.0, slow_seconds=2.0):
        self.tree = os.path.abspath(tree)
        self.stall_seconds = stall_seconds
        self.slow_seconds = slow_seconds
        self.bombs = {}  # entry name -> archive bytes, made once
        self.lock = threading.Lock()
        self.set_script(script)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def set_script(self, script, delay=0.0):
        for a in script:
            assert a in self.ACTIONS, a
        with self.lock:
            self.script = list(script)
            self.delay = delay
            self.count = 0
            self.log = []  # (path, action) per archive request

    def done(self, action):
        """How many archive requests got this action."""
        with self.lock:
            return sum(1 for _, a in self.log if a == action)

    def close(self):
        self.sock.close()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            with conn:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                    if len(head) > 65536:
                        return
                target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
                self._answer(conn, target)
        except OSError:
            pass

    def _answer(self, conn, target):
        from urllib.parse import unquote
        path = unquote(target.split("?", 1)[0])
        local = os.path.normpath(os.path.join(self.tree, path.lstrip("/")))
        if not local.startswith(self.tree + os.sep) or not os.path.isfile(local):
            conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        action = "ok"
        if not path.endswith("/directory.txt.zip"):
            with self.lock:
                action = self.script[self.count % len(self.script)]
                self.count += 1
                self.log.append((path, action))
        with open(local, "rb") as f:
            body = f.read()
        if action != "ok" and self.delay:
            time.sleep(self.delay)
        if action == "500":
            msg = b"scripted failure\n"
            conn.sendall(b"HTTP/1.0 500 Internal Server Error\r\nContent-Length: %d\r\n\r\n%s"
                         % (len(msg), msg))
            return
        if action in ("wrong_content", "wrong_name"):
            body = _impostor_archive(body, action)
        if action == "bomb":
            body = self._bomb(body)
        if action == "chunked":
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n")
            pieces = 12
            step = max(1, -(-len(body) // pieces))
            for at in range(0, len(body), step):
                conn.sendall(body[at:at + step])
                time.sleep(self.slow_seconds / pieces)
            return  # closing the connection ends the body
        head = (b"HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\nContent-Length: %d\r\n\r\n"
                % len(body))
        if action in ("reset", "stall"):
            half = len(body) // 2
            conn.sendall(head + body[:half])
            if action == "reset":
                time.sleep(0.2)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                return  # closing with linger 0 sends a reset
            time.sleep(self.stall_seconds)
            conn.sendall(body[half:])
            return
        conn.sendall(head + body)


    def _bomb(self, real):
        with zipfile.ZipFile(io.BytesIO(real)) as z:
            name = z.namelist()[0]
        with self.lock:
            bomb = self.bombs.get(name)
        if bomb is None:
            out = io.BytesIO()
            zero = bytes(1 << 20)
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
                with z.open(name, "w") as f:
                    for _ in range(self.BOMB_BYTES >> 20):
                        f.write(zero)
            bomb = out.getvalue()
            with self.lock:
                self.bombs[name] = bomb
        return bomb


def _impostor_archive(real, action):
    """A well-formed one-file archive that is not the release's: same entry name
    with other bytes, or another entry name."""
    with zipfile.ZipFile(io.BytesIO(real)) as z:
        name = z.namelist()[0]
        data = z.read(name)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        if action == "wrong_content":
            z.writestr(name, b"IMPOSTOR " + data[::-1])
        else:
            z.writestr("impostor " + name, data)
    return out.getvalue()


# --------------------------------------------------------------------------- sample release

def _blob(rng, n):
    return bytes(rng.getrandbits(8) for _ in range(n)) if n < 4096 else rng.randbytes(n)


def _text(rng, words, n):
    return ("\n".join(" ".join(rng.choice(words) for _ in range(12)) for _ in range(n)) + "\n").encode()


def sample_files():
    """(older release, newer release, platform rules): {path below the top folder: bytes}."""
    rng = random.Random(970)
    words = ["wing", "lift", "drag", "flap", "stall", "pitch", "yaw", "roll", "trim", "gear"]
    common = {
        "Airfoils/NACA 0012.afl": _text(rng, words, 200),
        "Instructions/Manual.txt": _text(rng, words, 400),
        "Resources/default data/apt/apt.dat": _text(rng, words, 800),
        "Resources/empty.dat": b"",
        "Resources/plugins/mac/plugin.xpl": b"mac plugin 9.60\n",
    }
    old = dict(common)
    old.update({
        "Zephrix": LAUNCHER % b"9.60",
        "Zephrix.exe": b"MZ zephrix 9.60\n",
        "Airfoils/NACA 2412.afl": _text(rng, words, 150),
        "Airfoils/legacy/old wing.afl": _text(rng, words, 50),
        "Instructions/Readme.txt": b"Zephrix 9.60 read me\n",
        "Instructions/Old Notes.txt": b"notes of 9.60\n",
        "Resources/default data/earth nav.dat": _text(rng, words, 1500),
        "Resources/plugins/win/plugin.xpl": b"windows plugin 9.60\n",
    })
    new = dict(common)
    new.update({
        "Zephrix": LAUNCHER % b"9.70",
        "Zephrix.exe": b"MZ zephrix 9.70\n",
        "Airfoils/NACA 2412.afl": _text(rng, words, 160),
        "Instructions/Readme.txt": b"Zephrix 9.70 read me\n",
        "Resources/default data/earth nav.dat": _text(rng, words, 1600),
        "Resources/plugins/mac/plugin.xpl": b"mac plugin 9.70\n",
        "Resources/shaders/gl/v2/terrain.glsl": _text(rng, words, 60),
        "Resources/fonts/Sans Bold.ttf": _blob(rng, 300 * 1024),
        "Resources/textures/big terrain.png": _blob(rng, 1536 * 1024),
    })
    rules = ["%s/Zephrix.exe=2" % TOP, "%s/Resources/plugins/win/*=2" % TOP,
             "%s/Resources/plugins/mac/*=1" % TOP, "%s/Zephrix=3" % TOP]
    return old, new, rules


# The simulator program of the sample: it notes in $HOME that it was started.
LAUNCHER = b'#!/bin/sh\n# Zephrix %s\necho "$0 $*" >> "$HOME/launched.txt"\n'
EXECUTABLE = ["Zephrix"]

# What the user has done to the installed copy of the older release.
USER_CHANGED = "Instructions/Readme.txt"      # changed by the user; the release changes it too
USER_CHANGED_GONE = "Instructions/Old Notes.txt"  # changed by the user; the release drops it
DROPPED = "Airfoils/legacy/old wing.afl"     # dropped by the release; its folder then empties
OTHER_PLATFORM = ["Zephrix.exe", "Resources/plugins/mac/plugin.xpl", "Resources/plugins/win/plugin.xpl"]
UNLISTED = {
    "Output/situations/my flight.sit": b"a situation the user saved\n",
    "Output/preferences/Zephrix Prefs.txt": b"user preferences\n",
    "Airfoils/my own.afl": b"an airfoil the user made\n",
}
USER_TEXT = {
    USER_CHANGED: b"my own notes on top of the read me\n",
    USER_CHANGED_GONE: b"notes I wrote myself\n",
}


def _write_tree(base, files):
    for rel, data in files.items():
        path = os.path.join(base, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if rel in EXECUTABLE:
            os.chmod(path, 0o755)


def make_release(src, out, name, previous=None, rules=(), mirrors=()):
    cmd = [sys.executable, MAKE_RELEASE, src, out, "--name", name, "--prefix", PREFIX]
    if previous:
        cmd += ["--previous", previous]
    for r in rules:
        cmd += ["--platform", r]
    for m in mirrors:
        cmd += ["--mirror", m]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(out, PREFIX, name, "directory.txt")


# A release of files whose names need escaping in a request (served beside the
# sample's own release, as release ODD_NAMES).
ODD_NAMES = ["C# notes.txt", "50% off.txt", "what?.txt", "plus+sign.txt", "\u00dcber Zephrix.txt"]


class Sample:
    """The sample set in a work folder (see make_sample)."""
    OLD, NEW, ODD = "9.60", "9.70", "9.71"

    def __init__(self, work):
        self.work = os.path.abspath(work)
        self.copy_template = os.path.join(self.work, "copy-template")
        self.tree = os.path.join(self.work, "tree")
        self.old_tree = os.path.join(self.work, "old-tree")
        self.new_files = os.path.join(self.work, "new", TOP)
        self.manifest = os.path.join(self.tree, PREFIX, self.NEW, "directory.txt")

    def install_copy(self, dest):
        """A fresh installed copy at dest (replaced if it exists)."""
        shutil.rmtree(dest, ignore_errors=True)
        shutil.copytree(self.copy_template, dest)
        return dest

    def expected(self, copy_before, modified="keep"):
        """{relative path: md5} the copy must hold after an update to the new release."""
        old, new, _ = sample_files()
        want = dict(copy_before)
        for rel in set(old) | set(new):
            if rel in OTHER_PLATFORM:
                continue
            if rel in USER_TEXT and modified == "keep":
                continue
            if rel in new:
                want[rel] = hashlib.md5(new[rel]).hexdigest()
            else:
                want.pop(rel, None)
        return want


def make_sample(work):
    s = Sample(work)
    shutil.rmtree(s.work, ignore_errors=True)
    old, new, rules = sample_files()
    _write_tree(os.path.join(s.work, "old", TOP), old)
    _write_tree(s.new_files, new)
    previous = make_release(os.path.join(s.work, "old"), s.old_tree, s.OLD, rules=rules)
    make_release(os.path.join(s.work, "new"), s.tree, s.NEW, previous=previous, rules=rules,
                 mirrors=MIRRORS)
    _write_tree(os.path.join(s.work, "odd", TOP),
                {"Instructions/" + n: ("file %s\n" % n).encode() for n in ODD_NAMES})
    make_release(os.path.join(s.work, "odd"), s.tree, s.ODD)
    copy = dict(old)
    copy.update(USER_TEXT)
    copy.update(UNLISTED)
    copy["Zephrix.exe"] = b"MZ zephrix 9.60 patched by the user\n"
    _write_tree(s.copy_template, copy)
    os.makedirs(os.path.join(s.copy_template, "Output", "replays"), exist_ok=True)
    return s


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def snapshot(root):
    """{relative path: md5} of every file below root."""
    out = {}
    for base, dirs, names in os.walk(root):
        for n in names:
            p = os.path.join(base, n)
            rel = os.path.relpath(p, root).replace(os.sep, "/")
            h = hashlib.md5()
            with open(p, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    h.update(block)
            out[rel] = h.hexdigest()
    return out


def stat_snapshot(root):
    """{relative path: (mode, size, mtime_ns)} of every file and folder below
    root, links not followed: what shows that nothing below root was touched."""
    out = {}
    for base, dirs, names in os.walk(root):
        for n in dirs + names:
            p = os.path.join(base, n)
            st = os.lstat(p)
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return out


def diff(have, want):
    """Readable differences between two snapshots; empty when equal."""
    lines = []
    for rel in sorted(set(have) | set(want)):
        if rel not in have:
            lines.append("missing: " + rel)
        elif rel not in want:
            lines.append("unexpected: " + rel)
        elif have[rel] != want[rel]:
            lines.append("different: " + rel)
    return lines


# --------------------------------------------------------------------------- command line

def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("sample")
    p.add_argument("work")
    p = sub.add_parser("start")
    p.add_argument("prefix")
    p.add_argument("tree")
    p.add_argument("--release", required=True)
    p.add_argument("--mirrors", type=int, default=3)
    p.add_argument("--slow-rate", default="300k")
    p = sub.add_parser("stop")
    p.add_argument("prefix")
    a = ap.parse_args(argv)

    if a.cmd == "sample":
        s = make_sample(a.work)
        print("copy_template=%s" % shlex.quote(s.copy_template))
        print("tree=%s" % shlex.quote(s.tree))
        print("release=%s" % shlex.quote(s.NEW))
    elif a.cmd == "start":
        lists = os.path.join(os.path.abspath(a.prefix), "list")
        os.makedirs(lists, exist_ok=True)
        hosts = (MIRRORS * ((a.mirrors + 2) // 3))[:a.mirrors]
        with open(os.path.join(lists, "serverlist9.txt"), "w") as f:
            f.write(server_list_text(a.release, hosts))
        ng = Nginx(a.prefix, a.tree, list_dir=lists, slow_rate=a.slow_rate)
        print(ng.start(foreground=False))
    elif a.cmd == "stop":
        stop_prefix(os.path.abspath(a.prefix))


if __name__ == "__main__":
    main(sys.argv[1:])
