// FileCrc32 over a 512 MB file (in the page cache) against zlib's crc32()
// over the same bytes in memory; prints file speed / memory speed.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/crc32unit.h"
#include "common/host_text.h"

namespace {

namespace fs = std::filesystem;

// `path` is the same file as `folder / "data.bin"`, in the system encoding that `FileCrc32` takes.
// `bytes` keeps its contents in memory for the zlib side.
struct Fixture {
  fs::path folder;
  std::string path;  // CP1251
  std::vector<unsigned char> bytes;
};

// `main` sets this before any benchmark runs; both benchmarks dereference it without a check.
Fixture* g_fixture = nullptr;

void BM_FileCrc32(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t value = 0;
    int read_error = 0;
    // A read counts as successful only when the call returns true and `read_error` stays 0.
    if (!kx::FileCrc32(g_fixture->path, value, read_error) || read_error) {
      state.SkipWithError("cannot read the test file");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(g_fixture->bytes.size()));
}
BENCHMARK(BM_FileCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();

// `crc32` takes a `uInt` length, so the buffer is fed in chunks of at most 1 GiB. At 512 MB that
// is a single call.
void BM_ZlibCrc32InMemory(benchmark::State& state) {
  const auto& bytes = g_fixture->bytes;
  for (auto _ : state) {
    // A zero length with `Z_NULL` returns zlib's starting CRC value.
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t done = 0;
    while (done < bytes.size()) {
      const uInt chunk =
          static_cast<uInt>(std::min<size_t>(bytes.size() - done, 1u << 30));
      crc = crc32(crc, bytes.data() + done, chunk);
      done += chunk;
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ZlibCrc32InMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Console output plus the seconds per iteration of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // After the normal console output, each successful run's real time is stored in seconds. The
  // benchmarks use `kMillisecond`, hence the division by 1e3.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        seconds_[run.run_name.function_name] =
            run.GetAdjustedRealTime() / 1e3;  // reported in milliseconds
      }
    }
  }
  // The map is keyed by function name, so a later run with the same name replaces the earlier
  // value.
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  size_t megabytes = 512;
  // `KX_CRC_BENCH_MB` overrides the size. A non-numeric value parses as 0 and is raised to 1.
  if (const char* mb = std::getenv("KX_CRC_BENCH_MB")) {
    megabytes = std::max<size_t>(1, std::strtoul(mb, nullptr, 10));
  }
  Fixture fixture;
  fixture.folder = fs::temp_directory_path() /
                   ("kx_crc32_bench_" + std::to_string(::getpid()));
  fs::create_directories(fixture.folder);
  const fs::path file = fixture.folder / "data.bin";
  // If the path cannot be expressed in the system encoding, the path is empty and `BM_FileCrc32`
  // skips with an error.
  fixture.path = kx::SystemPath(file).value_or("");
  // 512 << 20 = 536,870,912 bytes. The size is a multiple of 8, so the loop below fills every
  // byte.
  fixture.bytes.resize(megabytes << 20);
  std::mt19937_64 rng(1);
  for (size_t i = 0; i + 8 <= fixture.bytes.size(); i += 8) {
    const uint64_t r = rng();
    std::memcpy(&fixture.bytes[i], &r, 8);
  }
  {
    // The scope closes the stream, which flushes the file before anything reads it.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(fixture.bytes.data()),
              static_cast<std::streamsize>(fixture.bytes.size()));
  }
  g_fixture = &fixture;
  {  // warm the page cache
    // This read before any benchmark leaves the file in the page cache, so `BM_FileCrc32` measures
    // cached reads.
    uint32_t value = 0;
    int read_error = 0;
    (void)kx::FileCrc32(fixture.path, value, read_error);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fixture.folder, ec);

  const auto file_s = reporter.seconds_.find("BM_FileCrc32");
  const auto mem_s = reporter.seconds_.find("BM_ZlibCrc32InMemory");
  if (file_s == reporter.seconds_.end() || mem_s == reporter.seconds_.end() ||
      file_s->second <= 0) {
    std::printf("ratio: not measured\n");
    // A missing entry means a benchmark failed, skipped or was filtered out.
    return 1;
  }
  // Times are inverted into speeds. For example, memory at 0.10 s against the file at 0.12 s
  // prints 0.83.
  std::printf("FileCrc32 / in-memory crc32 speed ratio: %.2f (goal >= 0.80)\n",
              mem_s->second / file_s->second);
  return 0;
}
