/*
 * Feeds one arbitrary byte string to the packet reader and stops hard when a promise is broken.
 * The bytes act as a packet file held in memory: the header is decoded first, then messages are
 * read until a result that ends the packet. The text routines run over what was read, and an
 * origin line is moved from the text into the tail. Most return values are dropped, since a crash
 * or a trap is the failure looked for.
 */
#include "packet/PacketReaderFuzzBody.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/MessageAttributes.h"
#include "packet/PacketHeader.h"
#include "packet/PacketReader.h"
#include "run/Log.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/RunContext.h"

namespace {

// One packet in memory under the name "packet"; reads come back in pieces of
// varying size, as a pipe or a network file system may give them.
class MemoryPacketFileSystem : public ForwardingFileSystem {
 public:
  MemoryPacketFileSystem(FileSystem& base, const std::uint8_t* data, std::size_t size)
      : ForwardingFileSystem(base), data_(data), size_(size) {}

  IoResult OpenFile(const std::string&, OpenMode, FileHandle& handle) override {
    handle = 1;
    position_ = 0;
    return IoOk();
  }
  IoResult CloseFile(FileHandle) override { return IoOk(); }
  IoResult Seek(FileHandle, std::int64_t offset) override {
    // Keeps the position within 0 to size_, so that size_ - position_ in ReadBytes cannot wrap
    // around.
    position_ = static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(offset, 0),
                                                                 static_cast<std::int64_t>(size_)));
    return IoOk();
  }
  IoResult ReadBytes(FileHandle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    // A byte of the data picks the piece: 0 gives 1 byte, 255 gives 15556. As the piece is at
    // least 1, a count of 0 means the end of the data or an empty buffer. An empty input takes the
    // 0 branch, which also avoids a remainder by zero.
    std::size_t piece = size_ > 0 ? 1 + data_[(position_ + reads_++) % size_] * 61 : 0;
    got = std::min({buffer.size(), size_ - position_, piece});
    if (got > 0) std::memcpy(buffer.data(), data_ + position_, got);
    position_ += got;
    return IoOk();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
};

}  // namespace

void FuzzPacketReader(const std::uint8_t* data, std::size_t size) {
  PosixFileSystem posix;
  MemoryPacketFileSystem files(posix, data, size);
  FixedClock clock;
  CapturingConsole console;
  ManualUserBreak userBreak;
  RunContext ctx(Platform{files, clock, console, userBreak});
  ctx.settings.screenLogLevel = -1;  // logFile stays empty: nothing is written
  AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{2, 200, 100, 0, 0, false, 0};
  AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{2, 200, 100, 5, 900, false, 0};
  AreaEntry& area = AllocateArea(ctx.areas.head);
  area.tag = "TEST.ECHO";
  AddLinkEntry(area.links) = LinkEntry{1, 100, 1, 0, 0, false, 0};
  ctx.crash.fromInbound = 1;

  PacketHeader header;
  if (DecodePacketHeader(std::span(data, size), header)) {
    TrustedPacketAddresses(header);
    PacketPasswordText(header);
  }
  FileHandle file = kNoFile;
  files.OpenFile("packet", OpenMode::Read, file);
  std::int64_t start = std::min<std::size_t>(size, kPacketHeaderBytes);
  files.Seek(file, start);
  RunLog readerLog(ctx);
  PacketReader reader(PacketReaderHandle{ctx.files(), ctx.settings, ctx.areas, readerLog});
  reader.Start(file, start, PacketOrigin{});
  for (;;) {
    std::int32_t next = 0;
    PacketReadResult result = reader.Read(ctx.message, next);
    if (result != PacketReadResult::Message && result != PacketReadResult::Skipped &&
        result != PacketReadResult::Forged) {
      break;
    }
    // The offset reported for the next message may neither go back nor pass the end of the input.
    if (next < start || next > static_cast<std::int64_t>(size)) __builtin_trap();
    start = next;
    MessageText& text = ctx.message.text;
    if (text.length >= kMessageTextBytes) __builtin_trap();
    FindLineStart(text, "SEEN-BY: ", 1);
    FindLineStart(text, "\x01PATH: ", 1);
    std::size_t origin = FindOriginLine(text);
    // The result counts from 1, and 0 means no origin line: at 11 the tail starts at index 10 and
    // the text is cut to 10 bytes.
    if (origin > 0) {
      ctx.message.tail.assign(text.view().substr(origin - 1, 255));
      SetOriginAddress(ctx.message.tail, static_cast<std::uint16_t>(1u << kLocalBit), NetAddress{2, 200, 100, 5});
      if (ctx.message.tail.size() > kTailMax) __builtin_trap();
      text.length = static_cast<std::uint16_t>(origin - 1);
    }
  }
  files.CloseFile(file);
}
