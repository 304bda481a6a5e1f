"""Many clients at once against one server: every file arrives once, at
its own account, and every session ends with return code 0."""

import concurrent.futures
import hashlib
import os
import unittest

import kxharness as kx

CLIENTS = 50
FILES_EACH_WAY = 5


def payload(login, direction, n):
    """Distinct, partly compressible contents naming their owner."""
    seed = hashlib.sha256(("%s/%s/%d" % (login, direction, n)).encode())
    text = b"%s %s file %d\r\n" % (login.encode(), direction.encode(), n)
    return text * (200 + 150 * n) + seed.digest() * (40 * (n + 1))


class LoadTest(kx.ServerTest):
    def make_sites(self, count, prefix):
        def make(n):
            login = "%s%02d" % (prefix, n)
            site = kx.Site(self.scratch, name=login, login=login,
                           server=self.server)
            up = {"up%d.txt" % i: payload(login, "up", i)
                  for i in range(FILES_EACH_WAY)}
            down = {"down%d.txt" % i: payload(login, "down", i)
                    for i in range(FILES_EACH_WAY)}
            for name, data in up.items():
                kx.write(os.path.join(site.folders["out"], name), data)
            for name, data in down.items():
                kx.write(os.path.join(site.account["out_folder"], name), data)
            return site, up, down
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            return list(pool.map(make, range(count)))

    def run_all(self, sites):
        runs = []
        for site, _up, _down in sites:
            # Each client is a machine of its own, with its own cache
            # folder (ClientRun's default).
            runs.append(kx.ClientRun(site))
        return [(run.wait(), run.output()) for run in runs]

    def check(self, sites, results):
        for (site, up, down), (code, output) in zip(sites, results):
            with self.subTest(login=site.login):
                self.assertEqual(code, 0, output)
                self.assertEqual(kx.folder_files(site.account["in_folder"]), up)
                self.assertEqual(kx.folder_files(site.folders["in"]), down)
                for folder in (site.folders["out"], site.folders["outbuf"],
                               site.account["out_folder"],
                               site.account["outbuf_folder"]):
                    self.assertEqual(os.listdir(folder), [], folder)
                self.assertEqual(kx.results_row(output, "Files sent"),
                                 FILES_EACH_WAY, output)
                self.assertEqual(kx.results_row(output, "Files received"),
                                 FILES_EACH_WAY, output)
                self.assertEqual(
                    self.server.account(site.login)["last_returncode"], "0")

    def test_fifty_clients_at_once(self):
        sites = self.make_sites(CLIENTS, "load")
        self.check(sites, self.run_all(sites))

    # Installations of one user run at once: each packs into a temporary
    # folder of its own, so no container is taken by another installation.
    def test_installations_of_one_user_at_once(self):
        cache = self.scratch.sub("shared-cache")
        sites = self.make_sites(10, "shared")
        for _round in range(3):
            for site, up, down in sites:
                for name, data in up.items():
                    kx.write(os.path.join(site.folders["out"], name), data)
                for name, data in down.items():
                    kx.write(os.path.join(site.account["out_folder"], name),
                             data)
            runs = [kx.ClientRun(site, env={"XDG_CACHE_HOME": cache})
                    for site, _up, _down in sites]
            codes = [run.wait() for run in runs]
            for (site, up, down), run, code in zip(sites, runs, codes):
                self.assertEqual(code, 0)
                self.assertEqual(kx.folder_files(site.account["in_folder"]),
                                 up, run.output())
                self.assertEqual(kx.folder_files(site.folders["in"]), down,
                                 run.output())


if __name__ == "__main__":
    unittest.main()
