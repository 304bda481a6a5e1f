"""Real kxserv and kxcl processes exchanging files over loopback."""

import os
import unittest

import kxharness as kx

TEXT = b"".join(b"line %d of a compressible report\r\n" % i for i in range(5000))
NAMES = {
    "report.txt": TEXT,
    "with spaces in name.txt": b"spaces " * 100,
    "Отчёт за декабрь.txt": "кириллица ".encode("utf-8") * 300,
    "empty.txt": b"",
    "random.bin.txt": os.urandom(70000),
}


class ExchangeTest(kx.ServerTest):
    def test_both_ways_encrypted_with_awkward_names(self):
        site = kx.Site(self.scratch, name="awkward", login="awkward",
                       cipher=3, key=b"Sec#Key-of-site1", server=self.server)
        self.put(site.folders["out"], NAMES)
        self.put(site.account["out_folder"],
                 {"to " + k: v for k, v in NAMES.items()})
        code, output = site.connect()
        self.assertEqual(code, 0, output)
        self.assertEqual(kx.folder_files(site.account["in_folder"]), NAMES)
        self.assertEqual(kx.folder_files(site.folders["in"]),
                         {"to " + k: v for k, v in NAMES.items()})
        for folder in (site.folders["out"], site.folders["outbuf"],
                       site.account["out_folder"], site.account["outbuf_folder"]):
            self.assertEqual(kx.folder_files(folder), {}, folder)
        self.assertEqual(kx.results_row(output, "Files sent"), len(NAMES))
        self.assertEqual(kx.results_row(output, "Files received"), len(NAMES))
        self.assertEqual(self.server.account("awkward")["last_returncode"], "0")

    def test_send_actions_on_both_sides(self):
        for action in (0, 1, 2):
            with self.subTest(action=action):
                login = "act%d" % action
                site = kx.Site(self.scratch, name=login, login=login,
                               server=self.server, server_send_action=action,
                               client_send_action=action)
                self.put(site.folders["out"], {"up.txt": b"up"})
                self.put(site.account["out_folder"], {"down.txt": b"down"})
                code, output = site.connect()
                self.assertEqual(code, 0, output)
                self.assertIn("up.txt", kx.folder_files(site.account["in_folder"]))
                self.assertIn("down.txt", kx.folder_files(site.folders["in"]))
                kept = {0: {}, 1: None, 2: {}}[action]
                client_out = kx.folder_files(site.folders["out"])
                server_out = kx.folder_files(site.account["out_folder"])
                if action == 1:
                    self.assertEqual(client_out, {"up.txt": b"up"})
                    self.assertEqual(server_out, {"down.txt": b"down"})
                else:
                    self.assertEqual(client_out, kept)
                    self.assertEqual(server_out, kept)
                if action == 2:
                    self.assertEqual(kx.folder_files(site.folders["arc"]),
                                     {"up.txt": b"up"})
                    self.assertEqual(
                        kx.folder_files(site.account["arc_folder"]),
                        {"down.txt": b"down"})
                self.assertEqual(kx.folder_files(site.folders["outbuf"]), {})
                self.assertEqual(
                    kx.folder_files(site.account["outbuf_folder"]), {})

    def test_list_modes_send_only_what_is_missing(self):
        for sync in (1, 2):
            with self.subTest(sync=sync):
                login = "sync%d" % sync
                site = kx.Site(self.scratch, name=login, login=login,
                               server=self.server, sync=sync,
                               server_send_action=1, client_send_action=1)
                self.put(site.folders["out"], {"a.txt": b"aaa", "b.txt": b"bb"})
                self.put(site.account["out_folder"], {"c.txt": b"c" * 50})
                code, output = site.connect()
                self.assertEqual(code, 0, output)
                self.assertEqual(kx.results_row(output, "Files sent"), 2)
                self.assertEqual(kx.results_row(output, "Files received"), 1)
                # Both sides keep their copies (action 1): nothing new to move.
                code, output = site.connect()
                self.assertEqual(code, 0, output)
                self.assertEqual(kx.results_row(output, "Files sent"), 0)
                self.assertEqual(kx.results_row(output, "Files received"), 0)
                # A changed file travels again.
                self.put(site.folders["out"], {"a.txt": b"changed content"})
                code, output = site.connect()
                self.assertEqual(kx.results_row(output, "Files sent"), 1)
                self.assertEqual(
                    kx.folder_files(site.account["in_folder"])["a.txt"],
                    b"changed content")

    def test_every_cipher_round_trip(self):
        for cipher in range(8):
            with self.subTest(cipher=cipher):
                login = "cipher%d" % cipher
                site = kx.Site(self.scratch, name=login, login=login,
                               cipher=cipher, key=("k%dЖ" % cipher).encode("cp1251"),
                               server=self.server)
                self.put(site.folders["out"], {"up.txt": TEXT})
                self.put(site.account["out_folder"], {"down.txt": TEXT[:999]})
                code, output = site.connect()
                self.assertEqual(code, 0, output)
                self.assertEqual(kx.folder_files(site.account["in_folder"]),
                                 {"up.txt": TEXT})
                self.assertEqual(kx.folder_files(site.folders["in"]),
                                 {"down.txt": TEXT[:999]})

    def test_key_mismatch_loses_nothing(self):
        # The client cannot open what the server sends: it closes the
        # connection during the download, the file waits for the next try.
        site = kx.Site(self.scratch, name="nokey", login="nokey", cipher=3,
                       key=b"the-server-key", client_cipher=None,
                       server=self.server)
        self.put(site.folders["out"], {"up.txt": b"plain upload"})
        self.put(site.account["out_folder"], {"down.txt": b"secret"})
        site.connect(check=False)
        self.assertEqual(kx.folder_files(site.account["in_folder"]),
                         {"up.txt": b"plain upload"})
        self.assertEqual(kx.folder_files(site.folders["in"]), {})
        waiting = {**kx.folder_files(site.account["out_folder"]),
                   **kx.folder_files(site.account["outbuf_folder"])}
        self.assertEqual(waiting, {"down.txt": b"secret"})
        self.assertEqual(self.server.account("nokey")["last_returncode"], "5")
        self.assertIn("cannot be opened with the encryption key",
                      site.client_log())

        # The server cannot open what the client sends: return code 4.
        site = kx.Site(self.scratch, name="otherkey", login="otherkey",
                       cipher=3, key=b"the-server-key", client_cipher=3,
                       client_key=b"another-key-text", server=self.server)
        self.put(site.folders["out"], {"up.txt": b"for the centre"})
        site.connect(check=False)
        self.assertEqual(kx.folder_files(site.account["in_folder"]), {})
        waiting = {**kx.folder_files(site.folders["out"]),
                   **kx.folder_files(site.folders["outbuf"])}
        self.assertEqual(waiting, {"up.txt": b"for the centre"})
        self.assertEqual(self.server.account("otherkey")["last_returncode"],
                         "4")

    def test_messages_and_profile(self):
        site = kx.Site(self.scratch, name="msgs", login="msgs",
                       server=self.server)
        for n in (1, 2, 3):
            body = self.scratch.sub("message%d.txt" % n)
            kx.write(body, b"message number %d\n" % n)
            self.server.admin("message", "send", "--to", "msgs", body)
        profile = self.scratch.sub("pushed.kpf")
        kx.write(profile, b"[options]\r\ntry_count=7\r\n")
        self.server.admin("profile", "queue", "--to", "msgs", profile)
        code, output = site.connect()
        self.assertEqual(code, 0, output)
        self.assertEqual(kx.results_row(output, "Messages received"), 3)
        history = self.server.admin("message", "history", "msgs")
        self.assertEqual(history.count("Delivered"), 3, history)
        self.assertNotIn("Waiting", history)
        bodies = kx.sql(os.path.join(site.home, "kxcl.abs"),
                        "select body from messages order by i;")
        self.assertLess(bodies.index("message number 1"),
                        bodies.index("message number 2"))
        self.assertLess(bodies.index("message number 2"),
                        bodies.index("message number 3"))
        exported = self.scratch.sub("after.kpf")
        kx.run([os.path.join(site.home, "kxcl"), "--headless", "/EXPORT",
                exported], env={"KESTRIX_HOME": site.home})
        with open(exported, "rb") as f:
            self.assertIn(b"try_count=7\r\n", f.read())
        # Delivered once: the next session brings no new message.
        site.connect()
        count = kx.sql(os.path.join(site.home, "kxcl.abs"),
                       "select count(*) from messages;")
        self.assertEqual(count.strip(), "3")

    def test_blocked_auto_import_drops_the_profile(self):
        site = kx.Site(self.scratch, name="blocked", login="blocked",
                       server=self.server)
        kx.sql(os.path.join(site.home, "kxcl.abs"),
               "update options set block_auto_import=1;")
        profile = self.scratch.sub("refused.kpf")
        kx.write(profile, b"[options]\r\ntry_count=9\r\n")
        self.server.admin("profile", "queue", "--to", "blocked", profile)
        code, output = site.connect()
        self.assertEqual(code, 0, output)
        exported = self.scratch.sub("blocked-after.kpf")
        kx.run([os.path.join(site.home, "kxcl"), "--headless", "/EXPORT",
                exported], env={"KESTRIX_HOME": site.home})
        with open(exported, "rb") as f:
            self.assertNotIn(b"try_count=9\r\n", f.read())
        self.assertEqual(os.listdir(site.folders["inbuf"]), [])


if __name__ == "__main__":
    unittest.main()
