// The full scans of a base of 10,000 headers of which 1,000 wait for export
// (no index file, so every header is read): local echomail to an area with
// three links, and local netmail with a debit each. Reports messages per
// second and write calls per exported message.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "export/EchomailScan.h"
#include "foundation/Termination.h"
#include "export/LocalBase.h"
#include "export/NetmailScan.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "keyedfile/KeyedFile.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "support/FaultFileSystems.h"
#include "support/SampleNode.h"

namespace {

// Writes a sample node with a generated message base to disk, runs one of the two scans over it
// and turns elapsed time and counted writes into rates. The messages are generated once per
// benchmark, but the node is rewritten from them for each iteration, so that every scan starts
// from the same files. Those files must be in place, and the working directory switched, before
// the settings are read and the base is opened.
constexpr int kHeaders = 10'000;
constexpr int kWaiting = 1'000;

std::string BenchText(int n) {
  std::string text = "Message " + std::to_string(n) + "\r";
  while (text.size() < 1000) text += "A line of an ordinary local message, written on this board.\r";
  return text + "--- bench\r * Origin: The sample node (2:250/10)\r";
}

// Every tenth header waits; the others were exported long ago.
std::vector<LocalMessage> BenchBase(bool echomail) {
  std::vector<LocalMessage> messages;
  messages.reserve(kHeaders);
  for (int n = 0; n < kHeaders; ++n) {
    // Waiting headers have n a multiple of ten, so n % 5 is 0 and waiting netmail always gets 20;
    // 21 to 24 occur only on headers already exported.
    LocalMessage m = echomail ? LocalEcho(2, "Subject " + std::to_string(n), BenchText(n))
                              : LocalNet(1, 2, 250, static_cast<std::int16_t>(20 + n % 5), "Jane Sysop", 1);
    // The filler reaches at least 1000 bytes, so this cut also drops the tear and origin lines.
    if (!echomail) m.text = BenchText(n).substr(0, 1000);
    // 10,000 / 1,000 = 10, so n = 0, 10, ... 9990 stay waiting. The rest lose both bits, which
    // lets one mask serve either kind of mail.
    if (n % (kHeaders / kWaiting) != 0) {
      m.msgAttr &= static_cast<std::uint8_t>(~((1u << kMsgAttrEchomailWaiting) | (1u << kMsgAttrNetmailWaiting)));
    }
    messages.push_back(m);
  }
  return messages;
}

void RunScanBench(benchmark::State& state, bool echomail) {
  const std::string root = (std::filesystem::temp_directory_path() / "varno-export-bench/").string();
  const std::vector<LocalMessage> base = BenchBase(echomail);
  PosixFileSystem posix;
  FixedClock clock(ClockReading{2007, 3, 5, 1, 14, 2, 33, 0});
  DiscardingConsole console;
  ManualUserBreak userBreak;
  std::int64_t writes = 0;
  std::int64_t exported = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Clears what the previous iteration or an interrupted run left behind, so the signature file
    // created below starts empty too.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    WriteSampleNode(root);
    WriteLocalBase(root + "bbs/", base);
    std::ofstream(root + "AREAS.BBS", std::ios::binary) << "Origin line\r\n2 FIDO.TEST 2:250/20 21 22\r\n";
    std::ofstream(root + "bbs/USERS.BBS", std::ios::binary) << UsersFile({{"Joe", 0}, {"Jane Sysop", 30000}});
    CountingFileSystem files(posix);
    auto ctx = std::make_unique<RunContext>(Platform{files, clock, console, userBreak});
    std::string start;
    posix.CurrentDirectory(start);
    posix.ChangeDirectory(root);
    ReadSettings(*ctx);
    ctx->settings.echoPacket = ctx->settings.netPacket = true;
    // No outbound takes full packets away here: let them grow.
    ctx->settings.maxPacketKB = 1 << 20;
    InitKeyedFiles(ctx->keyedFiles, files);
    CreateKeyedFile(ctx->keyedFiles, ctx->signatures.file, root + "quarn/VN_Dups.Sig", 12, false);
    ctx->signatures.open = true;
    OpenMessageBase(*ctx);
    BuildPointNetMap(*ctx);
    // Read after the base is opened, and again before it is closed, so the difference covers the
    // scan alone.
    std::int64_t writesBefore = files.writes;
    state.ResumeTiming();

    auto begin = std::chrono::steady_clock::now();
    if (echomail) {
      EchomailScan(*ctx);
    } else {
      NetmailScan(*ctx);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    state.PauseTiming();
    writes += files.writes - writesBefore;
    exported += kWaiting;
    CloseMessageBase(*ctx);
    CloseKeyedFile(ctx->signatures.file);
    ctx.reset();
    // Leaves root before it is removed; otherwise the next CurrentDirectory would be asked from a
    // deleted directory.
    posix.ChangeDirectory(start);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(root);
  state.counters["messages_per_s"] = static_cast<double>(exported) / seconds;
  state.counters["writes_per_message"] = static_cast<double>(writes) / static_cast<double>(exported);
  // Each exported message stands for ten headers: three iterations export 3,000 and scan 30,000.
  state.counters["headers_per_s"] = static_cast<double>(exported) * (kHeaders / kWaiting) / seconds;
}

void RunOrReport(benchmark::State& state, bool echomail) {
  try {
    // A scan that ends by throwing RunTermination becomes a skipped result, so the exception does
    // not end the whole benchmark program.
    RunScanBench(state, echomail);
  } catch (const RunTermination& t) {
    state.SkipWithError(("the scan ended with termination code " + std::to_string(t.code)).c_str());
  }
}

void BM_EchomailFullScan(benchmark::State& state) { RunOrReport(state, true); }
void BM_NetmailFullScan(benchmark::State& state) { RunOrReport(state, false); }

BENCHMARK(BM_EchomailFullScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetmailFullScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
