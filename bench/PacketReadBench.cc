// Reading inbound packets as the toss does, without routing: every packed
// message of a generated workload (20 packets of 500 messages: echomail of
// five areas with kludges, SEEN-BY and PATH lines, and some netmail with
// INTL/FMPT/TOPT; texts of 200 bytes to 6 KB) is read into the message in
// hand with its AREA line taken and its addresses resolved. Beside it, a plain
// read of the same files in blocks of the reader's size. Both report bytes per second,
// messages per second (msgs_per_s) and, for the packet read, heap allocations
// per message (allocs_per_msg), counted by the operator new of this file.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "AllocationCount.h"
#include "packet/PacketReader.h"
#include "run/Log.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/RunContext.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// g++ 12 takes the free() of a replaced operator delete for a mismatch with
// the operator new that it pairs with; both are the ones right here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

std::uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

namespace {

constexpr int kPackets = 20;
constexpr int kMessagesPerPacket = 500;
const char* const kAreas[] = {"FIDO.GENERAL", "LINUX.TALK", "RU.ANEKDOT", "TEST.ECHO", "Z2.ANNOUNCE"};

std::string Word(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string Header() {
  std::string h = Word(2) + Word(100) + Word(2007) + Word(2) + Word(5) + Word(14) + Word(2) + Word(33) + Word(0) +
                  Word(2) + Word(200) + Word(200) + std::string("\x35\x01", 2) + std::string(8, '\0') + Word(2) +
                  Word(2) + Word(0) + Word(0) + std::string(16, '\0');
  return h;
}

std::string Message(std::mt19937& random, int n) {
  std::string body;
  bool netmail = n % 10 == 0;
  if (!netmail) body += std::string("AREA:") + kAreas[n % 5] + "\r";
  if (netmail) body += "\x01INTL 2:200/100 2:200/2\r\x01" "FMPT 3\r";
  body += "\x01MSGID: 2:200/2.3 " + std::to_string(0x10000000 + n) + "\r\x01PID: bench 1.0\r";
  std::size_t size = 200 + random() % 6000;
  AppendFillerLines(random, body, size);
  body += "--- bench\r * Origin: A bench of mail (2:200/2)\r";
  if (!netmail) body += "SEEN-BY: 200/1 2 100 101 102 300/1\r\x01PATH: 200/2\r";
  std::string m = Word(2) + Word(2) + Word(100) + Word(200) + Word(200) + Word(netmail ? 1 : 0) + Word(0);
  m += std::string("05 Mar 07  14:02:33") + '\0' + (netmail ? "Sysop" : "All") + '\0' + "Bench Writer" + '\0' +
       "Subject " + std::to_string(n) + '\0' + body + '\0';
  return m;
}

struct Workload {
  std::string directory;
  std::vector<std::string> packets;
  std::int64_t bytes = 0;
  std::int64_t messages = 0;

  Workload() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-pktbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory = pattern + "/";
    std::mt19937 random(42);
    PosixFileSystem files;
    for (int p = 0; p < kPackets; ++p) {
      std::string bytesOut = Header();
      for (int i = 0; i < kMessagesPerPacket; ++i) bytesOut += Message(random, p * kMessagesPerPacket + i);
      bytesOut += Word(0);
      std::string name = directory + "p" + std::to_string(p) + ".pkt";
      FileHandle f;
      if (!files.CreateFile(name, f).ok()) std::abort();
      files.WriteBytes(f, std::span(reinterpret_cast<const std::uint8_t*>(bytesOut.data()), bytesOut.size()));
      files.CloseFile(f);
      packets.push_back(name);
      bytes += static_cast<std::int64_t>(bytesOut.size());
      messages += kMessagesPerPacket;
    }
  }
  ~Workload() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

const Workload& TheWorkload() {
  static const Workload workload;
  return workload;
}

void BM_PacketRead(benchmark::State& state) {
  const Workload& w = TheWorkload();
  PosixFileSystem files;
  FixedClock clock;
  CapturingConsole console;
  ManualUserBreak userBreak;
  RunContext ctx(Platform{files, clock, console, userBreak});
  ctx.settings.screenLogLevel = -1;
  AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{2, 200, 100, 0, 0, false, 0};
  for (const char* tag : kAreas) {
    AreaEntry& area = AllocateArea(ctx.areas.head);
    area.tag = tag;
    AddLinkEntry(area.links) = LinkEntry{2, 200, 2, 0, 0, false, 0};
  }
  std::int64_t read = 0;
  std::uint64_t allocationsBefore = 0, allocationsDuring = 0;
  for (auto _ : state) {
    allocationsBefore = allocations.load();
    for (const std::string& name : w.packets) {
      FileHandle f;
      files.OpenFile(name, OpenMode::Read, f);
      files.Seek(f, 58);
      RunLog readerLog(ctx);
      PacketReader reader(PacketReaderHandle{ctx.files(), ctx.settings, ctx.areas, readerLog});
      reader.Start(f, 58, PacketOrigin{});
      std::int32_t next = 0;
      while (reader.Read(ctx.message, next) == PacketReadResult::Message) ++read;
      files.CloseFile(f);
    }
    allocationsDuring += allocations.load() - allocationsBefore;
  }
  if (read != w.messages * static_cast<std::int64_t>(state.iterations())) state.SkipWithError("messages lost");
  state.SetBytesProcessed(w.bytes * static_cast<std::int64_t>(state.iterations()));
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
  state.counters["allocs_per_msg"] = static_cast<double>(allocationsDuring) / static_cast<double>(read);
}

void BM_PlainRead(benchmark::State& state) {
  const Workload& w = TheWorkload();
  PosixFileSystem files;
  std::vector<std::uint8_t> buffer(kPacketReadBlockBytes);
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (const std::string& name : w.packets) {
      FileHandle f;
      files.OpenFile(name, OpenMode::Read, f);
      std::size_t got = 0;
      do {
        files.ReadBytes(f, buffer, got);
        sum += got > 0 ? buffer[0] : 0;
      } while (got > 0);
      files.CloseFile(f);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(w.bytes * static_cast<std::int64_t>(state.iterations()));
  state.counters["msgs_per_s"] = benchmark::Counter(
      static_cast<double>(w.messages * static_cast<std::int64_t>(state.iterations())), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PacketRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
