"""One 200 MB file each way in one session: both arrive whole, and neither
program holds a file's worth of memory while doing it."""

import hashlib
import os
import sys
import unittest

import kxharness as kx

SIZE = 200 * 1000 * 1000
MEMORY_LIMIT_KB = 200 * 1024


def make_file(path, tag):
    """A text file of SIZE bytes (numbered lines, so it packs well but not
    trivially); returns its SHA-256."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    digest = hashlib.sha256()
    written = 0
    n = 0
    with open(path, "wb") as f:
        while written < SIZE:
            block = b"".join(b"%s line %010d of the big report\r\n" % (tag, i)
                             for i in range(n, n + 20000))
            n += 20000
            block = block[:SIZE - written]
            f.write(block)
            digest.update(block)
            written += len(block)
    return digest.hexdigest()


class BigFileTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kx.Scratch()
        self.server = kx.Installation(self.scratch)

    def tearDown(self):
        code = self.server.stop()
        self.scratch.close()
        self.assertEqual(code, 0)

    def test_two_hundred_megabytes_each_way(self):
        site = kx.Site(self.scratch, name="big", login="big",
                       server=self.server)
        up = make_file(os.path.join(site.folders["out"], "up.txt"), b"UP")
        down = make_file(os.path.join(site.account["out_folder"], "down.txt"),
                         b"DOWN")
        server_watch = kx.RssWatch(self.server.proc.pid)
        run = kx.ClientRun(site)
        client_watch = kx.RssWatch(run.proc.pid)
        code = run.wait(timeout=600)
        client_kb = client_watch.stop()
        server_kb = server_watch.stop()
        sys.stderr.write("\npeak resident memory: kxserv %d kB, kxcl %d kB\n"
                         % (server_kb, client_kb))
        self.assertEqual(code, 0, run.output())
        received_up = os.path.join(site.account["in_folder"], "up.txt")
        received_down = os.path.join(site.folders["in"], "down.txt")
        self.assertEqual(os.path.getsize(received_up), SIZE)
        self.assertEqual(os.path.getsize(received_down), SIZE)
        self.assertEqual(kx.sha256_file(received_up), up)
        self.assertEqual(kx.sha256_file(received_down), down)
        self.assertEqual(self.server.account("big")["last_returncode"], "0")
        self.assertLess(server_kb, MEMORY_LIMIT_KB)
        self.assertLess(client_kb, MEMORY_LIMIT_KB)


if __name__ == "__main__":
    unittest.main()
