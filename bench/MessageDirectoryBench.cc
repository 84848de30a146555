// A new message file in a message directory that already holds 0 or 5,000
// numbered files, as the duplicates or bad-message directory of a busy node
// does: the number is checked, the file written under its waiting name and
// renamed to its number. The aim is a cost per new file that does not grow
// with the directory. Each new file is deleted again outside the timing, so
// every iteration finds the same directory.
//
// System calls per new file: run one size under strace, e.g.
//   strace -f -c -o calls.txt build/varno_bench
//     --benchmark_filter='NewMessageFile/5000' --benchmark_min_time=2000x
// and subtract a run of 1x, then divide by the iterations.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/LogSink.h"
#include "msgfile/MessageDirectory.h"
#include "platform/Clock.h"
#include "platform/PosixFileSystem.h"
#include "run/RunSettings.h"

namespace {

class SilentLog : public LogSink {
 public:
  void Line(int, const std::string&, bool) override {}
};

void NewMessageFile(benchmark::State& state) {
  const int existing = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/varno-msgdir-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string directory = root + "/DUP/";
  std::filesystem::create_directory(directory);
  const std::string body(600, 'x');
  for (int n = 1; n <= existing; ++n) std::ofstream(directory + std::to_string(n) + ".MSG") << body;

  PosixFileSystem files;
  RunSettings settings;
  FixedClock clock;
  SilentLog log;
  MessageDirectoryHandle handle{files, settings, clock, log, [](const std::string&, std::int64_t) {}, {}};
  const std::vector<std::uint8_t> bytes(body.begin(), body.end());
  for (auto _ : state) {
    std::int16_t highest = static_cast<std::int16_t>(existing);
    std::int16_t number = WriteNewMessageFile(handle, directory, highest, bytes);
    state.PauseTiming();
    RequireIo(files.DeleteFile(MessageFilePath(directory, number)));
    state.ResumeTiming();
  }
  std::filesystem::remove_all(root);
}

BENCHMARK(NewMessageFile)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
