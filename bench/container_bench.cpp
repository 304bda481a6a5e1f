// Packed containers: the cost of packing against the bzip2 tool, of each
// cipher, and of the packing choice for content that does not compress.
//
//   build/bin/container_bench
//
// Pack64MBTextVsBzip2 reports ratio = our time / `bzip2 -9` time on the same
// 64 MB text file in the same run (goal: 0.6 or less on two cores).
// ChoosePackingRandomVsBzip2 reports ratio = ChoosePacking (trial, then
// stored) / (`bzip2 -9` + copy) on 64 MB of random bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/cipher_table.h"
#include "protocol/container_packer.h"
#include "protocol/packing.h"

// Declared here so that `posix_spawnp` in `Bzip2Seconds` can hand the child process the current
// environment, which includes the PATH it searches for `bzip2`.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kx::protocol::PackAlgorithm;
using kx::protocol::Packer;
using kx::protocol::PackLevel;

// 64 << 20 = 67,108,864 bytes. This is the size of both the text and the random input, and it is
// what each iteration reports as bytes processed.
constexpr size_t kBig = 64u << 20;
constexpr size_t kCipherSample = 32u << 20;

// The folder is created once per process, when the function-local static is first initialised.
// Every other file path in this benchmark is built under it, which is why a failed `mkdtemp`
// aborts.
const fs::path& Scratch() {
  static const fs::path dir = [] {
    std::string pattern =
        (fs::temp_directory_path() / "kx-container-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // Kept in a plain buffer: the atexit handler runs after `dir` is gone.
    static char created[4096];
    // `created` is static storage and starts zeroed, so copying at most 4095 characters still
    // leaves a terminating zero for `remove_all`.
    pattern.copy(created, sizeof created - 1);
    // A lambda with no captures converts to the plain function pointer that `atexit` takes, so it
    // can reach only statics such as `created`.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(created, ec);
    });
    return fs::path(pattern);
  }();
  return dir;
}

// Text of words and numbers in lines, like the logs and reports sent.
fs::path TextFile() {
  // The text is written on the first call only; later calls get the same path without rewriting
  // the file.
  static const fs::path path = [] {
    const fs::path p = Scratch() / "text.txt";
    static const char* kWords[] = {
        "account", "folder", "message",  "client", "server",  "session",
        "packed",  "report", "delivery", "queue",  "profile", "return",
        "code",    "the",    "of",       "and",    "to",      "in"};
    // The fixed seed makes the file the same in every run, so the ratio against `bzip2` compares
    // identical input.
    std::mt19937 rng(42);
    std::ofstream out(p, std::ios::binary);
    std::string line;
    size_t written = 0;
    while (written < kBig) {
      line.clear();
      // Each line holds 4 to 13 words.
      const int words = 4 + static_cast<int>(rng() % 10);
      for (int i = 0; i < words; ++i) {
        // The 18 here is the number of entries in `kWords`.
        line += kWords[rng() % 18];
        // About one word in five is followed by a number from 0 to 99999, with a space on each
        // side.
        line +=
            (rng() % 5 == 0) ? " " + std::to_string(rng() % 100000) + " " : " ";
      }
      line += "\r\n";
      // The last line is cut short so the file is exactly `kBig` bytes. For example, if 20 bytes
      // remain and the line is 50 bytes long, only 20 are written.
      const size_t take = std::min(line.size(), kBig - written);
      out.write(line.data(), static_cast<std::streamsize>(take));
      written += take;
    }
    return p;
  }();
  return path;
}

// An existing file with this name is returned unchanged, whatever its size. New files use the
// fixed seed 7.
fs::path RandomFile(size_t size, const char* name) {
  const fs::path p = Scratch() / name;
  if (fs::exists(p)) return p;
  std::mt19937_64 rng(7);
  std::ofstream out(p, std::ios::binary);
  // Each write is 65,536 eight-byte values, which is 512 KiB.
  std::vector<uint64_t> block(1 << 16);
  // Only whole blocks are written. `kBig` and `kCipherSample` are exact multiples of 512 KiB,
  // giving 128 and 64 blocks.
  for (size_t done = 0; done < size; done += block.size() * 8) {
    for (auto& v : block) v = rng();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
  }
  return p;
}

// Runs `bzip2 -9 -c file > out` without a shell; seconds taken.
double Bzip2Seconds(const fs::path& file, const fs::path& out) {
  // The measured time includes spawning and starting the process as well as the compression
  // itself.
  const auto start = std::chrono::steady_clock::now();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File descriptor 1 of the child is opened on `out`, truncated, with mode 0600. This stands in
  // for the shell's `> out`.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string a0 = "bzip2", a1 = "-9", a2 = "-c", a3 = file.string();
  // `argv` needs mutable `char*`. The strings own the storage until the spawn has returned.
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "bzip2", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // -1 signals failure. Callers treat any value of 0 or below as "the tool did not run".
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit by a signal or with a nonzero code also counts as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// There is one iteration with manual time. Only our packing becomes the iteration time; the
// `bzip2` run that follows in the same iteration is reported only as a counter.
void Pack64MBTextVsBzip2(benchmark::State& state) {
  const fs::path text = TextFile();
  const std::string container = (Scratch() / "text.kxp").string();
  Packer packer;
  double ours = 0;
  double tool = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    packer.Create(container);
    // -1 selects no cipher; `CipherCost` labels negative indexes "none".
    packer.SetCipher(-1);
    packer.SetLevel(PackLevel::kMaximum);
    packer.SetAlgorithm(PackAlgorithm::kBzip2);
    packer.AddFile(text.string());
    if (!packer.Close()) state.SkipWithError("packing failed");
    ours = Seconds(start);
    // The manual time is set before `bzip2` runs, so the tool's time never enters the benchmark's
    // own figure.
    state.SetIterationTime(ours);
    tool = Bzip2Seconds(text, Scratch() / "text.bz2");
    if (tool <= 0) state.SkipWithError("the bzip2 tool did not run");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
  state.counters["bzip2_s"] = tool;
  state.counters["ours_s"] = ours;
  // For example, ours 6 s against tool 10 s gives 0.6, the stated goal. The ratio stays 0 when
  // `bzip2` did not run.
  state.counters["ratio"] = tool > 0 ? ours / tool : 0;
  // This divides the container's size by the `.bz2` file's size; a value below 1 means our
  // container is smaller.
  state.counters["size_vs_bzip2"] =
      static_cast<double>(fs::file_size(container)) /
      static_cast<double>(fs::file_size(Scratch() / "text.bz2"));
}
BENCHMARK(Pack64MBTextVsBzip2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Stored content through each cipher: the cipher's own cost.
void CipherCost(benchmark::State& state) {
  // The argument runs from -1 to 7, and -1 packs with no cipher.
  const int cipher = static_cast<int>(state.range(0));
  // Random bytes together with `PackLevel::kNone` leave storing plus the cipher, so the difference
  // between cipher indexes is the cipher's cost.
  const fs::path file = RandomFile(kCipherSample, "cipher.bin");
  const std::string container = (Scratch() / "cipher.kxp").string();
  Packer packer;
  // The password is set once, before the loop and before any `Create`.
  packer.SetPassword("benchmark key");
  for (auto _ : state) {
    packer.Create(container);
    packer.SetCipher(cipher);
    packer.SetLevel(PackLevel::kNone);
    packer.AddFile(file.string());
    if (!packer.Close()) state.SkipWithError("packing failed");
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * kCipherSample));
  // Negative indexes have no table entry, so they get the literal label "none".
  state.SetLabel(cipher < 0 ? "none"
                            : kx::protocol::FindCipher(cipher)->list_text);
}
// This registers nine cases: no cipher, then indexes 0 to 7.
BENCHMARK(CipherCost)->DenseRange(-1, 7)->Unit(benchmark::kMillisecond);

void ChoosePackingRandomVsBzip2(benchmark::State& state) {
  const fs::path file = RandomFile(kBig, "random.bin");
  const std::string container = (Scratch() / "random.kxp").string();
  Packer packer;
  double ours = 0;
  double tool = 0;
  bool packed = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The call uses a default key and default masks. The base folder is passed with a trailing
    // slash and the file name separately.
    const auto choice = kx::protocol::ChoosePackingServer(
        packer, kx::protocol::PackKey{}, kx::protocol::PackingMasks{},
        container, Scratch().string() + "/", "random.bin", kBig);
    if (!choice.status) state.SkipWithError("packing failed");
    // `packed` is kept for the label, which shows whether packing or storing was chosen.
    packed = choice.packed;
    ours = Seconds(start);
    state.SetIterationTime(ours);
    // The tool side is `bzip2` plus a plain copy, the by-hand equivalent of trying compression and
    // then storing.
    tool = Bzip2Seconds(file, Scratch() / "random.bz2");
    const auto copy_start = std::chrono::steady_clock::now();
    fs::copy_file(file, Scratch() / "random.copy",
                  fs::copy_options::overwrite_existing);
    tool += Seconds(copy_start);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
  state.counters["bzip2_copy_s"] = tool;
  state.counters["ours_s"] = ours;
  state.counters["ratio"] = tool > 0 ? ours / tool : 0;
  state.SetLabel(packed ? "PACKED" : "NOPACK");
}
BENCHMARK(ChoosePackingRandomVsBzip2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

// Supplies `main`, which runs the three registered benchmarks.
BENCHMARK_MAIN();
