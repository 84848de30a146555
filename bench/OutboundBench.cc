// The outbound passes over 200 prepared packets (about 16 KB each) for 50
// nodes: four passes of one packet per node, as four runs of `varno` find
// them after their tosses. The plain pass (flow-file mode) moves the first
// into the nodes' .OUT packets and merges the later ones into them; the
// archive pass puts them into zip bundles through the real archiver, the
// later ones added to the announced bundles by the cleanup. Every
// iteration starts from a fresh archive and outbound directory. Reported:
// seconds per pass, write calls through the platform seam, and for the
// archive pass the share of the time spent waiting for the archiver.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "outbound/SendPackets.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/RunContext.h"
#include "support/FaultFileSystems.h"

namespace {

constexpr int kNodes = 50;
constexpr int kPacketsPerNode = 4;
constexpr int kMessagesPerPacket = 10;

std::string Word(std::int16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Packet(std::int16_t node, int serial) {
  std::string bytes = Word(10) + Word(node) + Word(2007) + std::string(12, '\0') + Word(2) + Word(250) +
                      Word(250) + std::string("\x35\x01", 2) + std::string(8, '\0') + Word(2) + Word(2) +
                      std::string(20, '\0');
  for (int m = 0; m < kMessagesPerPacket; ++m) {
    bytes += Word(2) + Word(10) + Word(node) + Word(250) + Word(250) + Word(0) + Word(0);
    bytes += std::string("05 Mar 07  14:02:33") + '\0' + "All" + '\0' + "Sysop" + '\0' + "Bench" + '\0';
    bytes += "AREA:BENCH\r";
    for (int line = 0; line < 25; ++line) {
      bytes += "Line " + std::to_string(line) + " of message " + std::to_string(serial * 100 + m) +
               " in a benchmark of the outbound passes.\r";
    }
    bytes += '\0';
  }
  return bytes;
}

// Times the child programs.
class TimingRunner : public ProgramRunner {
 public:
  ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory, const ProgramLimits& limits) override {
    auto start = std::chrono::steady_clock::now();
    ProgramOutcome outcome = RealProgramRunner().RunProgram(program, arguments, directory, limits);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++calls;
    return outcome;
  }
  double seconds = 0;
  int calls = 0;
};

void Pass(benchmark::State& state, bool archive) {
  std::string root = (std::filesystem::temp_directory_path() / ("varno-outbound-bench-" +
                                                                 std::to_string(::getpid()))).string() + "/";
  double writes = 0, archiverSeconds = 0, passSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root);
    for (const char* d : {"out", "arc", "mail", "in"}) std::filesystem::create_directories(root + d);
    PosixFileSystem posix;
    CountingFileSystem counting(posix);
    FixedClock clock;
    CapturingConsole console;
    ManualUserBreak userBreak;
    TimingRunner runner;
    RunContext ctx(Platform{counting, clock, console, userBreak, RealSystem(), runner});
    RunSettings& s = ctx.settings;
    s.outboundPath = root + "out/";
    s.archivePath = root + "arc/";
    s.mailPath = root + "mail/";
    s.filesPath = root + "in/";
    s.quarnPath = root;
    s.ommmMode = true;
    s.pktArchive = archive;
    s.arcCommand = "zip -j -q %A %F";
    s.fileLogLevel = -1;
    s.screenLogLevel = -1;
    ctx.run.logFile = root + "Varno.log";
    AddLinkEntry(s.ownAddresses) = LinkEntry{2, 250, 10, 0, 0, false, 0};
    for (int round = 0; round < kPacketsPerNode; ++round) {
      for (int n = 0; n < kNodes; ++n) {
        std::int16_t node = static_cast<std::int16_t>(20 + n);
        std::ofstream(root + "arc/" + DestinationFileName(2, 250, node, 0), std::ios::binary)
            << Packet(node, n * 10 + round);
      }
      state.ResumeTiming();
      auto start = std::chrono::steady_clock::now();
      SendPreparedPackets(ctx);
      passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.PauseTiming();
    }
    writes += static_cast<double>(counting.writes);
    archiverSeconds += runner.seconds;
    state.ResumeTiming();
  }
  std::filesystem::remove_all(root);
  double n = static_cast<double>(state.iterations());
  state.counters["seconds"] = passSeconds / n;  // all four passes
  state.counters["writes"] = writes / n;
  state.counters["packets"] = kNodes * kPacketsPerNode;
  if (archive) state.counters["archiver_share"] = archiverSeconds / passSeconds;
}

void BM_PlainPass(benchmark::State& state) { Pass(state, false); }
void BM_ArchivePassZip(benchmark::State& state) {
  if (!std::filesystem::exists("/usr/bin/zip")) {
    state.SkipWithError("zip is not installed");
    return;
  }
  Pass(state, true);
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ArchivePassZip)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
