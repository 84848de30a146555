#include "packet/WorkingPacket.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "foundation/Address.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "packet/PackedMessage.h"
#include "packet/PacketHeader.h"
#include "run/DiskSpace.h"
#include "run/Links.h"
#include "run/Log.h"
#include "run/PointNetMap.h"

namespace {

bool OutOfRange(const LinkEntry& a) { return a.zone < 0 || a.net < 0 || a.node < 0; }

NetAddress NodeOf(const LinkEntry& a) { return NetAddress{a.zone, a.net, a.node, 0}; }

// The number behind the last dot of a queued packet's name; -1 for another name.
std::int64_t QueueNumber(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return -1;
  std::int64_t n = 0;
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > (std::int64_t{1} << 40)) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string QueueDigits(std::int64_t n) {
  std::string digits = std::to_string(n);
  return std::string(digits.size() < 8 ? 8 - digits.size() : 0, '0') + digits;
}

// The writer of a run: its log and its guard come from the run.
class RunPacketWriter : public OpenWorkingPackets {
 public:
  explicit RunPacketWriter(RunContext& ctx)
      : log_(ctx),
        writer_(ctx.files(), Settings(ctx), log_, [&ctx](const std::string& path, std::int64_t size, std::int64_t bytes) {
          std::string failure = CheckRoom(ctx, path, size, bytes);
          // Inside a message the guard only checks: the outbound pass must not
          // see the message half written.
          if (!failure.empty()) EndForLackOfSpace(ctx, path, failure, "no free-up inside a message");
        }) {}
  void CloseAll() override { writer_.CloseAll(); }
  PacketWriter& writer() { return writer_; }

 private:
  static PacketWriterSettings Settings(const RunContext& ctx) {
    const std::int32_t kb = ctx.settings.maxPacketKB > 0 ? ctx.settings.maxPacketKB : kDefaultMaxPacketKB;
    return PacketWriterSettings{ctx.settings.archivePath + kPacketQueueDirectory, std::int64_t{kb} * 1024};
  }

  RunLog log_;
  PacketWriter writer_;
};

PacketWriter& RunWriter(RunContext& ctx) {
  if (!ctx.workingPackets) ctx.workingPackets = std::make_unique<RunPacketWriter>(ctx);
  return static_cast<RunPacketWriter&>(*ctx.workingPackets).writer();
}

}  // namespace

PacketWriter::PacketWriter(FileSystem& files, PacketWriterSettings settings, LogSink& log, RoomCheck room,
                           std::size_t openLimit)
    : files_(files),
      settings_(std::move(settings)),
      log_(log),
      room_(std::move(room)),
      openLimit_(std::max<std::size_t>(openLimit, 1)) {}

// The file system may be gone by now (a run stopped dead); the exit
// procedure closes the packets of a run that ends.
PacketWriter::~PacketWriter() = default;

void PacketWriter::CloseAll() {
  while (!open_.empty()) Close(open_.size() - 1);
}

void PacketWriter::Close(std::size_t index) {
  FileHandle handle = open_[index].handle;
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
  RequireIo(files_.CloseFile(handle));
}

PacketWriter::Open& PacketWriter::Find(const std::string& path) {
  ++clock_;
  for (Open& o : open_) {
    if (o.path == path) {
      o.used = clock_;
      return o;
    }
  }
  if (open_.size() >= openLimit_) {
    auto oldest = std::min_element(open_.begin(), open_.end(),
                                   [](const Open& a, const Open& b) { return a.used < b.used; });
    Close(static_cast<std::size_t>(oldest - open_.begin()));
  }
  Open o{path, kNoFile, 0, clock_};
  IoResult opened = files_.OpenFile(path, OpenMode::ReadWrite, o.handle);
  if (opened.error == DosError::FileNotFound) {
    // Exclusive, so that a file appearing meanwhile is opened, not emptied.
    opened = files_.CreateNewFile(path, o.handle);
    if (opened.error == DosError::FileExists) opened = files_.OpenFile(path, OpenMode::ReadWrite, o.handle);
  }
  RequireIo(opened);
  IoResult r = files_.SeekToEnd(o.handle);
  if (r.ok()) r = files_.FileSize(o.handle, o.size);
  if (!r.ok()) files_.CloseFile(o.handle);
  RequireIo(r);
  open_.push_back(std::move(o));
  return open_.back();
}

void PacketWriter::Append(const std::string& path, const HeaderMaker& header, std::span<const std::uint8_t> message) {
  Open* o = &Find(path);
  const auto size = static_cast<std::int64_t>(message.size());
  if (o->size > static_cast<std::int64_t>(kPacketHeaderBytes) && o->size + size > settings_.maxPacketBytes) {
    HandOver(path);
    o = &Find(path);
  }
  bytes_.clear();
  if (o->size == 0) {
    std::array<std::uint8_t, kPacketHeaderBytes> head{};
    header(head);
    bytes_.insert(bytes_.end(), head.begin(), head.end());
  }
  bytes_.insert(bytes_.end(), message.begin(), message.end());
  room_(path, o->size, static_cast<std::int64_t>(bytes_.size()));
  IoResult written = files_.WriteBytes(o->handle, bytes_);
  if (!written.ok()) {
    // Whatever part of the message reached the file would be read as the
    // start of the next one.
    const std::int64_t old = o->size;
    const FileHandle handle = o->handle;
    open_.erase(open_.begin() + (o - open_.data()));
    if (old == 0) {
      files_.CloseFile(handle);
      files_.DeleteFile(path);
    } else {
      files_.Seek(handle, old);
      files_.Truncate(handle);
      files_.CloseFile(handle);
    }
    RequireIo(written);
  }
  o->size += static_cast<std::int64_t>(bytes_.size());
}

std::string PacketWriter::QueueName(const std::string& path) {
  if (nextQueued_ < 0) {
    std::vector<DirEntry> found;
    IoResult listed = files_.FindFiles(settings_.queue + "*", found);
    if (listed.error == DosError::PathNotFound) {
      RequireIo(files_.MakeDirectory(StripTrailingSlash(settings_.queue)));
    } else if (!listed.ok() && listed.error != DosError::FileNotFound) {
      RequireIo(listed);
    }
    nextQueued_ = 1;
    for (const DirEntry& e : found) nextQueued_ = std::max(nextQueued_, QueueNumber(e.name) + 1);
  }
  return settings_.queue + NameOf(path) + "." + QueueDigits(nextQueued_++);
}

std::string PacketWriter::HandOver(const std::string& path) {
  Open& o = Find(path);
  if (o.size <= static_cast<std::int64_t>(kPacketHeaderBytes)) return "";
  static const std::uint8_t kEndWord[2] = {0, 0};
  room_(path, o.size, 2);
  RequireIo(files_.WriteBytes(o.handle, kEndWord));
  const std::string queued = QueueName(path);
  Close(static_cast<std::size_t>(&o - open_.data()));
  RequireIo(files_.RenameFile(path, queued));
  log_.Line(5, "Packet " + path + " handed over as " + queued);
  return queued;
}

PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageCopy& copy, std::uint8_t flavour,
                                 const LinkEntry* via) {
  MessageCopy wire = copy;
  RewritePointNets(ctx, wire.origin, wire.destination);
  const LinkEntry& to = wire.destination;
  const LinkEntry& hop = via != nullptr ? *via : to;
  if (OutOfRange(to) || OutOfRange(hop)) {
    LogLine(ctx, 4, "Destination " + AddressText(NodeOf(to)) + " is no valid address - message goes to the bad messages");
    return PacketWrite::BadDestination;
  }
  if (flavour != kFlavourCrash && flavour != kFlavourHold) flavour = ctx.settings.flavour;

  // One of our 4D points gets packets of its own, naming it in the header.
  const bool toOwnPoint = via == nullptr && to.point != 0 && IsOwnPoint(ctx, NetAddress{to.zone, to.net, to.node, to.point});
  const std::int16_t point = toOwnPoint ? to.point : std::int16_t{0};
  std::string& name = ctx.packetWriter.name;
  name = ctx.settings.archivePath;
  name += DestinationFileName(hop.zone, hop.net, hop.node, flavour, point);

  std::vector<std::uint8_t>& out = ctx.packetWriter.bytes;
  out.clear();
  StoredMessage fields = copy.message->header;
  fields.origNode = wire.origin.node;
  fields.origNet = wire.origin.net;
  fields.destNode = to.node;
  fields.destNet = to.net;
  fields.attribute = wire.attribute;
  std::array<std::uint8_t, kPackedMessageHeaderMax> head{};
  const std::size_t headBytes = EncodePackedMessageHeader(fields, head);
  out.insert(out.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(headBytes));
  AppendMessageBody(ctx, wire, false, out);

  NetAddress packetTo = NodeOf(hop);
  packetTo.point = point;
  RunWriter(ctx).Append(
      name, [&](std::span<std::uint8_t, kPacketHeaderBytes> header) { EncodePacketHeader(MakePacketHeader(ctx, packetTo), header); }, out);
  return PacketWrite::Written;
}

void CloseWorkingPackets(RunContext& ctx) {
  if (ctx.workingPackets) ctx.workingPackets->CloseAll();
}
