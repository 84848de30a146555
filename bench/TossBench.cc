// The toss of a generated inbound: 21 packets of at most 500 messages,
// 10,000 echomail in 200 areas, each with the uplink and three downlinks
// (forwarded into working packets), 10% of them duplicates of earlier ones,
// plus 300 netmail (200 for us, 100 in transit). Every iteration starts from
// a fresh node: empty base, signatures and outbound.
// All on the default settings (MAXPKT 360, screen level 6); the screen
// lines are thrown away. bench/toss-vs-crashmail runs the real program
// beside crashmail.
// - BM_TossInbound runs `varno PI EI EF EP ES NI NF NP` in process
//   (msgs_per_s, writes_per_msg through the platform seam) and once more as
//   a separate process for its peak_rss_kb.
// - BM_RouteMessagesInProcess drives the toss's message loop directly (read,
//   route, reset; the packet made safe at its end) and also counts heap
//   allocations per message.
// - BM_PlainReadAndWrite: the same packet bytes read and written in
//   blocks of the packet reader's size, the floor under both.
// VARNO_BENCH_DIR puts the node elsewhere than the temporary directory;
// VARNO_BENCH_KEEP leaves the routed node behind for a look.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "BenchSupport.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "import/TossDurability.h"
#include "keyedfile/KeyedFile.h"
#include "outbound/SendPackets.h"
#include "packet/PacketReader.h"
#include "run/Log.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "route/Route.h"
#include "run/MessageRecord.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "run/RunContext.h"
#include "support/FaultFileSystems.h"
#include "varno/RunSequence.h"

namespace {

constexpr int kAreas = 200;
constexpr int kEchomail = 10000;
constexpr int kNetmailForUs = 200;
constexpr int kNetmailInTransit = 100;
constexpr int kMessagesPerPacket = 500;

std::string Word(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

void Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string AreaTag(int a) { return "BENCH.AREA" + std::to_string(1000 + a); }

// Our header: from the uplink 2:200/1 to us, 2:200/100.
std::string PacketHeaderBytes() {
  return Word(1) + Word(100) + Word(2007) + Word(2) + Word(5) + Word(14) + Word(2) + Word(33) + Word(0) + Word(2) +
         Word(200) + Word(200) + std::string("\x35\x01", 2) + std::string(8, '\0') + Word(2) + Word(2) + Word(0) +
         Word(0) + std::string(16, '\0');
}

struct Generated {
  int area = 0;     // -1 for netmail
  int serial = 0;   // signature fields follow the serial, so a repeat is a duplicate
  int toNode = 100; // netmail destination node
};

std::string PackedMessage(std::mt19937& random, const Generated& g) {
  const bool netmail = g.area < 0;
  std::string body;
  if (!netmail) body += "AREA:" + AreaTag(g.area) + "\r";
  body += "\x01MSGID: 2:200/1 " + std::to_string(0x10000000 + g.serial) + "\r\x01PID: bench 1.0\r";
  const std::size_t size = 300 + random() % 2500;
  AppendFillerLines(random, body, size);
  body += "--- bench\r";
  if (!netmail) {
    body += " * Origin: A bench of mail (2:200/1)\r";
    body += "SEEN-BY: 100/5 200/1 100 300/7 400/1 2 3\r\x01PATH: 300/7 200/1\r";
  }
  std::string m = Word(2) + Word(1) + Word(static_cast<std::uint16_t>(g.toNode)) + Word(200) + Word(200) + Word(0) +
                  Word(0);
  m += std::string("05 Mar 07  14:02:33") + '\0' + (netmail ? "Sysop" : "All") + '\0' + "Writer " +
       std::to_string(g.serial % 97) + '\0' + "Subject " + std::to_string(g.serial) + '\0' + body + '\0';
  return m;
}

// The node under `root`: control and area files, an empty base and the
// inbound packets. Returns the bytes of all packets.
std::int64_t MakeNode(const std::string& root) {
  std::filesystem::remove_all(root);
  for (const char* d : {"mail", "in", "out", "bbs", "quarn", "bad", "dup", "arc", "copy"}) {
    std::filesystem::create_directories(root + d);
  }
  Write(root + "bbs/MSGINFO.BBS", std::string(406, '\0'));
  for (const char* name : {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "USERS.BBS"}) {
    Write(root + "bbs/" + name, "");
  }
  Write(root + "VARNO.CTL", "SYSOP bench sysop\r\nNODE 2:200/100\r\nNETMAILBOARD 200\r\nMAILPATH " + root +
                                "mail\r\nFILESPATH " + root + "in\r\nOUTBOUNDPATH " + root + "out\r\nBBSPATH " + root +
                                "bbs\r\nQUARNPATH " + root + "quarn\r\nBADMSGS " + root + "bad\r\nDUPPATH " + root +
                                "dup\r\nARCHIVEPATH " + root + "arc\r\n");
  std::string areas = "Origin line of the bench node\r\n";
  for (int a = 0; a < kAreas; ++a) {
    // Boards 1 to 199; the last area passes through.
    const std::string board = a < kAreas - 1 ? std::to_string(a + 1) : "P";
    // The uplink the packets come from, then the three downlinks.
    areas += board + " " + AreaTag(a) + " 2:200/1 " + std::to_string(300 + a % 20) + " " +
             std::to_string(320 + a % 20) + " 2:300/" + std::to_string(10 + a % 5) + "\r\n";
  }
  Write(root + "AREAS.BBS", areas);

  std::vector<Generated> all;
  std::mt19937 random(42);
  const int fresh = kEchomail - kEchomail / 10;
  for (int i = 0; i < fresh; ++i) all.push_back({static_cast<int>(random() % kAreas), i, 100});
  for (int i = 0; i < kEchomail / 10; ++i) all.push_back(all[random() % fresh]);  // the duplicates
  for (int i = 0; i < kNetmailForUs; ++i) all.push_back({-1, 20000 + i, 100});
  for (int i = 0; i < kNetmailInTransit; ++i) all.push_back({-1, 30000 + i, static_cast<int>(500 + i % 7)});
  // Duplicates stay behind their originals: shuffle the tail part only.
  std::shuffle(all.begin() + fresh, all.end(), random);

  std::int64_t bytes = 0;
  for (std::size_t p = 0; p * kMessagesPerPacket < all.size(); ++p) {
    std::string packet = PacketHeaderBytes();
    for (std::size_t i = p * kMessagesPerPacket; i < all.size() && i < (p + 1) * kMessagesPerPacket; ++i) {
      packet += PackedMessage(random, all[i]);
    }
    packet += Word(0);
    char name[32];
    std::snprintf(name, sizeof name, "in/%08zx.pkt", p + 1);
    Write(root + name, packet);
    bytes += static_cast<std::int64_t>(packet.size());
  }
  return bytes;
}

constexpr const char* kParameters[] = {"PI", "EI", "EF", "EP", "ES", "NI", "NF", "NP"};

std::string BenchRoot() {
  const char* base = std::getenv("VARNO_BENCH_DIR");
  return (base != nullptr ? std::string(base) : std::filesystem::temp_directory_path().string()) + "/varno-tossbench/";
}

int Messages() { return kEchomail + kNetmailForUs + kNetmailInTransit; }

// Peak resident memory of one `varno` run on a fresh node, in KiB.
long PeakOfVarnoProcess(const std::string& root) {
  MakeNode(root);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(root.c_str()) != 0) ::_exit(127);
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 1);
    std::vector<char*> argv{const_cast<char*>(VARNO_BINARY)};
    for (const char* p : kParameters) argv.push_back(const_cast<char*>(p));
    argv.push_back(nullptr);
    ::execv(VARNO_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return -1;
  return usage.ru_maxrss;
}

void BM_TossInbound(benchmark::State& state) {
  const std::string root = BenchRoot();
  std::int64_t writes = 0;
  std::int64_t messages = 0;
  std::int64_t bytes = 0;
  int exitCode = -1;
  for (auto _ : state) {
    state.PauseTiming();
    bytes += MakeNode(root);
    std::filesystem::current_path(root);
    PosixFileSystem posix;
    CountingFileSystem counting(posix);
    SystemClock clock;
    DiscardingConsole console;
    ManualUserBreak userBreak;
    RunContext ctx(Platform{counting, clock, console, userBreak});
    for (const char* p : kParameters) ctx.run.parameters.push_back(p);
    state.ResumeTiming();
    exitCode = RunVarno(ctx);
    state.PauseTiming();
    writes += counting.writes;
    messages += Messages();
    state.ResumeTiming();
  }
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  state.counters["writes_per_msg"] = static_cast<double>(writes) / static_cast<double>(messages);
  state.counters["exit_code"] = exitCode;
  state.counters["peak_rss_kb"] = static_cast<double>(PeakOfVarnoProcess(root));
  state.SetBytesProcessed(bytes);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_TossInbound)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same messages through the message loop of the toss in this process:
// each packed message read into the message in hand and routed (echomail
// security, duplicate check, forwarding into working packets, the base),
// each packet made safe on the disk at its end. Also counts heap
// allocations per message (allocs_per_msg).
void BM_RouteMessagesInProcess(benchmark::State& state) {
  const std::string root = BenchRoot();
  std::int64_t writes = 0;
  std::int64_t messages = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeNode(root);
    std::filesystem::current_path(root);
    std::vector<std::string> packets;
    for (const auto& entry : std::filesystem::directory_iterator(root + "in")) packets.push_back(entry.path().string());
    std::sort(packets.begin(), packets.end());
    PosixFileSystem posix;
    CountingFileSystem counting(posix);
    SystemClock clock;
    DiscardingConsole console;
    ManualUserBreak userBreak;
    auto ctx = std::make_unique<RunContext>(Platform{counting, clock, console, userBreak});
    for (const char* p : kParameters) ctx->run.parameters.push_back(p);
    // A full working packet is handed over through the guard's free-up.
    OutboundRoomMaker roomMaker;
    ctx->roomMaker = &roomMaker;
    ReadSettings(*ctx);
    InitKeyedFiles(ctx->keyedFiles, counting);
    CreateKeyedFile(ctx->keyedFiles, ctx->signatures.file, ctx->settings.quarnPath + "VN_Dups.Sig", 12, false);
    ctx->signatures.open = true;
    OpenMessageBase(*ctx);
    BuildPointNetMap(*ctx);
    const std::int64_t writesBefore = counting.writes;
    const std::uint64_t allocationsBefore = AllocationCount();
    state.ResumeTiming();
    for (const std::string& name : packets) {
      FileHandle f = kNoFile;
      if (!posix.OpenFile(name, OpenMode::Read, f).ok() || !posix.Seek(f, 58).ok()) std::abort();
      RunLog readerLog(*ctx);
      PacketReader reader(PacketReaderHandle{ctx->files(), ctx->settings, ctx->areas, readerLog});
      reader.Start(f, 58, PacketOrigin{});
      std::int32_t next = 0;
      while (reader.Read(ctx->message, next) == PacketReadResult::Message) {
        RouteMessageInHand(*ctx, MessageSource::Packet);
        ResetMessage(ctx->message);
        ++messages;
      }
      posix.CloseFile(f);
      ForceTossedFiles(*ctx);
    }
    state.PauseTiming();
    allocations += AllocationCount() - allocationsBefore;
    writes += counting.writes - writesBefore;
    CloseMessageBase(*ctx);
    CloseKeyedFile(ctx->signatures.file);
    ctx.reset();
    state.ResumeTiming();
  }
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  state.counters["writes_per_msg"] = static_cast<double>(writes) / static_cast<double>(messages);
  state.counters["allocs_per_msg"] = static_cast<double>(allocations) / static_cast<double>(messages);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  if (std::getenv("VARNO_BENCH_KEEP") == nullptr) std::filesystem::remove_all(root);
}
BENCHMARK(BM_RouteMessagesInProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor under the toss: the same packet bytes read in the reader's blocks
// and written to one file each.
void BM_PlainReadAndWrite(benchmark::State& state) {
  const std::string root = BenchRoot();
  MakeNode(root);
  std::vector<std::string> packets;
  for (const auto& entry : std::filesystem::directory_iterator(root + "in")) packets.push_back(entry.path().string());
  PosixFileSystem files;
  std::vector<std::uint8_t> buffer(kPacketReadBlockBytes);
  std::int64_t bytes = 0;
  std::int64_t writes = 0;
  for (auto _ : state) {
    for (const std::string& packet : packets) {
      FileHandle in = kNoFile;
      FileHandle out = kNoFile;
      if (!files.OpenFile(packet, OpenMode::Read, in).ok()) std::abort();
      if (!files.CreateFile(root + "copy/" + std::filesystem::path(packet).filename().string(), out).ok()) std::abort();
      std::size_t got = 0;
      while (files.ReadBytes(in, buffer, got).ok() && got > 0) {
        files.WriteBytes(out, std::span(buffer.data(), got));
        bytes += static_cast<std::int64_t>(got);
        ++writes;
      }
      files.CloseFile(in);
      files.CloseFile(out);
    }
  }
  const double messages = static_cast<double>(Messages()) * static_cast<double>(state.iterations());
  state.counters["msgs_per_s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["writes_per_msg"] = static_cast<double>(writes) / messages;
  state.SetBytesProcessed(bytes);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PlainReadAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
