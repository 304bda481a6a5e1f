// Account look-ups of the session handshake against 10 000 accounts, from 1
// to 200 threads at once. Every read goes through the guarded statement
// object, so the multi-threaded rate stays at the one-thread rate: the guard,
// not the engine, is the limit. The unindexed variant shows what the login
// index is worth.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "db/guarded.h"
#include "server/store/accounts.h"
#include "server/store/initial_database.h"
#include "server/store/schema.h"

namespace {

using namespace kx::server;

constexpr int kAccounts = 10000;

struct Fixture {
  std::string folder;
  kx::db::DataModule dm;

  explicit Fixture(bool with_index) {
    char tmpl[] = "/tmp/kx_store_bench_XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    std::string error;
    const std::string file = folder + "kestrix.abs";
    if (!CreateInitialDatabase(file, "bench", 3006, &error) ||
        !dm.base().Open(file, "bench", kx::db::Database::Mode::kOpenExisting,
                        &error) ||
        !UpgradeSchema(dm, 1, folder, nullptr, nullptr).ok())
      std::abort();
    if (!with_index) dm.base().ExecScript("drop index users_login");
    kx::db::Transaction t(dm.base());
    for (int k = 0; k < kAccounts; ++k) {
      Account a;
      a.name = "Account " + std::to_string(k);
      a.login = "login" + std::to_string(k);
      a.psw = "psw" + std::to_string(k);
      a.in_folder = folder + "u/" + std::to_string(k) + "/in/";
      a.out_folder = folder + "u/" + std::to_string(k) + "/out/";
      a.mac = "00-11-22-33-44-55";
      a.ip = "10.0.0.1";
      if (!InsertAccount(dm, a).ok()) std::abort();
    }
    if (!t.Commit()) std::abort();
  }
  ~Fixture() {
    dm.base().Close();
    std::filesystem::remove_all(folder);
  }
};

Fixture& Shared(bool with_index) {
  static std::unique_ptr<Fixture> indexed, plain;
  auto& f = with_index ? indexed : plain;
  if (!f) f = std::make_unique<Fixture>(with_index);
  return *f;
}

// The reads one accepted connection makes before its mode line.
void Handshake(kx::db::DataModule& dm, int k) {
  const std::string login = "login" + std::to_string(k);
  const std::string psw = "psw" + std::to_string(k);
  benchmark::DoNotOptimize(ReadLogScreenFlag(dm, login));
  benchmark::DoNotOptimize(CheckCredentials(dm, login, psw));
  benchmark::DoNotOptimize(ReadAccountName(dm, login));
  benchmark::DoNotOptimize(ReadAccountLogging(dm, login));
  int64_t i = FindAccountId(dm, login, psw).value();
  benchmark::DoNotOptimize(ReadAccountFolders(dm, i));
  benchmark::DoNotOptimize(ReadAccountActions(dm, i));
  benchmark::DoNotOptimize(IsAccountBlocked(dm, login, psw));
  benchmark::DoNotOptimize(CheckMacLock(dm, login, psw, "00-11-22-33-44-55"));
  benchmark::DoNotOptimize(CheckIpLock(dm, login, psw, "10.0.0.1"));
  benchmark::DoNotOptimize(ReadAccountCipher(dm, login));
}

void BM_HandshakeReads(benchmark::State& state) {
  const bool with_index = state.range(0) != 0;
  static std::atomic<int> next{0};
  if (state.thread_index() == 0) Shared(with_index);  // built before timing
  for (auto _ : state) {
    const int k = next.fetch_add(7919) % kAccounts;
    Handshake(Shared(with_index).dm, k < 0 ? -k : k);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(with_index ? "handshakes, login indexed"
                            : "handshakes, no index");
}

void BM_EngineLookupOnly(benchmark::State& state) {
  // The statement alone, prepared once, without the guard: the engine's own
  // cost of one login look-up.
  auto& f = Shared(true);
  kx::db::Statement st(f.dm.base());
  st.Prepare("select i from users where login=:login");
  int k = 0;
  for (auto _ : state) {
    st.SetText(":login", "login" + std::to_string(k++ % kAccounts));
    st.Open();
    benchmark::DoNotOptimize(st.Int("i"));
    st.Close();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Shared fixtures are built on first use by thread 0; the setup call keeps
// that out of the measured threads.
static void Setup(const benchmark::State&) {
  Shared(true);
  Shared(false);
}

BENCHMARK(BM_EngineLookupOnly)->Setup(Setup);
BENCHMARK(BM_HandshakeReads)
    ->Arg(1)
    ->Threads(1)
    ->Threads(200)
    ->UseRealTime()
    ->Setup(Setup);
BENCHMARK(BM_HandshakeReads)
    ->Arg(0)
    ->Threads(1)
    ->Threads(20)
    ->UseRealTime()
    ->Setup(Setup);

BENCHMARK_MAIN();
