"""Sessions routed through a real SOCKS server (dante) on loopback."""

import os
import subprocess
import unittest

import kxharness as kx

DANTED = "/usr/sbin/danted"


class Dante:
    """A danted listening on a free loopback port, logging every connect."""

    def __init__(self, scratch):
        self.folder = scratch.sub("dante")
        os.makedirs(self.folder, exist_ok=True)
        self.port = kx.free_port()
        self.log_path = os.path.join(self.folder, "danted.log")
        lines = [
            "logoutput: %s" % self.log_path,
            "internal: 127.0.0.1 port = %d" % self.port,
            "external: 127.0.0.1",
            "socksmethod: none",
            "clientmethod: none",
        ]
        if os.geteuid() == 0:
            lines += ["user.privileged: root", "user.unprivileged: nobody"]
        lines += [
            "client pass {", "  from: 127.0.0.0/8 to: 0.0.0.0/0",
            "  log: error", "}",
            "socks pass {", "  from: 127.0.0.0/8 to: 0.0.0.0/0",
            "  command: connect", "  log: connect", "}",
        ]
        config = os.path.join(self.folder, "danted.conf")
        kx.write(config, "\n".join(lines) + "\n")
        self._out = open(os.path.join(self.folder, "console.txt"), "wb")
        self.proc = subprocess.Popen(
            [DANTED, "-f", config, "-p", os.path.join(self.folder, "pid")],
            stdout=self._out, stderr=subprocess.STDOUT)
        kx.wait_for_port(self.port, proc=self.proc)

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self._out.close()


@unittest.skipUnless(os.access(DANTED, os.X_OK),
                     "dante-server (/usr/sbin/danted) is not installed")
class SocksTest(kx.ServerTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dante = Dante(cls.scratch)

    @classmethod
    def tearDownClass(cls):
        cls.dante.stop()
        super().tearDownClass()

    def socks_site(self, login, version, port):
        site = kx.Site(self.scratch, name=login, login=login,
                       server=self.server)
        kx.set_ini(site.home, "options", {
            "socksversion": version, "sockshost": "127.0.0.1",
            "socksport": str(port)})
        kx.write(os.path.join(site.folders["out"], "up.txt"),
                 b"through the proxy " * 500)
        kx.write(os.path.join(site.account["out_folder"], "down.txt"),
                 b"back through the proxy " * 500)
        return site

    def test_session_through_dante(self):
        # Password authentication of dante checks system accounts, which a
        # test cannot add cleanly; the route without authentication is used.
        for version in ("5", "4", "4A"):
            with self.subTest(version=version):
                login = "socks" + version.lower()
                site = self.socks_site(login, version, self.dante.port)
                code, output = kx.session(site)
                self.assertEqual(code, 0, output)
                self.assertEqual(
                    kx.folder_files(site.account["in_folder"]),
                    {"up.txt": b"through the proxy " * 500})
                self.assertEqual(kx.folder_files(site.folders["in"]),
                                 {"down.txt": b"back through the proxy " * 500})
                self.assertEqual(self.server.account(login)["last_returncode"],
                                 "0")
        # The proxy logged the connects to the server's port.
        connects = [line for line in self.dante.log().splitlines()
                    if "127.0.0.1.%d" % self.server.port in line]
        self.assertTrue(connects, self.dante.log())

    def test_proxy_that_is_not_there_fails_the_session(self):
        site = self.socks_site("nosocks", "5", kx.free_port())
        kx.session(site)
        self.assertEqual(kx.folder_files(site.account["in_folder"]), {})
        self.assertEqual(self.server.account("nosocks")["last_returncode"],
                         "-1")
        self.assertEqual(
            kx.folder_files(site.folders["outbuf"]) or
            kx.folder_files(site.folders["out"]),
            {"up.txt": b"through the proxy " * 500})


if __name__ == "__main__":
    unittest.main()
