"""Sessions broken on purpose: a process killed while the proxy between
client and server holds the conversation still at an exact byte, or the
connection cut there. Afterwards the account's return code names the phase,
every file is still somewhere it can be delivered from, and the next
session finishes the delivery."""

import os
import unittest

import kxharness as kx

# Random contents do not shrink when packed, so byte counts on the wire
# follow the file sizes: three files of 300 000 bytes each way put byte
# 450 000 of a direction in the middle of its second file.
UP_FILES = {"up%d.bin" % i: os.urandom(300000) for i in range(3)}
DOWN_FILES = {"down%d.bin" % i: os.urandom(300000) for i in range(3)}
MIDDLE = 450000


def digests(files):
    return {name: kx.hashlib.sha256(data).hexdigest()[:16]
            for name, data in files.items()}


def contents(folder):
    """{name: short digest} of a folder, for readable failures."""
    return digests(kx.folder_files(folder))


class FaultTest(kx.ServerTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.proxy = kx.Proxy(cls.server.port)

    @classmethod
    def tearDownClass(cls):
        cls.proxy.close()
        super().tearDownClass()

    def make_site(self, login, sync=0, options=b""):
        # List modes offer only what lies in the out folders, so a file
        # caught in a buffer is offered again only when the out folder kept
        # its copy: they run with send action 1 (keep), as sites using them
        # do.
        action = 1 if sync else 0
        site = kx.Site(self.scratch, name=login, login=login, sync=sync,
                       server=self.server, server_send_action=action,
                       client_send_action=action)
        kx.route_site(site, self.proxy.port)
        if options:
            site.import_profile(b"[options]\r\n" + options)
        for name, data in UP_FILES.items():
            kx.write(os.path.join(site.folders["out"], name), data)
        for name, data in DOWN_FILES.items():
            kx.write(os.path.join(site.account["out_folder"], name), data)
        return site

    def places(self, site):
        """Where each kind of file may rest between sessions."""
        acc = site.account
        return {
            "up": (site.folders["out"], site.folders["outbuf"],
                   site.folders["arc"], acc["in_folder"]),
            "down": (acc["out_folder"], acc["outbuf_folder"],
                     site.folders["in"]),
        }

    def assert_nothing_lost(self, site):
        places = self.places(site)
        for kind, files in (("up", UP_FILES), ("down", DOWN_FILES)):
            for name, data in files.items():
                copies = [folder for folder in places[kind]
                          if os.path.isfile(os.path.join(folder, name))]
                self.assertTrue(copies, "%s is nowhere" % name)
                for folder in copies:
                    with open(os.path.join(folder, name), "rb") as f:
                        self.assertEqual(f.read(), data,
                                         "%s damaged in %s" % (name, folder))
        # Nothing half-made in the folders other programs read from.
        self.assertLessEqual(set(kx.folder_files(site.account["in_folder"])),
                             set(UP_FILES))
        self.assertLessEqual(set(kx.folder_files(site.folders["in"])),
                             set(DOWN_FILES))

    def assert_delivered(self, site):
        code, output = kx.session(site)
        self.assertEqual(code, 0, output)
        self.assertEqual(contents(site.account["in_folder"]), digests(UP_FILES))
        self.assertEqual(contents(site.folders["in"]), digests(DOWN_FILES))
        kept = site.account["send_action"] == "1"
        self.assertEqual(contents(site.folders["out"]),
                         digests(UP_FILES) if kept else {})
        self.assertEqual(contents(site.account["out_folder"]),
                         digests(DOWN_FILES) if kept else {})
        for folder in (site.folders["outbuf"], site.account["outbuf_folder"]):
            self.assertEqual(contents(folder), {}, folder)
        expected = "0" if site.account["sync_action"] == "0" else "7"
        self.assertEqual(self.server.account(site.login)["last_returncode"],
                         expected)

    def break_session(self, site, how, direction, at):
        """Runs one session of the site and breaks it: "cut" drops the
        connection after `at` bytes in `direction`; "client" or "server"
        kills that process while the proxy holds the conversation there."""
        self.proxy.arm(direction, at, "cut" if how == "cut" else "stall")
        run = kx.ClientRun(site)
        try:
            if not self.proxy.tripped.wait(60):
                run.kill()
                self.fail("the break at byte %d %s was never reached "
                          "(connections %d):\n%s" % (
                              at, direction, self.proxy.connections,
                              run.output()))
            if how == "client":
                run.kill()
            elif how == "server":
                self.server.kill()
            self.proxy.close_all()
        finally:
            run.wait()
        if how == "server":
            kx.restart_server(self.server)
        return run

    def test_faults_in_file_phases(self):
        # (break, direction, mode, return code); a killed server writes
        # none, so the new account keeps its -1.
        cases = [
            ("client", kx.UP, 0, 6),
            ("client", kx.DOWN, 0, 5),
            ("cut", kx.UP, 0, 6),
            ("cut", kx.DOWN, 0, 5),
            ("cut", kx.UP, 1, 10),
            ("cut", kx.DOWN, 1, 9),
            ("client", kx.UP, 2, 10),
            ("client", kx.DOWN, 2, 9),
            ("server", kx.UP, 0, -1),
        ]
        for how, direction, sync, code in cases:
            with self.subTest(how=how, direction=direction, sync=sync):
                login = "%s-%s-%d" % (how, direction, sync)
                site = self.make_site(login, sync=sync)
                run = self.break_session(site, how, direction, MIDDLE)
                self.assertEqual(
                    kx.wait_returncode(self.server, login, code), str(code),
                    run.output())
                self.assert_nothing_lost(site)
                self.assert_delivered(site)

    # A server killed during a download leaves its temporary container in
    # the account's outbuf folder; the next session removes it instead of
    # delivering it as a file.
    def test_server_killed_during_download(self):
        site = self.make_site("server-down")
        self.break_session(site, "server", kx.DOWN, MIDDLE)
        self.assertEqual(self.server.account("server-down")["last_returncode"],
                         "-1")
        self.assert_nothing_lost(site)
        self.assert_delivered(site)

    def test_faults_in_message_phase(self):
        # A short first message, then a long one: the break falls inside
        # the second, after the first has been confirmed.
        long_text = "".join("%s\n" % os.urandom(40).hex()
                            for _ in range(4000))
        bodies = ["first message\n", "second " + long_text, "third\n"]
        for how in ("client", "cut"):
            with self.subTest(how=how):
                login = "msg-" + how
                site = kx.Site(self.scratch, name=login, login=login,
                               server=self.server)
                kx.route_site(site, self.proxy.port)
                for n, body in enumerate(bodies):
                    path = self.scratch.sub("%s-%d.txt" % (login, n))
                    kx.write(path, body)
                    self.server.admin("message", "send", "--to", login, path)
                run = self.break_session(site, how, kx.DOWN, 20000)
                self.assertEqual(kx.wait_returncode(self.server, login, 2),
                                 "2", run.output())
                history = self.server.admin("message", "history", login)
                self.assertEqual(history.count("Delivered"), 1, history)
                self.assertEqual(history.count("Waiting"), 2, history)
                code, output = kx.session(site)
                self.assertEqual(code, 0, output)
                history = self.server.admin("message", "history", login)
                self.assertEqual(history.count("Delivered"), 3, history)
                rows = kx.sql(os.path.join(site.home, "kxcl.abs"),
                              "select body from messages order by i;")
                for word in ("first message", "second", "third"):
                    self.assertEqual(rows.count(word), 1, word)
                self.assertLess(rows.index("first message"),
                                rows.index("second"))
                self.assertLess(rows.index("second"), rows.index("third"))

    def test_reconnect_after_a_cut_finishes_the_delivery(self):
        site = self.make_site(
            "reconnect", options=b"reconnect=yes\r\ntry_count=3\r\n")
        self.proxy.arm(kx.UP, MIDDLE, "cut")
        before = self.proxy.connections
        run = kx.ClientRun(site)
        run.wait()
        output = run.output()
        self.assertEqual(self.proxy.connections - before, 2, output)
        self.assertEqual(contents(site.account["in_folder"]), digests(UP_FILES))
        self.assertEqual(contents(site.folders["in"]), digests(DOWN_FILES))
        self.assertEqual(self.server.account("reconnect")["last_returncode"],
                         "0")


if __name__ == "__main__":
    unittest.main()
