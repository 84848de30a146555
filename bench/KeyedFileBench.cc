// The keyed file on the hot path of the toss: insert with a commit after
// each key, lookup, and a step through every key, for files of 10 thousand,
// 100 thousand and 1 million random 10-byte keys. Each run reports
// microseconds per operation (us_per_op) and, for inserts, the writes handed
// to the operating system per insert-and-commit (writes_per_op), counted
// through a forwarding file system, and the peak resident memory of the
// process (the key lists of the benchmark included). The checkpoint benchmark measures one checkpoint after 500
// inserts with commits into the file of 1 million keys. Repetitions give
// medians.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "keyedfile/KeyedFile.h"
#include "platform/PosixFileSystem.h"
#include "support/FaultFileSystems.h"

namespace {

std::vector<std::string> RandomKeys(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> keys(count, std::string(10, '\0'));
  for (std::string& key : keys) {
    for (char& c : key) c = static_cast<char>(random());
  }
  return keys;
}

// A temporary directory for the files, removed when the program ends.
struct BenchDirectoryOwner {
  std::string path;
  BenchDirectoryOwner() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern + "/";
  }
  ~BenchDirectoryOwner() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& BenchDirectory() {
  static const BenchDirectoryOwner directory;
  return directory.path;
}

const std::vector<std::string>& KeysFor(std::size_t count) {
  static std::map<std::size_t, std::vector<std::string>> keys;
  auto it = keys.find(count);
  if (it == keys.end()) it = keys.emplace(count, RandomKeys(count, count)).first;
  return it->second;
}

double Microseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// A file of `count` keys built once per size, for the read benchmarks.
std::string BuiltFile(std::size_t count) {
  static std::map<std::size_t, std::string> built;
  auto it = built.find(count);
  if (it != built.end()) return it->second;
  const std::string name = BenchDirectory() + "read" + std::to_string(count) + ".idx";
  PosixFileSystem files;
  KeyedFileEngine engine;
  KeyedFile file;
  InitKeyedFiles(engine, files);
  CreateKeyedFile(engine, file, name, 12, false);
  std::int32_t value = 0;
  for (std::string key : KeysFor(count)) {
    InsertKey(file, ++value, key);
    if (value % 1000 == 0) CommitKeyedFile(file);
  }
  CloseKeyedFile(file);
  built.emplace(count, name);
  return name;
}

// Insert with a commit after each key, and a checkpoint after every 500
// commits, as the toss forces once per packet: us_per_op is the insert and
// its commit, writes_per_op the writes of the commit alone;
// us_per_op_with_checkpoints adds the checkpoints' share.
void BM_KeyedInsertCommit(benchmark::State& state) {
  constexpr int kCommitsPerCheckpoint = 500;
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string>& keys = KeysFor(count);
  const std::string name = BenchDirectory() + "insert.idx";
  double perOp = 0;
  double perOpWithCheckpoints = 0;
  double writesPerOp = 0;
  for (auto _ : state) {
    PosixFileSystem posix;
    CountingFileSystem counting(posix);
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, counting);
    CreateKeyedFile(engine, file, name, 12, false);
    CommitKeyedFile(file);
    std::chrono::steady_clock::duration inserting{};
    std::chrono::steady_clock::duration checkpointing{};
    std::int64_t commitWrites = 0;
    std::int32_t value = 0;
    for (const std::string& original : keys) {
      std::string key = original;
      ++value;
      const std::int64_t writesBefore = counting.writes;
      const auto start = std::chrono::steady_clock::now();
      InsertKey(file, value, key);
      CommitKeyedFile(file);
      const auto committed = std::chrono::steady_clock::now();
      inserting += committed - start;
      commitWrites += counting.writes - writesBefore;
      if (value % kCommitsPerCheckpoint == 0) {
        CheckpointKeyedFile(file);
        checkpointing += std::chrono::steady_clock::now() - committed;
      }
    }
    state.SetIterationTime(Microseconds(inserting + checkpointing) / 1e6);
    perOp = Microseconds(inserting) / static_cast<double>(count);
    perOpWithCheckpoints = Microseconds(inserting + checkpointing) / static_cast<double>(count);
    writesPerOp = static_cast<double>(commitWrites) / static_cast<double>(count);
    CloseKeyedFile(file);
  }
  state.counters["us_per_op"] = perOp;
  state.counters["us_per_op_with_checkpoints"] = perOpWithCheckpoints;
  state.counters["writes_per_op"] = writesPerOp;
  state.counters["peak_rss_MiB"] = PeakResidentMegabytes();
}

// An existing file opened for reading through the engine, closed at the end.
struct OpenedFile {
  explicit OpenedFile(const std::string& name) {
    InitKeyedFiles(engine, files);
    OpenKeyedFile(engine, file, name, 12, false);
  }
  ~OpenedFile() { CloseKeyedFile(file); }
  PosixFileSystem files;
  KeyedFileEngine engine;
  KeyedFile file;
};

void BM_KeyedLookup(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string name = BuiltFile(count);
  std::vector<std::string> order = KeysFor(count);
  std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
  double perOp = 0;
  for (auto _ : state) {
    OpenedFile opened(name);
    KeyedFile& file = opened.file;
    std::int64_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& original : order) {
      std::string key = original;
      std::int32_t value = 0;
      found += LookupKey(file, value, key) ? 1 : 0;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (found != static_cast<std::int64_t>(count)) state.SkipWithError("a key is missing");
    state.SetIterationTime(Microseconds(elapsed) / 1e6);
    perOp = Microseconds(elapsed) / static_cast<double>(count);
  }
  state.counters["us_per_op"] = perOp;
}

void BM_KeyedStepThrough(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string name = BuiltFile(count);
  double perOp = 0;
  for (auto _ : state) {
    OpenedFile opened(name);
    KeyedFile& file = opened.file;
    std::int64_t stepped = 0;
    std::string key;
    std::int32_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    for (ResetPosition(file); StepNext(file, value, key);) ++stepped;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (stepped != static_cast<std::int64_t>(count)) state.SkipWithError("wrong number of keys");
    state.SetIterationTime(Microseconds(elapsed) / 1e6);
    perOp = Microseconds(elapsed) / static_cast<double>(count);
  }
  state.counters["us_per_op"] = perOp;
}

void BM_KeyedCheckpointPer500Commits(benchmark::State& state) {
  constexpr int kCommits = 500;
  constexpr int kRounds = 20;
  const std::string source = BuiltFile(1'000'000);
  const std::string name = BenchDirectory() + "checkpoint.idx";
  std::filesystem::copy_file(source, name, std::filesystem::copy_options::overwrite_existing);
  const std::vector<std::string> keys = RandomKeys(static_cast<std::size_t>(kCommits) * kRounds, 4242);
  double perCheckpoint = 0;
  double writesPerCheckpoint = 0;
  for (auto _ : state) {
    PosixFileSystem posix;
    CountingFileSystem counting(posix);
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, counting);
    OpenKeyedFile(engine, file, name, 12, false);
    std::chrono::steady_clock::duration spent{};
    std::int64_t writes = 0;
    std::size_t next = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kCommits; ++i) {
        std::string key = keys[next++];
        std::int32_t value = 1;
        InsertKey(file, value, key);
        CommitKeyedFile(file);
      }
      const std::int64_t before = counting.writes;
      const auto start = std::chrono::steady_clock::now();
      CheckpointKeyedFile(file);
      spent += std::chrono::steady_clock::now() - start;
      writes += counting.writes - before;
    }
    state.SetIterationTime(Microseconds(spent) / 1e6);
    perCheckpoint = Microseconds(spent) / 1000.0 / kRounds;
    writesPerCheckpoint = static_cast<double>(writes) / kRounds;
    CloseKeyedFile(file);
  }
  state.counters["ms_per_checkpoint"] = perCheckpoint;
  state.counters["writes_per_checkpoint"] = writesPerCheckpoint;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Arg(1'000'000);
  b->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime();
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_KeyedInsertCommit)->Apply(Sizes);
BENCHMARK(BM_KeyedLookup)->Apply(Sizes);
BENCHMARK(BM_KeyedStepThrough)->Apply(Sizes);
BENCHMARK(BM_KeyedCheckpointPer500Commits)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

