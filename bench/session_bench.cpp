// Many clients at once against one listener: each session uploads and
// downloads ten small files. Reports the time, the peak resident memory of
// the process and the number of files that did not arrive (must be 0).
// With encryption on, the key derivation of each session's containers
// (PBKDF2) dominates; without it the framing, packing and store remain.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/filetools.h"
#include "net/connection.h"
#include "protocol/packing.h"
#include "server/log/server_log.h"
#include "server/session/tcp_serv.h"
#include "server/store/accounts.h"
#include "server/store/initial_database.h"
#include "server/store/startup_db.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;

constexpr int kFilesPerSession = 10;

// One server holding `count` accounts, named u0 onward, each with its own folders. `serv` is
// declared after `env` and the members `env` points at, so those outlive the server.
struct Site {
  std::string home;
  db::DataModule dm;
  server::ServerOptions options;
  std::unique_ptr<server::ServerLog> log;
  server::AccountSessions accounts;
  server::SessionEnv env;
  std::unique_ptr<server::TCPServ> serv;
  int count = 0;

  Site(int sessions, bool encrypted) : count(sessions) {
    // The home folder ends with a slash because every path below is built by concatenation.
    home = (std::filesystem::temp_directory_path() /
            ("kx_session_bench_" + std::to_string(::getpid())))
               .string() +
           "/";
    // Clears what an earlier `Site` left behind, since every argument set in this process uses the
    // same pid-based path.
    std::filesystem::remove_all(home);
    ForceDirectories(home);
    std::string error;
    server::CreateInitialDatabase(home + "kestrix.abs", "pw", 3006, &error);
    server::OpenAndUpgradeDatabase(dm, home, "pw", &options, nullptr);
    options.diskspace_warning = false;
    log = std::make_unique<server::ServerLog>(home + "kxserv.log");
    env.dm = &dm;
    env.log = log.get();
    // The lambda captures `this`, so `Site` must stay where it was constructed while the server
    // runs.
    env.options = [this] { return options; };
    env.accounts = &accounts;
    for (int i = 0; i < sessions; ++i) {
      server::Account a;
      std::string login = "u" + std::to_string(i);
      std::string base = home + login + "/";
      a.name = login;
      a.login = login;
      a.psw = "p";
      a.in_folder = base + "in/";
      a.out_folder = base + "out/";
      a.inbuf_folder = base + "inbuf/";
      a.outbuf_folder = base + "outbuf/";
      a.arc_folder = base + "arc/";
      for (auto* f : {&a.in_folder, &a.out_folder, &a.inbuf_folder,
                      &a.outbuf_folder, &a.arc_folder}) {
        ForceDirectories(*f);
      }
      // `client/` and `got/` are the client side of the exchange and are used only by `RunClient`.
      ForceDirectories(base + "client/");
      ForceDirectories(base + "got/");
      a.encrypted = encrypted;
      // Method 3 and the key "k" + login must match the `PackKey` that `RunClient` builds;
      // otherwise extraction fails.
      a.encryptmethod = 3;
      a.encryptpassword = "k" + login;
      server::InsertAccount(dm, a);
    }
    serv = std::make_unique<server::TCPServ>(env, 30s);
    // Clients take the port from `serv->port()` rather than from a fixed number.
    serv->Start(0, "127.0.0.1");
  }
  ~Site() {
    serv->Stop();
    std::filesystem::remove_all(home);
  }
};

// Writes `tag0.txt` to `tag9.txt`. For example, f = 3 with tag "up" gives 2348 bytes of 'd'
// followed by "up", 2350 bytes in all.
void Fill(const std::string& folder, const std::string& tag) {
  for (int f = 0; f < kFilesPerSession; ++f) {
    std::string body(2048 + f * 100, static_cast<char>('a' + f));
    body += tag;
    FILE* out =
        std::fopen((folder + tag + std::to_string(f) + ".txt").c_str(), "wb");
    std::fwrite(body.data(), 1, body.size(), out);
    std::fclose(out);
  }
}

// One client session: upload every file of client/, download into got/.
bool RunClient(const Site& site, int i, bool encrypted) {
  std::string login = "u" + std::to_string(i);
  std::string base = site.home + login + "/";
  protocol::PackKey key{encrypted, 3, "k" + login};
  try {
    auto c = net::Connect("127.0.0.1", site.serv->port(), 30s, 30s);
    // The order of the handshake is fixed: version, then login, password and a fixed identifier
    // line, with "OK" and "YES" expected at the marked points.
    c->WriteLine("4.0");
    if (c->ReadLine() != "OK") return false;
    c->WriteLine(login);
    c->WriteLine("p");
    c->WriteLine("0011223344AA");
    if (c->ReadLine() != "YES") return false;
    protocol::Packer packer;
    // Each file goes out as MORE, name, original size, transfer size and the block, followed by a
    // wait for "OK". The single container name is reused, so the container is deleted before the
    // next file.
    for (const auto& file : FindFiles(base + "client/", "*.*")) {
      std::string container = base + "up.$$$";
      auto packed = protocol::PackOne(packer, key, container, base + "client/",
                                      file.name, protocol::PackLevel::kMaximum,
                                      protocol::PackAlgorithm::kBzip2);
      if (!packed.status) return false;
      c->WriteLine("MORE");
      c->WriteLine(file.name);
      c->WriteLine(std::to_string(file.size));
      c->WriteLine(std::to_string(packed.transfer_size));
      c->WriteBlockFromFile(container, packed.transfer_size);
      if (c->ReadLine() != "OK") return false;
      DeleteFileIfExists(base + "client/" + file.name);
      DeleteFileIfExists(container);
    }
    c->WriteLine("DONESEND");
    if (c->ReadLine() != "YES") return false;
    // The count is bounded to 0 through 2^20. The line after it is read and ignored.
    std::int64_t count = c->ReadNumber(0, 1 << 20);
    c->ReadLine();
    // Each incoming file is MORE, name, a line, the transfer size, a line and the block. It is
    // unpacked into `got/` before "OK" is sent.
    for (std::int64_t f = 0; f < count; ++f) {
      c->ReadLine();  // MORE
      std::string name = c->ReadLine();
      c->ReadLine();
      std::int64_t transfer = c->ReadNumber(0, 1 << 30);
      c->ReadLine();
      std::string container = base + "got/in.$$$";
      c->ReadBlockToFile(container, transfer);
      if (!protocol::OpenChecked(packer, key, container, base + "got/", name) ||
          !protocol::ExtractAll(packer)) {
        return false;
      }
      c->WriteLine("OK");
    }
    if (c->ReadLine() != "DONESEND") return false;
    c->ReadLine();  // 0 messages
    c->ReadLine();  // SETTINGS-NO
    return true;
  } catch (const net::NetError&) {
    return false;
  }
}

void BM_ConcurrentSessions(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const bool encrypted = state.range(1) != 0;
  Site site(sessions, encrypted);
  std::int64_t lost = 0;
  std::int64_t failed = 0;
  for (auto _ : state) {
    // Paused setup empties `in/` and `got/` and refills `client/` and `out/`, so every iteration
    // starts with 10 files on each side.
    state.PauseTiming();
    for (int i = 0; i < sessions; ++i) {
      std::string base = site.home + "u" + std::to_string(i) + "/";
      for (const char* sub : {"in/", "got/"}) {
        std::filesystem::remove_all(base + sub);
        ForceDirectories(base + sub);
      }
      Fill(base + "client/", "up");
      Fill(base + "out/", "down");
    }
    state.ResumeTiming();
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    // One thread per session. Each captures `site` by reference and adds to the atomic `ok`.
    for (int i = 0; i < sessions; ++i) {
      clients.emplace_back(
          [&, i] { ok += RunClient(site, i, encrypted) ? 1 : 0; });
    }
    for (auto& t : clients) t.join();
    state.PauseTiming();
    failed += sessions - ok;
    for (int i = 0; i < sessions; ++i) {
      std::string base = site.home + "u" + std::to_string(i) + "/";
      // Every session should leave 10 uploads in `in/` and 10 downloads in `got/`. With 200
      // sessions all complete, `lost` stays 0.
      lost += kFilesPerSession -
              static_cast<int>(FindFiles(base + "in/", "*.*").size());
      lost += kFilesPerSession -
              static_cast<int>(FindFiles(base + "got/", "*.*").size());
    }
    state.ResumeTiming();
  }
  rusage usage{};
  // `RUSAGE_SELF` gives the process-wide peak so far, which includes earlier argument sets.
  getrusage(RUSAGE_SELF, &usage);
  state.counters["sessions"] = sessions;
  state.counters["failed_sessions"] = static_cast<double>(failed);
  state.counters["lost_files"] = static_cast<double>(lost);
  // On Linux `ru_maxrss` is in kilobytes, so dividing by 1024 gives megabytes.
  state.counters["peak_rss_mb"] = usage.ru_maxrss / 1024.0;
}
// Three configurations run, each for 2 iterations: one encrypted session, and 200 sessions with
// and without encryption.
BENCHMARK(BM_ConcurrentSessions)
    ->ArgNames({"sessions", "encrypted"})
    ->Args({1, 1})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
