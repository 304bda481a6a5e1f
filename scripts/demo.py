#!/usr/bin/env python3
"""The main job: a complete server + client exchange on this machine.

Lays out a server and a client installation under scratch/demo, starts the
server headless on a free port, creates an encrypted account with kxadmin,
drops sample files on both sides, queues a message and a settings profile,
runs one client session and shows what moved where. Expects a finished
build in build/bin (scripts/demo builds it)."""

import os
import random
import shutil
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "bin")
SCRATCH = os.path.join(ROOT, "scratch", "demo")
SERVER = os.path.join(SCRATCH, "server")
CLIENT = os.path.join(SCRATCH, "client")
SITE = os.path.join(SCRATCH, "site")  # the remote site's working folders


def say(text=""):
    print(text, flush=True)


def heading(text):
    say()
    say("== " + text)


def run(args, home=None, stdin=None, check=True):
    env = dict(os.environ)
    if home:
        env["KESTRIX_HOME"] = home
    proc = subprocess.run(args, env=env, input=stdin, capture_output=True)
    if check and proc.returncode != 0:
        sys.stderr.write(proc.stdout.decode(errors="replace"))
        sys.stderr.write(proc.stderr.decode(errors="replace"))
        sys.exit("demo: %s failed with exit code %d" %
                 (" ".join(os.path.basename(a) for a in args[:3]),
                  proc.returncode))
    return proc.stdout.decode("utf-8", errors="replace")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            sys.exit("demo: the server ended early (exit %d)" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    sys.exit("demo: the server does not listen on port %d" % port)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def listing(folder):
    rows = []
    for root, _dirs, names in os.walk(folder):
        for name in sorted(names):
            path = os.path.join(root, name)
            rows.append((os.path.relpath(path, folder), os.path.getsize(path)))
    return rows


def show_folder(title, folder):
    rows = listing(folder)
    say("  %s (%s): %s" % (title, folder, "empty" if not rows else ""))
    for name, size in rows:
        say("      %-28s %10d bytes" % (name, size))


def sample_files(rng):
    words = ("kestrix moves files messages and settings between sites "
             "invoice order report stock price delivery route").split()
    text = "\r\n".join(" ".join(rng.choice(words) for _ in range(12))
                       for _ in range(20000)).encode()
    return {
        "report-2026-12.txt": text,
        "photo.jpg": bytes(rng.getrandbits(8) for _ in range(200000)),
        "empty.dat": b"",
        "Отчёт за декабрь.csv": ("дата;сумма\r\n" * 3000).encode("utf-8"),
    }


def main():
    if os.path.exists(SCRATCH):
        shutil.rmtree(SCRATCH)
    os.makedirs(SCRATCH)
    rng = random.Random(2026)
    port = free_port()

    heading("Installations")
    run([os.path.join(BIN, "kxinstall"), "server", SERVER, "--port", str(port)])
    run([os.path.join(BIN, "kxinstall"), "client", CLIENT])
    say("  server: %s (port %d)" % (SERVER, port))
    say("  client: %s" % CLIENT)

    heading("Starting the server headless")
    server_log = open(os.path.join(SCRATCH, "kxserv.console.log"), "wb")
    server = subprocess.Popen(
        [os.path.join(SERVER, "kxserv"), "--headless"], stdin=subprocess.PIPE,
        stdout=server_log, stderr=subprocess.STDOUT,
        env=dict(os.environ, KESTRIX_HOME=SERVER))
    try:
        server.stdin.write(b"START\n")
        server.stdin.flush()
        wait_for_port(port, server)
        say("  listening on 127.0.0.1:%d" % port)
        exchange(port, rng)
    finally:
        if server.poll() is None:
            server.stdin.write(b"EXIT\n")
            server.stdin.flush()
            try:
                server.wait(30)
            except subprocess.TimeoutExpired:
                server.terminate()
                server.wait()
        server_log.close()
    heading("Server console")
    with open(os.path.join(SCRATCH, "kxserv.console.log"), "rb") as f:
        for line in f.read().decode("utf-8", errors="replace").splitlines():
            say("  " + line)
    say()
    say("Server stopped (exit %d). Everything is left in %s" %
        (server.returncode, SCRATCH))


def exchange(port, rng):
    admin = os.path.join(SERVER, "kxadmin")

    heading("Account 'demo' with a generated key (Rijndael 128)")
    key_base = os.path.join(SCRATCH, "demo")
    run([admin, "key", "generate", "32", "--out", key_base], home=SERVER)
    key_file = key_base + ".key"
    write(os.path.join(SCRATCH, "demo.password"), b"demo-password\n")
    run([admin, "account", "add", "--name", "Demo site", "--login", "demo",
         "--password-file", os.path.join(SCRATCH, "demo.password"),
         "--mailbox", "--cipher", "3", "--key-file", key_file], home=SERVER)
    account = {}
    for line in run([admin, "account", "show", "demo"], home=SERVER).splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            account[k.strip()] = v.strip()
    out_folder, in_folder = account["out_folder"], account["in_folder"]
    say("  mailbox: in %s, out %s" % (in_folder, out_folder))

    heading("Sample files")
    files = sample_files(rng)
    for name, data in files.items():
        write(os.path.join(out_folder, "to-site-" + name), data)
        write(os.path.join(SITE, "out", "from-site-" + name), data)
    show_folder("server out (for the site)", out_folder)
    show_folder("client out (for the centre)", os.path.join(SITE, "out"))

    heading("Client settings from a profile (route, login, key)")
    with open(key_file, "rb") as f:
        key = f.read()
    lines = [b"[servers]", b"1_ip=127.0.0.1", b"1_port=%d" % port,
             b"1_checked=yes", b"1_idx=0", b"1_ras=no", b"1_ras_connection=",
             b"count=1", b"[options]", b"login=demo", b"psw=demo-password",
             b"encrypted=yes", b"encrypt_method=3", b"encrypt_password=" + key,
             b"results_window=yes", b"noclose_afterwork=no"]
    for role in ("in", "out", "inbuf", "outbuf", "arc"):
        folder = os.path.join(SITE, role) + "/"
        os.makedirs(folder, exist_ok=True)
        lines.append(("dir_%s=%s" % (role, folder)).encode())
    setup = os.path.join(SCRATCH, "setup.kpf")
    write(setup, b"\r\n".join(lines) + b"\r\n")
    run([os.path.join(CLIENT, "kxcl"), "--headless", "/IMPORT", setup],
        home=CLIENT)
    say("  imported %s" % setup)

    heading("Queued on the server: a message and a settings profile")
    message = os.path.join(SCRATCH, "message.txt")
    write(message, "Good morning! New price lists are in your in folder.\n"
          .encode())
    run([admin, "message", "send", "--to", "demo", message], home=SERVER)
    profile = os.path.join(SCRATCH, "pushed.kpf")
    write(profile, b"[options]\r\ntry_count=5\r\ndtformat=[yyyy-mm-dd hh:nn:ss]\r\n")
    run([admin, "profile", "queue", "--to", "demo", profile], home=SERVER)
    say("  message: %s" % message)
    say("  profile: %s (try_count=5, a new time-stamp picture)" % profile)

    heading("One client session")
    started = time.time()
    output = run([os.path.join(CLIENT, "kxcl"), "--headless", "--connect",
                  "--once"], home=CLIENT)
    for line in output.splitlines():
        say("  " + line)
    say("  (%.1f s)" % (time.time() - started))

    heading("What moved where")
    show_folder("centre received (account in folder)", in_folder)
    show_folder("site received (client in folder)", os.path.join(SITE, "in"))
    show_folder("left in server out", out_folder)
    show_folder("left in client out", os.path.join(SITE, "out"))

    heading("Message received by the client")
    body = sqlcipher(os.path.join(CLIENT, "kxcl.abs"),
                     "select body from messages order by i;")
    say("  " + (rtf_text(body).strip() or "(none)"))

    heading("Profile applied by the client")
    exported = os.path.join(SCRATCH, "client-after.kpf")
    run([os.path.join(CLIENT, "kxcl"), "--headless", "/EXPORT", exported],
        home=CLIENT)
    with open(exported, "rb") as f:
        for line in f.read().decode("cp1251").splitlines():
            if line.startswith(("try_count=", "dtformat=")):
                say("  " + line)

    heading("Daily report")
    for line in run([admin, "report", "now"], home=SERVER).splitlines():
        say("  " + line)


def rtf_text(rtf):
    """The plain text of a simple RTF body (enough to show a message)."""
    import re
    rtf = re.sub(r"\{\\fonttbl.*?\}\}", "", rtf, flags=re.S)
    rtf = re.sub(r"\{\\colortbl.*?\}", "", rtf, flags=re.S)
    rtf = re.sub(r"\\par(?![a-z])", "\n", rtf)
    rtf = re.sub(r"\\[a-z]+-?\d* ?", "", rtf)
    return rtf.replace("{", "").replace("}", "").replace("\r", "")


def sqlcipher(db, query):
    if not shutil.which("sqlcipher"):
        return "(install the sqlcipher command to read the client's database)"
    password = ""
    with open(os.path.join(os.path.dirname(db), "kestrix.ini"), "rb") as f:
        for line in f.read().decode("cp1251").splitlines():
            if line.startswith("password="):
                password = line.split("=", 1)[1]
    script = "PRAGMA key='%s';\n.headers off\n%s\n" % (
        password.replace("'", "''"), query)
    proc = subprocess.run(["sqlcipher", db], input=script.encode(),
                          capture_output=True)
    return proc.stdout.decode("cp1251", errors="replace")


if __name__ == "__main__":
    main()
