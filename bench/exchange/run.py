#!/usr/bin/env python3
"""Exchange benchmark: Kestrix against what a user would pick instead.

On one generated dataset (see dataset.py), part by part, in the same run:
  - a Kestrix upload session (kxcl out -> account in folder) and a download
    session (account out folder -> kxcl in) over loopback, plain exchange
    mode, no encryption unless --cipher is given, default masks;
  - rsync -z and plain rsync pushing to an rsync daemon on loopback (started
    here with its own configuration on a free port);
  - lbzip2 -9 compressing the same files (the floor for bzip2 packing);
  - cp, a plain local copy.
Wall time, CPU time (user + sys of both sides) and peak memory (max RSS of
both sides, summed) of each run are printed as a Markdown table with ratios
to the Kestrix upload of the same part, followed by the goal checks and a
memory-against-file-size check.

Run by hand (never by ctest); see bench/exchange/README.md."""

import argparse
import filecmp
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # keep the source folder clean
import dataset  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
TICK = os.sysconf("SC_CLK_TCK")
GNU_TIME = "/usr/bin/time"


def say(text=""):
    print(text, flush=True)


# ---------------------------------------------------------------- processes

def proc_times(pid):
    """(own cpu s, reaped children cpu s) of a running process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3); utime is field 14.
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return (utime + stime) / TICK, (cutime + cstime) / TICK


def proc_hwm_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reset_hwm(pid):
    """Resets the peak RSS of a process to its current RSS (Linux >= 4.0)."""
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def children_of(pid):
    kids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if ppid == pid:
            kids.append(int(name))
    return kids


class DescendantPeaks:
    """Samples the peak RSS of every descendant of `root` (not root itself)
    while running; the sum of their peaks is the memory the root's workers
    used (rsync daemon: one process per connection plus its receiver)."""

    def __init__(self, root, period=0.02):
        self.root = root
        self.period = period
        self.peaks = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _run(self):
        while not self._stop.is_set():
            frontier = children_of(self.root)
            seen = set()
            while frontier:
                pid = frontier.pop()
                if pid in seen:
                    continue
                seen.add(pid)
                hwm = proc_hwm_kb(pid)
                if hwm:
                    self.peaks[pid] = max(self.peaks.get(pid, 0), hwm)
                frontier.extend(children_of(pid))
            self._stop.wait(self.period)

    def total_kb(self):
        return sum(self.peaks.values())


def run_child(args, env=None, cwd=None, stdout=None):
    """Runs a program to its end: (exit code, wall s, cpu s, max rss kB).
    CPU and peak memory are the program's own and those of the processes
    it waited for, as GNU time reports them; time is the parent so that the
    peak is not that of this Python process, which a forked child would
    inherit."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    fd, usage_path = tempfile.mkstemp(prefix="kxbench-usage-")
    os.close(fd)
    try:
        started = time.perf_counter()
        proc = subprocess.run(
            [GNU_TIME, "-q", "-f", "%U %S %M", "-o", usage_path] + args,
            env=full_env, cwd=cwd, stdout=stdout or subprocess.DEVNULL,
            stderr=subprocess.STDOUT)
        wall = time.perf_counter() - started
        with open(usage_path) as f:
            user, system, rss = f.read().split()[-3:]
    finally:
        os.unlink(usage_path)
    return proc.returncode, wall, float(user) + float(system), int(rss)


class Measure:
    def __init__(self, tool, part, wall, cpu, rss_kb, note=""):
        self.tool, self.part = tool, part
        self.wall, self.cpu, self.rss_kb = wall, cpu, rss_kb
        self.note = note


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            sys.exit("bench: %s ended early (exit %d)" %
                     (proc.args[0], proc.returncode))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    sys.exit("bench: nothing listens on port %d" % port)


def check(args, env=None):
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    proc = subprocess.run(args, env=full_env, capture_output=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stdout.decode(errors="replace"))
        sys.stderr.write(proc.stderr.decode(errors="replace"))
        sys.exit("bench: %s failed (exit %d)" % (" ".join(args[:3]),
                                                proc.returncode))
    return proc.stdout.decode("utf-8", errors="replace")


def ensure_tools(names):
    """Installs the Debian packages of missing tools with apt-get."""
    missing = [n for n in names if shutil.which(n) is None and
               not os.path.exists(os.path.join("/usr/bin", n))]
    if not missing:
        return
    say("bench: installing %s" % " ".join(missing))
    prefix = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(prefix + ["apt-get", "update"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(prefix + ["apt-get", "install", "-y"] + missing, env=env,
                   check=True, stdout=subprocess.DEVNULL)
    for n in missing:
        if shutil.which(n) is None:
            sys.exit("bench: %s is still missing" % n)


# ------------------------------------------------------------------ folders

def empty(folder):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


def place(source, target):
    """Puts the files of `source` into `target` as hard links (a copy when
    the two folders are on different file systems)."""
    os.makedirs(target, exist_ok=True)
    for name in dataset.files(source):
        src, dst = os.path.join(source, name), os.path.join(target, name)
        try:
            os.link(src, dst)
        except OSError:
            shutil.copy2(src, dst)


def same_files(source, target):
    names = dataset.files(source)
    if dataset.files(target) != names:
        return False
    _match, mismatch, errors = filecmp.cmpfiles(source, target, names,
                                                shallow=False)
    return not mismatch and not errors


def settle():
    """Writes dirty pages back so that no run pays for the one before."""
    os.sync()
    time.sleep(0.5)


# ------------------------------------------------------------------ Kestrix

# What a new server database holds as no-packing masks; --server-masks gives
# the client the same list instead of its seeded "*.*" packing mask.
SERVER_NO_PACKING_MASKS = (
    "*.zip", "*.7z", "*.rar", "*.gz", "*.tgz", "*.bz2", "*.xz", "*.lzma",
    "*.zst", "*.cab", "*.arj", "*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp",
    "*.mp3", "*.mp4", "*.avi", "*.mkv", "*.ogg", "*.docx")

class Kestrix:
    """A server installation with one account and a client installation set
    up for it, both made by kxinstall under `scratch`."""

    def __init__(self, bin_dir, scratch, cipher=None, server_masks=False):
        self.scratch = scratch
        self.server_home = os.path.join(scratch, "server")
        self.client_home = os.path.join(scratch, "client")
        self.site = os.path.join(scratch, "site")
        # The client keeps its session temporaries ("$$$.$$$") in the
        # user's cache folder; a private one keeps other clients of the
        # same user from touching them.
        self.client_env = {"KESTRIX_HOME": self.client_home,
                           "XDG_CACHE_HOME": os.path.join(scratch, "cache")}
        self.port = free_port()
        for home in (self.server_home, self.client_home, self.site):
            shutil.rmtree(home, ignore_errors=True)
        check([os.path.join(bin_dir, "kxinstall"), "server", self.server_home,
               "--port", str(self.port)])
        check([os.path.join(bin_dir, "kxinstall"), "client", self.client_home])
        self._console = open(os.path.join(scratch, "kxserv.console.log"), "wb")
        self.server = subprocess.Popen(
            [os.path.join(self.server_home, "kxserv"), "--headless"],
            stdin=subprocess.PIPE, stdout=self._console,
            stderr=subprocess.STDOUT, cwd=self.server_home,
            env=dict(os.environ, KESTRIX_HOME=self.server_home))
        try:
            self.server.stdin.write(b"START\n")
            self.server.stdin.flush()
            wait_for_port(self.port, self.server)
            self._set_up(scratch, cipher, server_masks)
        except BaseException:
            self.stop()
            raise

    def _set_up(self, scratch, cipher, server_masks):
        """The account (kxadmin) and the client's settings (a profile)."""
        admin = os.path.join(self.server_home, "kxadmin")
        home = {"KESTRIX_HOME": self.server_home}
        password_file = os.path.join(scratch, "bench.password")
        with open(password_file, "w") as f:
            f.write("bench-password\n")
        args = [admin, "account", "add", "--name", "bench", "--login",
                "bench", "--password-file", password_file, "--mailbox",
                "--sync", "0", "--send-action", "0"]
        key = b""
        if cipher is not None:
            key_base = os.path.join(scratch, "bench")
            check([admin, "key", "generate", "32", "--out", key_base], home)
            with open(key_base + ".key", "rb") as f:
                key = f.read()
            args += ["--cipher", str(cipher), "--key-file", key_base + ".key"]
        check(args, home)
        account = {}
        for line in check([admin, "account", "show", "bench"], home).splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                account[k.strip()] = v.strip()
        self.account_in = account["in_folder"]
        self.account_out = account["out_folder"]

        self.folders = {}
        lines = [b"[servers]", b"1_ip=127.0.0.1", b"1_port=%d" % self.port,
                 b"1_checked=yes", b"1_idx=0", b"1_ras=no",
                 b"1_ras_connection=", b"count=1", b"[options]",
                 b"login=bench", b"psw=bench-password", b"send_action=0",
                 b"reconnect=no", b"noclose_afterwork=no"]
        if cipher is None:
            lines.append(b"encrypted=no")
        else:
            lines += [b"encrypted=yes", b"encrypt_method=%d" % cipher,
                      b"encrypt_password=" + key]
        for role in ("in", "out", "inbuf", "outbuf", "arc"):
            folder = os.path.join(self.site, role) + "/"
            os.makedirs(folder, exist_ok=True)
            self.folders[role] = folder
            lines.append(("dir_%s=%s" % (role, folder)).encode())
        if server_masks:
            # No packing masks; the server's seeded no-packing masks.
            lines += [b"[arcmasks]", b"count=0", b"[nonarcmasks]",
                      b"count=%d" % len(SERVER_NO_PACKING_MASKS)]
            for i, mask in enumerate(SERVER_NO_PACKING_MASKS, 1):
                lines += [b"%d_mask=%s" % (i, mask.encode()),
                          b"%d_enable=yes" % i]
        profile = os.path.join(scratch, "bench.kpf")
        with open(profile, "wb") as f:
            f.write(b"\r\n".join(lines) + b"\r\n")
        check([os.path.join(self.client_home, "kxcl"), "--headless",
               "/IMPORT", profile], self.client_env)

    def session(self, label):
        """One client session; (wall, cpu, client rss kB, server rss kB)."""
        server_pid = self.server.pid
        hwm_reset = reset_hwm(server_pid)
        cpu_before = proc_times(server_pid)[0]
        out_path = os.path.join(self.scratch, "kxcl-%s.out" % label)
        with open(out_path, "wb") as out:
            code, wall, cpu, rss = run_child(
                [os.path.join(self.client_home, "kxcl"), "--headless",
                 "--connect", "--once"],
                env=self.client_env, stdout=out)
        if code != 0:
            sys.exit("bench: kxcl session %s ended with %d; see %s" %
                     (label, code, out_path))
        server_cpu = proc_times(server_pid)[0] - cpu_before
        server_rss = proc_hwm_kb(server_pid) if hwm_reset else 0
        return wall, cpu + server_cpu, rss, server_rss

    def upload(self, part, source):
        empty(self.account_in)
        empty(self.folders["out"])
        place(source, self.folders["out"])
        settle()
        wall, cpu, crss, srss = self.session("up-" + part)
        if not same_files(source, self.account_in):
            sys.exit("bench: upload of %s did not arrive intact" % part)
        empty(self.account_in)
        return Measure("Kestrix upload", part, wall, cpu, crss + srss,
                       "client %d MB + server %d MB" % (crss >> 10, srss >> 10))

    def download(self, part, source):
        empty(self.folders["in"])
        empty(self.account_out)
        place(source, self.account_out)
        settle()
        wall, cpu, crss, srss = self.session("down-" + part)
        if not same_files(source, self.folders["in"]):
            sys.exit("bench: download of %s did not arrive intact" % part)
        empty(self.folders["in"])
        return Measure("Kestrix download", part, wall, cpu, crss + srss,
                       "client %d MB + server %d MB" % (crss >> 10, srss >> 10))

    def stop(self):
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(30)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self._console.close()


# -------------------------------------------------------------------- rsync

class RsyncDaemon:
    """rsync --daemon on loopback with its own configuration and port."""

    def __init__(self, scratch):
        self.root = os.path.join(scratch, "rsyncd")
        self.dest = os.path.join(self.root, "dest")
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.dest)
        self.port = free_port()
        config = os.path.join(self.root, "rsyncd.conf")
        with open(config, "w") as f:
            f.write("use chroot = no\n"
                    "log file = %s/rsyncd.log\n"
                    "pid file = %s/rsyncd.pid\n"
                    "[bench]\n"
                    "path = %s\n"
                    "read only = no\n"
                    "uid = %d\n"
                    "gid = %d\n" % (self.root, self.root, self.dest,
                                    os.getuid(), os.getgid()))
        self.proc = subprocess.Popen(
            ["rsync", "--daemon", "--no-detach", "--config=" + config,
             "--address=127.0.0.1", "--port=%d" % self.port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.proc)

    def push(self, tool, part, source, options):
        empty(self.dest)
        settle()
        before = proc_times(self.proc.pid)[1]
        with DescendantPeaks(self.proc.pid) as peaks:
            code, wall, cpu, rss = run_child(
                ["rsync", "-a"] + options +
                [source + "/", "rsync://127.0.0.1:%d/bench/" % self.port])
            # The daemon reaps its connection process shortly after the end.
            deadline = time.time() + 10
            while children_of(self.proc.pid) and time.time() < deadline:
                time.sleep(0.02)
        if code != 0:
            sys.exit("bench: rsync %s ended with %d" % (" ".join(options),
                                                       code))
        server_cpu = proc_times(self.proc.pid)[1] - before
        if not same_files(source, self.dest):
            sys.exit("bench: rsync of %s did not arrive intact" % part)
        empty(self.dest)
        srss = peaks.total_kb()
        return Measure(tool, part, wall, cpu + server_cpu, rss + srss,
                       "client %d MB + daemon %d MB" % (rss >> 10, srss >> 10))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def compression_choice():
    """What `rsync -z` negotiates between two copies of this rsync: the
    first entry of its compress list."""
    lines = subprocess.run(["rsync", "--version"], capture_output=True,
                           text=True).stdout.splitlines()
    for i, line in enumerate(lines[:-1]):
        if line.strip().lower().startswith("compress list"):
            return lines[i + 1].split()[0]
    return "zlib"


# ------------------------------------------------------- local comparisons

def lbzip2(part, source, work):
    empty(work)
    place(source, work)
    settle()
    names = [os.path.join(work, n) for n in dataset.files(source)]
    code, wall, cpu, rss = run_child(
        ["lbzip2", "-9", "-k", "-f", "-n", str(os.cpu_count())] + names)
    if code != 0:
        sys.exit("bench: lbzip2 ended with %d" % code)
    packed = sum(os.path.getsize(n + ".bz2") for n in names)
    empty(work)
    return Measure("lbzip2 -9", part, wall, cpu, rss), packed


def copy(part, source, work):
    empty(work)
    target = os.path.join(work, "copy")
    settle()
    code, wall, cpu, rss = run_child(["cp", "-r", source, target])
    if code != 0:
        sys.exit("bench: cp ended with %d" % code)
    empty(work)
    return Measure("cp", part, wall, cpu, rss)


# ------------------------------------------------------------------- report

def ratio(value, base):
    return "%.2f" % (value / base) if base > 0 else "-"


def table(rows, bases):
    lines = ["| part | tool | wall s | CPU s | peak MB | wall ÷ Kx | "
             "CPU ÷ Kx | peak ÷ Kx |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for m in rows:
        b = bases[m.part]
        lines.append("| %s | %s | %.2f | %.2f | %.1f | %s | %s | %s |" % (
            m.part, m.tool, m.wall, m.cpu, m.rss_kb / 1024.0,
            ratio(m.wall, b.wall), ratio(m.cpu, b.cpu),
            ratio(m.rss_kb, b.rss_kb)))
    return "\n".join(lines)


def total(rows, tool, parts, name):
    chosen = [m for m in rows if m.tool == tool and m.part in parts]
    if len(chosen) != len(parts):
        return None
    return Measure(tool, name, sum(m.wall for m in chosen),
                   sum(m.cpu for m in chosen),
                   max(m.rss_kb for m in chosen))


def goals(rows):
    out = ["| goal | Kestrix | reference | Kestrix ÷ reference | met (≤ 1.15) |",
           "|---|---:|---:|---:|---|"]
    checks = [("compressible part, upload wall vs lbzip2 -9",
               "Kestrix upload", "lbzip2 -9", dataset.COMPRESSIBLE, "wall"),
              ("compressible part, download wall vs lbzip2 -9",
               "Kestrix download", "lbzip2 -9", dataset.COMPRESSIBLE, "wall"),
              ("compressible part, upload CPU vs lbzip2 -9",
               "Kestrix upload", "lbzip2 -9", dataset.COMPRESSIBLE, "cpu"),
              ("stored part, upload wall vs plain rsync",
               "Kestrix upload", "rsync", dataset.STORED, "wall"),
              ("stored part, download wall vs plain rsync",
               "Kestrix download", "rsync", dataset.STORED, "wall"),
              ("stored part, upload wall vs cp",
               "Kestrix upload", "cp", dataset.STORED, "wall"),
              ("stored part, download wall vs cp",
               "Kestrix download", "cp", dataset.STORED, "wall")]
    for title, kx_tool, ref_tool, parts, field in checks:
        kx = total(rows, kx_tool, parts, "+".join(parts))
        ref = total(rows, ref_tool, parts, "+".join(parts))
        if kx is None or ref is None:
            continue
        a, b = getattr(kx, field), getattr(ref, field)
        r = a / b if b > 0 else float("inf")
        out.append("| %s | %.2f s | %.2f s | %.2f | %s |" % (
            title, a, b, r, "yes" if r <= 1.15 else "**no**"))
    return "\n".join(out)


# --------------------------------------------------------------------- main

def machine(load_before, load_after):
    """One line about where and against what the numbers were taken."""
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short",
                             "HEAD"], capture_output=True,
                            text=True).stdout.strip() or "unknown"
    rsync = subprocess.run(["rsync", "--version"], capture_output=True,
                           text=True).stdout.split("\n", 1)[0].split()
    lbzip2 = subprocess.run(["lbzip2", "--version"], capture_output=True,
                            text=True)
    lbzip2 = (lbzip2.stdout or lbzip2.stderr).split("\n", 1)[0].strip()
    return ("Machine: %d cores (%s); load average %.1f at the start, %.1f "
            "at the end; source tree at commit %s; rsync %s; %s." % (
                os.cpu_count(), model, load_before, load_after, commit,
                rsync[2] if len(rsync) > 2 else "?", lbzip2))


def memory_check(kx, scratch, text_file, sizes_mb):
    """Peak memory of one upload and one download session moving a single
    text file of each size: constant when memory does not follow file
    size."""
    out = ["| file | upload: client MB | upload: server MB | "
           "download: client MB | download: server MB |",
           "|---:|---:|---:|---:|---:|"]
    folder = os.path.join(scratch, "memcheck")
    for size_mb in sizes_mb:
        empty(folder)
        path = os.path.join(folder, "single-%dmb.txt" % size_mb)
        with open(text_file, "rb") as f:
            block = f.read()
        with open(path, "wb") as f:
            left = size_mb << 20
            while left > 0:
                f.write(block[:left])
                left -= len(block)
        results = []
        for direction in ("out", "account_out"):
            if direction == "out":
                empty(kx.account_in)
                empty(kx.folders["out"])
                place(folder, kx.folders["out"])
            else:
                empty(kx.folders["in"])
                empty(kx.account_out)
                place(folder, kx.account_out)
            settle()
            _wall, _cpu, crss, srss = kx.session("mem-%d-%s" % (size_mb,
                                                                direction))
            results += [crss >> 10, srss >> 10]
        empty(kx.account_in)
        empty(kx.folders["in"])
        out.append("| %d MB | %d | %d | %d | %d |" % ((size_mb,) + tuple(results)))
    empty(folder)
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", default=os.environ.get("KX_BIN") or
                        os.path.join(ROOT, "build", "bin"),
                        help="folder of kxinstall, kxserv, kxcl, kxadmin")
    parser.add_argument("--scratch",
                        default=os.path.join(ROOT, "scratch", "exchange-bench"),
                        help="working folder (dataset, installations)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="dataset size factor (1.0 = about 300 MB)")
    parser.add_argument("--parts", default=",".join(dataset.PARTS),
                        help="comma-separated parts to run")
    parser.add_argument("--cipher", type=int, default=None,
                        help="encrypt the account with this cipher index")
    parser.add_argument("--server-masks", action="store_true",
                        help="give the client the server's no-packing masks "
                        "and no packing masks (default: its seeded masks)")
    parser.add_argument("--memory-sizes", default="8,128",
                        help="file sizes in MB of the memory check ('' = skip)")
    parser.add_argument("--repeat", type=int, default=1,
                        help="run each measurement N times, keep the fastest")
    parser.add_argument("--markdown", help="also write the report here")
    args = parser.parse_args()

    for program in ("kxinstall", "kxserv", "kxcl", "kxadmin"):
        if not os.path.exists(os.path.join(args.bin, program)):
            sys.exit("bench: %s is missing in %s (build first)" %
                     (program, args.bin))
    ensure_tools(["rsync", "lbzip2", "time"])
    os.makedirs(args.scratch, exist_ok=True)
    scratch = os.path.abspath(args.scratch)
    parts_wanted = [p for p in args.parts.split(",") if p]

    say("bench: dataset (scale %.2f) in %s" % (args.scale, scratch))
    parts = dataset.generate(os.path.join(scratch, "data"), scale=args.scale)
    work = os.path.join(scratch, "work")

    load_before = os.getloadavg()[0]
    kx = Kestrix(args.bin, scratch, args.cipher, args.server_masks)
    daemon = None
    rows, bases, sizes, packed = [], {}, {}, {}
    try:
        daemon = RsyncDaemon(scratch)
        for part in parts_wanted:
            source = parts[part]
            sizes[part] = dataset.size(source)
            say("bench: %s (%d files, %.1f MB)" % (
                part, len(dataset.files(source)), sizes[part] / 2**20))
            steps = [
                ("Kestrix upload", lambda: kx.upload(part, source)),
                ("Kestrix download", lambda: kx.download(part, source)),
                ("rsync -z", lambda: daemon.push("rsync -z", part, source,
                                                 ["-z"])),
                ("rsync -z (zlib)", lambda: daemon.push(
                    "rsync -z (zlib)", part, source,
                    ["-z", "--compress-choice=zlib"])),
                ("rsync", lambda: daemon.push("rsync", part, source, [])),
                ("lbzip2 -9", lambda: lbzip2(part, source, work)),
                ("cp", lambda: copy(part, source, work)),
            ]
            for name, step in steps:
                result = None
                for _ in range(args.repeat):
                    attempt = step()
                    if isinstance(attempt, tuple):
                        attempt, packed[part] = attempt
                    if result is None or attempt.wall < result.wall:
                        result = attempt
                say("  %-18s wall %7.2f s  cpu %7.2f s  peak %7.1f MB  %s" % (
                    name, result.wall, result.cpu, result.rss_kb / 1024.0,
                    result.note))
                rows.append(result)
                if name == "Kestrix upload":
                    bases[part] = result
        memory = ""
        sizes_mb = [int(s) for s in args.memory_sizes.split(",") if s]
        if sizes_mb:
            say("bench: memory against file size")
            text_dir = parts["text"]
            memory = memory_check(
                kx, scratch,
                os.path.join(text_dir, dataset.files(text_dir)[0]), sizes_mb)
    finally:
        if daemon is not None:
            daemon.stop()
        kx.stop()

    for tool in sorted({m.tool for m in rows}, key=[m.tool for m in rows].index):
        t = total(rows, tool, parts_wanted, "all")
        if t is not None:
            rows.append(t)
    bases["all"] = total(rows, "Kestrix upload", parts_wanted, "all")

    report = [machine(load_before, os.getloadavg()[0]), ""]
    report += ["Client masks: %s; server masks: seeded (22 no-packing masks "
               "such as *.gz, *.jpg; no packing masks); plain exchange mode, "
               "%s." % ("the server's no-packing masks, no packing masks"
                        if args.server_masks else "seeded (packing mask *.*)",
                        "cipher %d" % args.cipher if args.cipher is not None
                        else "no encryption"), ""]
    if args.repeat > 1:
        report += ["Each row is the fastest of %d runs." % args.repeat, ""]
    report.append("Dataset: " + ", ".join(
        "%s %.1f MB (%d files%s)" % (
            p, sizes[p] / 2**20, len(dataset.files(parts[p])),
            ", bzip2 -9 to %.0f%%" % (100.0 * packed[p] / sizes[p])
            if p in packed and sizes[p] else "")
        for p in parts_wanted) + ".")
    report.append("")
    report.append("`rsync -z` negotiates %s here; `rsync -z (zlib)` "
                  "forces zlib (`--compress-choice=zlib`)." %
                  compression_choice())
    report.append("")
    report.append(table(rows, bases))
    report.append("")
    report.append("Peak MB of the 'all' rows is the largest of the parts. "
                  "Ratios divide by the Kestrix upload of the same part.")
    report.append("")
    report.append(goals(rows))
    if memory:
        report.append("")
        report.append("Peak memory of a session moving one text file:")
        report.append("")
        report.append(memory)
    text = "\n".join(report)
    say()
    say(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
