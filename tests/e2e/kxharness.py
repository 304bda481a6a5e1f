"""Helpers for the end-to-end tests: installations made by kxinstall, a
headless server process, client runs, and folder bookkeeping."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("KX_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin")


def program(name):
    return os.path.join(BIN, name)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Scratch:
    """A temporary folder removed at the end unless KX_KEEP is set."""

    def __init__(self, prefix="kxe2e-"):
        self.path = tempfile.mkdtemp(prefix=prefix)

    def sub(self, *parts):
        return os.path.join(self.path, *parts)

    def close(self):
        if not os.environ.get("KX_KEEP"):
            shutil.rmtree(self.path, ignore_errors=True)


def run(args, env=None, input=None, timeout=120, check=True):
    """Runs a program to its end; returns the CompletedProcess."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    proc = subprocess.run(args, env=full_env, input=input,
                          capture_output=True, timeout=timeout)
    if check and proc.returncode != 0:
        raise AssertionError(
            "%s exited %d\nstdout:\n%s\nstderr:\n%s" %
            (" ".join(args), proc.returncode,
             proc.stdout.decode(errors="replace"),
             proc.stderr.decode(errors="replace")))
    return proc


def install(kind, folder, *extra):
    return run([program("kxinstall"), kind, folder] + list(extra))


def wait_for_port(port, timeout=20.0, proc=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            raise AssertionError("server ended early with %d" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    raise AssertionError("nothing listens on port %d" % port)


class Server:
    """A headless kxserv of an installation folder."""

    def __init__(self, home, port, start_listening=False):
        self.home = home
        self.port = port
        self.log_path = os.path.join(home, "kxserv.console.log")
        self._log = open(self.log_path, "wb")
        env = dict(os.environ, KESTRIX_HOME=home)
        self.proc = subprocess.Popen(
            [os.path.join(home, "kxserv"), "--headless"],
            stdin=subprocess.PIPE, stdout=self._log, stderr=subprocess.STDOUT,
            env=env, cwd=home)
        if start_listening:
            self.command("START")
        wait_for_port(port, proc=self.proc)

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def stop(self, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()
        return self.proc.returncode

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self._log.close()

    def console(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")


def files_under(folder):
    """Relative names of every regular file below folder."""
    found = []
    for root, _dirs, names in os.walk(folder):
        for name in names:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


class Site:
    """A server installation with one account and a client installation
    configured for it through a profile, each with its own folders."""

    def __init__(self, scratch, name="site", login="site", password="pw-site",
                 cipher=None, key=b"", client_cipher="same", client_key=None,
                 sync=0, server_send_action=0, client_send_action=0,
                 server=None, extra_profile=b""):
        self.scratch = scratch
        self.login = login
        self.password = password
        self.server = server
        self.home = scratch.sub("client-" + name)
        install("client", self.home)
        self.folders = {}
        for role in ("in", "out", "inbuf", "outbuf", "arc"):
            folder = scratch.sub("site-" + name, role) + "/"
            os.makedirs(folder, exist_ok=True)
            self.folders[role] = folder
        if server is not None:
            server.add_account(name, login, password, cipher=cipher, key=key,
                               sync=sync, send_action=server_send_action)
            self.account = server.account(login)
        if client_cipher == "same":
            client_cipher = cipher
        if client_key is None:
            client_key = key
        lines = [b"[servers]", b"1_ip=127.0.0.1",
                 b"1_port=%d" % (server.port if server else 1),
                 b"1_checked=yes", b"1_idx=0", b"1_ras=no",
                 b"1_ras_connection=", b"count=1", b"[options]",
                 b"login=" + login.encode(), b"psw=" + password.encode(),
                 b"send_action=%d" % client_send_action,
                 b"reconnect=no", b"noclose_afterwork=no"]
        if client_cipher is None:
            lines += [b"encrypted=no"]
        else:
            lines += [b"encrypted=yes", b"encrypt_method=%d" % client_cipher,
                      b"encrypt_password=" + client_key]
        for role, folder in self.folders.items():
            lines.append(("dir_%s=%s" % (role, folder)).encode())
        self.import_profile(b"\r\n".join(lines) + b"\r\n" + extra_profile)

    def import_profile(self, data):
        path = self.scratch.sub("profile-%s.kpf" % self.login)
        write(path, data)
        run([os.path.join(self.home, "kxcl"), "--headless", "/IMPORT", path],
            env={"KESTRIX_HOME": self.home})

    def connect(self, timeout=180, check=True):
        """One session; returns (exit code, printed output)."""
        proc = run([os.path.join(self.home, "kxcl"), "--headless",
                    "--connect", "--once"],
                   env={"KESTRIX_HOME": self.home}, timeout=timeout,
                   check=check)
        return proc.returncode, proc.stdout.decode("utf-8", errors="replace")

    def client_log(self):
        with open(os.path.join(self.home, "kxcl.log"), "rb") as f:
            return f.read().decode("cp1251", errors="replace")


class Installation(Server):
    """A server installation plus its running headless server and kxadmin."""

    def __init__(self, scratch, name="server"):
        home = scratch.sub(name)
        port = free_port()
        install("server", home, "--port", str(port))
        self.scratch = scratch
        super().__init__(home, port, start_listening=True)

    def admin(self, *args, input=None, check=True):
        proc = run([os.path.join(self.home, "kxadmin")] + list(args),
                   env={"KESTRIX_HOME": self.home}, input=input, check=check)
        return proc.stdout.decode("utf-8", errors="replace")

    def add_account(self, name, login, password, cipher=None, key=b"",
                    sync=0, send_action=0):
        pw = self.scratch.sub("pw-" + login)
        write(pw, password.encode() + b"\n")
        args = ["account", "add", "--name", name, "--login", login,
                "--password-file", pw, "--mailbox",
                "--sync", str(sync), "--send-action", str(send_action)]
        if cipher is not None:
            keyfile = self.scratch.sub("key-" + login + ".bin")
            write(keyfile, key)
            args += ["--cipher", str(cipher), "--key-file", keyfile]
        self.admin(*args)

    def account(self, login):
        fields = {}
        for line in self.admin("account", "show", login).splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                fields[k.strip()] = v.strip()
        return fields

    def server_log(self):
        with open(os.path.join(self.home, "kxserv.log"), "rb") as f:
            return f.read().decode("cp1251", errors="replace")


def folder_files(folder):
    """{name: bytes} of the plain files directly in folder."""
    out = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def sql(db, statement):
    """Runs one statement on a database of an installation (sqlcipher
    command, key from the installation's kestrix.ini, given on stdin)."""
    password = ""
    with open(os.path.join(os.path.dirname(db), "kestrix.ini"), "rb") as f:
        for line in f.read().decode("cp1251").splitlines():
            if line.startswith("password="):
                password = line.split("=", 1)[1]
    script = "PRAGMA key='%s';\n%s\n" % (password.replace("'", "''"), statement)
    proc = subprocess.run(["sqlcipher", db], input=script.encode(),
                          capture_output=True, timeout=60)
    if proc.returncode != 0 or proc.stderr:
        raise AssertionError("sqlcipher: %s" % proc.stderr.decode(errors="replace"))
    return proc.stdout.decode("cp1251", errors="replace")


# ---------------------------------------------------------------------------
# Faults, load and routes: a forwarding proxy that can cut or stall a
# connection at an exact byte count, client runs that can be killed, and
# settings of a client installation's kestrix.ini.

import hashlib
import threading

UP = "up"      # client to server
DOWN = "down"  # server to client


class Proxy:
    """Forwards TCP connections from a loopback port to a target port.

    arm(direction, at, action) sets a trap for the next connection: after
    exactly `at` bytes have passed in `direction` it either cuts the
    connection ("cut": both sides closed) or stops forwarding in that
    direction ("stall"); `tripped` is set then. close_all() ends every
    connection still open (after a stall, once the test has killed the
    process it wanted to catch)."""

    def __init__(self, target_port, target_host="127.0.0.1"):
        self.target = (target_host, target_port)
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(64)
        self.port = self._listener.getsockname()[1]
        self._lock = threading.Lock()
        self._trap = None
        self._open = []
        self.connections = 0
        self.tripped = threading.Event()
        self._closed = False
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def arm(self, direction, at, action="cut"):
        assert direction in (UP, DOWN) and action in ("cut", "stall")
        with self._lock:
            self._trap = (direction, at, action)
        self.tripped.clear()

    def wait_tripped(self, timeout=60):
        if not self.tripped.wait(timeout):
            raise AssertionError("the proxy trap was never reached")

    def close_all(self):
        with self._lock:
            pairs, self._open = self._open, []
        for pair in pairs:
            pair.close()

    def close(self):
        self._closed = True
        _close(self._listener)
        self.close_all()

    def _accept(self):
        while not self._closed:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.target, timeout=10)
                server.settimeout(None)
            except OSError:
                _close(client)
                continue
            with self._lock:
                trap, self._trap = self._trap, None
                pair = _Pair(client, server)
                self._open.append(pair)
                self.connections += 1
            for src, dst, direction in ((client, server, UP),
                                        (server, client, DOWN)):
                t = trap if trap and trap[0] == direction else None
                threading.Thread(target=self._pump,
                                 args=(src, dst, t, pair),
                                 daemon=True).start()

    def _pump(self, src, dst, trap, pair):
        passed = 0
        while True:
            limit = 1 << 16
            if trap:
                limit = min(limit, trap[1] - passed)
            if limit <= 0:
                self.tripped.set()
                if trap[2] == "cut":
                    pair.close()
                return  # a stall: nothing more is read from src
            try:
                data = src.recv(limit)
                if data:
                    dst.sendall(data)
            except OSError:
                data = b""
            if not data:
                pair.close()
                return
            passed += len(data)


class _Pair:
    """The two sockets of one forwarded connection, closed once, by
    whichever thread comes first."""

    def __init__(self, client, server):
        self._sockets = (client, server)
        self._lock = threading.Lock()
        self._closed = False

    def close(self):
        with self._lock:
            if self._closed:
                return
            self._closed = True
            for s in self._sockets:
                _close(s)


def _close(s):
    try:
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        s.close()
    except OSError:
        pass


def route_site(site, port, host="127.0.0.1"):
    """Points the site's only route at another host and port (a proxy)."""
    site.import_profile(
        b"[servers]\r\n1_ip=" + host.encode() + b"\r\n1_port=%d\r\n" % port +
        b"1_checked=yes\r\n1_idx=0\r\n1_ras=no\r\n1_ras_connection=\r\n"
        b"count=1\r\n")


def set_ini(home, section, values):
    """Sets keys of one section of an installation's kestrix.ini."""
    path = os.path.join(home, "kestrix.ini")
    with open(path, "rb") as f:
        lines = f.read().decode("cp1251").splitlines()
    head = "[%s]" % section
    if head not in lines:
        lines += [head]
    at = lines.index(head) + 1
    end = at
    while end < len(lines) and not lines[end].startswith("["):
        end += 1
    body = [l for l in lines[at:end]
            if l.split("=", 1)[0] not in values]
    body += ["%s=%s" % kv for kv in values.items()]
    lines[at:end] = body
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1251"))


def private_cache(site):
    """A cache folder of the site's own: kxcl keeps a session's temporary
    files in the user's cache folder, which other kxcl processes of the
    same user (other tests running at the same time) would share."""
    return {"XDG_CACHE_HOME": site.scratch.sub("cache-" + site.login)}


class ClientRun:
    """One kxcl session run in the background, so that a test can kill it.
    The client uses a cache folder of its own unless env names one."""

    def __init__(self, site, env=None):
        self.site = site
        self.out_path = site.scratch.sub("kxcl-%s-%d.out" % (
            site.login, int(time.time() * 1e6)))
        self._out = open(self.out_path, "wb")
        full_env = dict(os.environ, KESTRIX_HOME=site.home)
        full_env.update(private_cache(site))
        full_env.update(env or {})
        self.proc = subprocess.Popen(
            [os.path.join(site.home, "kxcl"), "--headless", "--connect",
             "--once"], stdout=self._out, stderr=subprocess.STDOUT,
            env=full_env, cwd=site.home)

    def kill(self):
        self.proc.kill()
        return self.wait()

    def wait(self, timeout=180):
        try:
            self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self._out.close()
        return self.proc.returncode

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")


def session(site, timeout=180):
    """One session like Site.connect, with the site's own cache folder;
    returns (exit code, printed output)."""
    run = ClientRun(site)
    code = run.wait(timeout)
    return code, run.output()


def restart_server(installation):
    """Starts the installation's kxserv again after it was stopped or
    killed (same folder, same port)."""
    if installation.proc.poll() is None:
        raise AssertionError("the server is still running")
    if installation.proc.stdin:
        installation.proc.stdin.close()
    if not installation._log.closed:
        installation._log.close()
    installation._log = open(installation.log_path, "ab")
    installation.proc = subprocess.Popen(
        [os.path.join(installation.home, "kxserv"), "--headless"],
        stdin=subprocess.PIPE, stdout=installation._log,
        stderr=subprocess.STDOUT,
        env=dict(os.environ, KESTRIX_HOME=installation.home),
        cwd=installation.home)
    installation.command("START")
    wait_for_port(installation.port, proc=installation.proc)


def wait_for(predicate, timeout=30.0, step=0.1):
    """Polls predicate until it returns a true value or the time is up;
    returns its last value."""
    deadline = time.time() + timeout
    while True:
        value = predicate()
        if value or time.time() >= deadline:
            return value
        time.sleep(step)


def wait_returncode(installation, login, expected, timeout=30.0):
    """The account's last_returncode once it equals expected, or whatever it
    is when the time is up (the caller asserts)."""
    last = [None]

    def check():
        last[0] = installation.account(login)["last_returncode"]
        return last[0] == str(expected)
    wait_for(check, timeout, step=0.2)
    return last[0]


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def peak_rss_kb(pid):
    """VmHWM of a running process in kB (0 when it is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class RssWatch:
    """Samples the peak resident size of a process until stopped."""

    def __init__(self, pid, every=0.05):
        self.pid = pid
        self.peak_kb = 0
        self._stop = threading.Event()
        self._every = every
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self.peak_kb = max(self.peak_kb, peak_rss_kb(self.pid))
            self._stop.wait(self._every)

    def stop(self):
        self._stop.set()
        self._thread.join()
        self.peak_kb = max(self.peak_kb, peak_rss_kb(self.pid))
        return self.peak_kb


def results_row(output, label):
    """The number of a row of the client's printed results, e.g.
    'Files sent'."""
    for line in output.splitlines():
        if line.strip().startswith(label):
            return int(line.split(":", 1)[1].split()[0].replace(",", "")
                       .replace(" ", "") or 0)
    raise AssertionError("no row %r in:\n%s" % (label, output))


class ServerTest(unittest.TestCase):
    """Tests sharing one running server installation in one scratch folder;
    the server must end with exit code 0."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        cls.server = Installation(cls.scratch)

    @classmethod
    def tearDownClass(cls):
        code = cls.server.stop()
        cls.scratch.close()
        assert code == 0, "server exit code %s" % code

    def put(self, folder, files):
        for name, data in files.items():
            write(os.path.join(folder, name), data)
