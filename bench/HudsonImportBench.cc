// Import of 10,000 generated echomail messages of about 2 KB, spread over
// eight boards, into empty message bases: microseconds and write calls per
// message, and the peak resident memory of the process. A base addresses at
// most 65,535 text blocks (about 16 MB of text), so 10,000 messages of 2 KB
// (9 blocks each) do not fit in one: they go into two empty bases of 5,000.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "BenchSupport.h"
#include "foundation/MessageText.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/MessageRecord.h"
#include "run/RunContext.h"
#include "run/StoredMessage.h"
#include "support/FaultFileSystems.h"

namespace {

// Measures StoreMessage alone, by filling the one message record of a run context and storing it
// again and again. Each iteration goes through two rounds, and each round writes an empty base and
// an area file, opens them in a new context and stores half of the messages. Preparation writes go
// straight to the real file system, while the context works through a counting one. Time is summed
// around the single store calls and divided by the number of messages at the end.
constexpr int kMessages = 10'000;
constexpr int kMessagesPerBase = 5'000;
constexpr int kBoards = 8;

// Serves both creation and cleanup. X.$$$ is listed for the cleanup only; WriteEmptyBase skips it.
const char* const kBaseFiles[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS",
                                  "MSGTXT.BBS",  "USERS.BBS",  "X.$$$"};

void WriteEmptyBase(FileSystem& files, const std::string& directory) {
  for (const char* name : kBaseFiles) {
    if (std::string_view(name) == "X.$$$") continue;
    FileHandle handle = kNoFile;
    files.CreateFile(directory + name, handle);
    // MSGINFO.BBS is the one file that needs content, a block of zeros; the others are left at
    // zero length.
    if (std::string_view(name) == "MSGINFO.BBS") {
      std::uint8_t zeros[406] = {};
      files.WriteBytes(handle, zeros);
    }
    files.CloseFile(handle);
  }
}

void WriteAreaFile(FileSystem& files, const std::string& name) {
  FileHandle handle = kNoFile;
  files.CreateFile(name, handle);
  std::string areas = "origin\r\n";
  // Lists boards 2 to 9, as in "2 AREA2", the same range the import loop stores to. Board 1 is
  // left out because the benchmark sets it as the netmail board.
  for (int b = 2; b < 2 + kBoards; ++b) areas += std::to_string(b) + " AREA" + std::to_string(b) + "\r\n";
  files.WriteBytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(areas.data()), areas.size()));
  files.CloseFile(handle);
}

// One message in hand as the toss leaves it before the import: text of
// about 2 KB in CR-ended lines, an origin line, ten SEEN-BY and two PATH
// entries.
void FillMessage(RunContext& ctx, std::mt19937& random, int n) {
  MessageRecord& m = ctx.message;
  // The context keeps one record for all messages of a round, so without the reset the SEEN-BY and
  // PATH entries of earlier messages would pile up.
  ResetMessage(m);
  SetFieldText(m.header.from, "generated writer " + std::to_string(n % 97));
  SetFieldText(m.header.to, "all");
  SetFieldText(m.header.subject, "benchmark message number " + std::to_string(n));
  SetFieldText(m.header.date, "04 Jul 07 18:30:00");
  std::string text = "\x01MSGID: 2:250/20 " + std::to_string(n) + "\r";
  // The limit is drawn anew at each check: below 1900 bytes the loop always goes on, from 2199 it
  // always stops. With lines of at most 55 bytes the text stays under 2,260.
  while (text.size() < 1900 + random() % 300) {
    text += "The quick brown fox jumps over the lazy dog, line " + std::to_string(text.size()) + "\r";
  }
  SetMessageText(m.text, text);
  m.tail = " * Origin: Benchmark node (2:250/20)\r";
  for (int i = 0; i < 10; ++i) {
    LinkEntry& e = AddLinkEntry(m.seenBy);
    // i / 4 gives four entries in net 250, four in 251 and two in 252, so the list spans several
    // nets.
    e.net = static_cast<std::int16_t>(250 + i / 4);
    e.node = static_cast<std::int16_t>(10 + i);
  }
  for (int i = 0; i < 2; ++i) {
    LinkEntry& e = AddLinkEntry(m.path);
    e.net = 250;
    e.node = static_cast<std::int16_t>(20 + i);
  }
}

void BM_ImportTenThousandMessages(benchmark::State& state) {
  PosixFileSystem posix;
  std::string directory = "/tmp/varno-hudson-bench-" + std::to_string(std::random_device{}()) + "/";
  // The name is passed without its trailing slash, which is kept in directory because file names
  // are appended to it directly.
  if (!posix.MakeDirectory(directory.substr(0, directory.size() - 1)).ok()) {
    state.SkipWithError("cannot make the scratch directory");
    return;
  }
  CountingFileSystem files(posix);
  SystemClock clock;
  DiscardingConsole console;
  ManualUserBreak userBreak;
  double seconds = 0;
  std::int64_t writes = 0;
  std::int64_t imported = 0;
  for (auto _ : state) {
    // Seeded anew with the same number, so every iteration imports identical messages.
    std::mt19937 random(7);
    std::chrono::steady_clock::duration spent{};
    for (int first = 0; first < kMessages; first += kMessagesPerBase) {
      state.PauseTiming();
      WriteEmptyBase(posix, directory);
      auto ctx = std::make_unique<RunContext>(Platform{files, clock, console, userBreak});
      ctx->settings.bbsPath = directory;
      ctx->settings.netMailBoard = 1;
      ctx->settings.areaFile = directory + "AREAS.BBS";
      WriteAreaFile(posix, ctx->settings.areaFile);
      OpenMessageBase(*ctx);
      // Taken after the base is opened, and compared before it is closed, so writes of opening and
      // closing are left out.
      std::int64_t writesBefore = files.writes;
      state.ResumeTiming();
      for (int n = first; n < first + kMessagesPerBase; ++n) {
        state.PauseTiming();
        FillMessage(*ctx, random, n);
        state.ResumeTiming();
        // The counters rest on this clock and not on the benchmark's own time, which also takes in
        // the cost of pausing and resuming around every message.
        auto begin = std::chrono::steady_clock::now();
        // n % 8 runs from 0 to 7, so message 5000 goes to board 2 and message 9999 to board 9;
        // each board gets 625 messages per base.
        StoreMessage(*ctx, static_cast<std::int16_t>(2 + n % kBoards));
        spent += std::chrono::steady_clock::now() - begin;
      }
      state.PauseTiming();
      writes += files.writes - writesBefore;
      CloseMessageBase(*ctx);
      state.ResumeTiming();
    }
    imported += kMessages;
    seconds += std::chrono::duration<double>(spent).count();
  }
  // Three iterations import 30,000 messages, so 1.5 seconds spent in StoreMessage would give 50
  // microseconds per message.
  state.counters["us_per_message"] = seconds * 1e6 / static_cast<double>(imported);
  state.counters["messages_per_second"] = static_cast<double>(imported) / seconds;
  state.counters["writes_per_message"] = static_cast<double>(writes) / static_cast<double>(imported);
  state.counters["peak_rss_MiB"] = PeakResidentMegabytes();
  for (const char* name : kBaseFiles) posix.DeleteFile(directory + name);
  posix.DeleteFile(directory + "AREAS.BBS");
}

BENCHMARK(BM_ImportTenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
