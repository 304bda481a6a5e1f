"""kxinstall lays out complete server and client folders and refuses to
overwrite an installation."""

import os
import stat
import unittest

import kxharness as kx


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kx.Scratch()

    def tearDown(self):
        self.scratch.close()

    def test_server_and_client_layout(self):
        server = self.scratch.sub("server")
        kx.install("server", server, "--port", "4123", "--language",
                   "russian.ini")
        for name in ("kestrix.abs", "kestrix.ini", "languages/english.ini",
                     "languages/russian.ini", "languages/ukrainian.ini",
                     "help/index.html"):
            self.assertTrue(os.path.isfile(os.path.join(server, name)), name)
        self.assertTrue(os.path.isdir(os.path.join(server, "reports")))
        ini = os.path.join(server, "kestrix.ini")
        self.assertEqual(stat.S_IMODE(os.stat(ini).st_mode), 0o600)
        with open(ini, "rb") as f:
            self.assertIn(b"language=russian.ini\r\n", f.read())

        client = self.scratch.sub("client")
        kx.install("client", client)
        self.assertTrue(os.path.isfile(os.path.join(client, "kxcl.abs")))
        self.assertFalse(os.path.exists(os.path.join(client, "reports")))
        with open(os.path.join(client, "kestrix.ini"), "rb") as f:
            self.assertIn(b"language=english.ini\r\n", f.read())

    def test_refusals(self):
        server = self.scratch.sub("server")
        kx.install("server", server)
        before = open(os.path.join(server, "kestrix.abs"), "rb").read()
        again = kx.run([kx.program("kxinstall"), "server", server], check=False)
        self.assertEqual(again.returncode, 1)
        self.assertIn(b"already holds an installation", again.stderr)
        self.assertEqual(open(os.path.join(server, "kestrix.abs"), "rb").read(),
                         before)
        for args in (["bogus", self.scratch.sub("x")],
                     ["server", self.scratch.sub("y"), "--port", "70000"],
                     ["server"]):
            proc = kx.run([kx.program("kxinstall")] + args, check=False)
            self.assertEqual(proc.returncode, 2, args)

    def test_database_password_setting(self):
        client = self.scratch.sub("client")
        kx.run([kx.program("kxinstall"), "client", client,
                "--db-password-file", "-"], input=b"s3cret\n")
        with open(os.path.join(client, "kestrix.ini"), "rb") as f:
            self.assertIn(b"password=s3cret\r\n", f.read())
        with open(os.path.join(client, "kxcl.abs"), "rb") as f:
            self.assertNotIn(b"SQLite format", f.read(64))


if __name__ == "__main__":
    unittest.main()
