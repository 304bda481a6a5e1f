"""Helpers for the end-to-end tests: installations made by kxinstall, a
headless server process, client runs, and folder bookkeeping."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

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

    def __init__(self, prefix="kxe2e."):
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

    def __init__(self, home, port):
        self.home = home
        self.port = port
        self.log_path = os.path.join(home, "kxserv.console.log")
        self._log = open(self.log_path, "wb")
        env = dict(os.environ, KESTRIX_HOME=home)
        self.proc = subprocess.Popen(
            [os.path.join(home, "kxserv"), "--headless"],
            stdin=subprocess.PIPE, stdout=self._log, stderr=subprocess.STDOUT,
            env=env, cwd=home)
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
