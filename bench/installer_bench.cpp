// Installer file work against plain baselines in the same run:
//   hashing the game folder file by file on one thread   vs  scan_files (side by side on the pool)
//   writing the files' bytes straight to disk            vs  unpack_archive (stored and deflated)
// Run: build/dev/bench/installer_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/runtime.h"
#include "core/sha256.h"
#include "game/file_list.h"
#include "game/game_fixtures.h"
#include "game/unpack.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Each iteration handles 64 files of 256 KiB, so 16 MiB; bytes() reports this figure to the
// throughput counters.
constexpr int kFiles = 64;
constexpr std::size_t kFileSize = std::size_t{256} * 1024;

// Built once, it writes every file under dir/game and adds the same bytes to a stored and a
// deflated archive, so the hashing, writing and unpacking benchmarks all work on identical
// content.
struct GameFiles {
  GameFiles() {
    for (int i = 0; i < kFiles; ++i) {
      std::string content(kFileSize, '\0');
      // The pattern repeats every 251 bytes, which gives deflate something to compress; adding i
      // makes each file's bytes differ from the others'.
      for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>((k * 31 + i) % 251);
      names.push_back("Emberwake_Data/part" + std::to_string(i) + ".bin");
      contents.push_back(content);
      ew::test::write_file(dir / "game" / names.back(), content);
      stored.file(names.back(), content, ew::test::ZipBuilder::Method::stored);
      deflated.file(names.back(), content, ew::test::ZipBuilder::Method::deflated);
    }
    stored.write(dir / "stored.zip");
    deflated.write(dir / "deflated.zip");
  }
  // kFiles * kFileSize is computed in std::size_t: 64 * 262144 = 16777216, then cast to the
  // counter type.
  static std::int64_t bytes() { return static_cast<std::int64_t>(kFiles * kFileSize); }

  ew::test::TempDir dir;
  std::vector<std::string> names;
  std::vector<std::string> contents;
  ew::test::ZipBuilder stored;
  ew::test::ZipBuilder deflated;
  ew::Runtime runtime;
};

// A function-local static, so the fixture is built by the first benchmark that calls this, outside
// its timed loop, and then shared by all the others.
GameFiles& files() {
  static GameFiles instance;
  return instance;
}

void BM_HashOneByOne(benchmark::State& state) {
  auto& game = files();
  std::vector<std::filesystem::path> paths;
  // The paths are gathered before the timed loop, so only the hashing is measured.
  static_cast<void>(
      ew::walk_files(game.dir / "game", [&](const std::filesystem::path& path) { paths.push_back(path); }));
  for (auto _ : state) {
    // DoNotOptimize keeps the unused hash results from being optimized away.
    for (const auto& path : paths) benchmark::DoNotOptimize(ew::sha256_file(path));
  }
  state.SetBytesProcessed(state.iterations() * GameFiles::bytes());
}
BENCHMARK(BM_HashOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanFiles(benchmark::State& state) {
  auto& game = files();
  for (auto _ : state) benchmark::DoNotOptimize(ew::scan_files(game.runtime, game.dir / "game"));
  state.SetBytesProcessed(state.iterations() * GameFiles::bytes());
}
BENCHMARK(BM_ScanFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePlainly(benchmark::State& state) {
  auto& game = files();
  for (auto _ : state) {
    // Clearing the folder first means every iteration creates the files and folders from scratch
    // instead of overwriting them.
    std::filesystem::remove_all(game.dir / "plain");
    for (int i = 0; i < kFiles; ++i)
      ew::test::write_file(game.dir / "plain" / game.names[i], game.contents[i]);
  }
  state.SetBytesProcessed(state.iterations() * GameFiles::bytes());
}
BENCHMARK(BM_WritePlainly)->Unit(benchmark::kMillisecond)->UseRealTime();

void unpack(benchmark::State& state, const char* archive) {
  auto& game = files();
  const auto ignore = [](ew::ProgressPhase, std::uint64_t, std::uint64_t) {};
  for (auto _ : state) {
    // SkipWithError marks the benchmark as failed in the report.
    if (!ew::unpack_archive(game.dir / archive, game.dir / "stage", 1, ignore))
      state.SkipWithError("unpack failed");
  }
  state.SetBytesProcessed(state.iterations() * GameFiles::bytes());
}

void BM_UnpackStored(benchmark::State& state) { unpack(state, "stored.zip"); }
BENCHMARK(BM_UnpackStored)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackDeflated(benchmark::State& state) { unpack(state, "deflated.zip"); }
BENCHMARK(BM_UnpackDeflated)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
