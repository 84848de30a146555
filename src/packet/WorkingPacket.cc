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
#include "foundation/Text.h"
#include "message/OwnAddress.h"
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
      : ctx_(ctx),
        log_(ctx),
        writer_(ctx.files(), Settings(ctx), log_, [&ctx](const std::string& path, std::int64_t size, std::int64_t bytes) {
          std::string failure = CheckRoom(ctx, path, size, bytes);
          // Inside a message the guard only checks: the outbound pass must not
          // see the message half written.
          if (!failure.empty()) EndForLackOfSpace(ctx, path, failure, "no free-up inside a message");
        }) {
    // What a group wrote must be on disk before its forcing round.
    ctx.units.FlushBeforeForcing([this] { writer_.FlushAll(); });
    writer_.BeforeHandOver([&ctx] {
      if (ctx.packetWriter.beforeHandOver) ctx.packetWriter.beforeHandOver();
    });
  }
  ~RunPacketWriter() override { ctx_.units.FlushBeforeForcing({}); }
  RunPacketWriter(const RunPacketWriter&) = delete;
  RunPacketWriter& operator=(const RunPacketWriter&) = delete;
  void CloseAll() override { writer_.CloseAll(); }
  PacketWriter& writer() { return writer_; }

 private:
  static PacketWriterSettings Settings(const RunContext& ctx) {
    const std::int32_t kb = ctx.settings.maxPacketKB > 0 ? ctx.settings.maxPacketKB : kDefaultMaxPacketKB;
    return PacketWriterSettings{ctx.settings.archivePath + kPacketQueueDirectory, std::int64_t{kb} * 1024,
                                WorkingPacketDirectory(ctx)};
  }

  RunContext& ctx_;
  RunLog log_;
  PacketWriter writer_;
};

// The path of a working packet, made once per destination and run: every
// copy needs it.
const std::string& PacketPathOf(RunContext& ctx, const LinkEntry& hop, std::uint8_t flavour, std::int16_t point) {
  PacketWriterState& state = ctx.packetWriter;
  if (state.namesFor != ctx.settings.archivePath) {
    for (auto& names : state.names) names.clear();
    state.namesFor = ctx.settings.archivePath;
  }
  auto& names = state.names[flavour == kFlavourCrash ? 1 : flavour == kFlavourHold ? 2 : 0];
  const std::uint64_t key = std::uint64_t{static_cast<std::uint16_t>(hop.zone)} << 48 |
                            std::uint64_t{static_cast<std::uint16_t>(hop.net)} << 32 |
                            std::uint64_t{static_cast<std::uint16_t>(hop.node)} << 16 |
                            std::uint64_t{static_cast<std::uint16_t>(point)};
  auto [it, fresh] = names.try_emplace(key);
  if (fresh) {
    it->second = ctx.settings.archivePath + kWorkingPacketDirectory +
                 DestinationFileName(hop.zone, hop.net, hop.node, flavour, point);
  }
  return it->second;
}

PacketWriter& RunWriter(RunContext& ctx) {
  if (!ctx.workingPackets) ctx.workingPackets = std::make_unique<RunPacketWriter>(ctx);
  return static_cast<RunPacketWriter&>(*ctx.workingPackets).writer();
}

// The working packet of a copy from `origin` to `to` (both turned into
// their point-net form), and the node its header names; null for an address
// out of range. `flavour` becomes the one used.
const std::string* ChoosePacket(RunContext& ctx, LinkEntry& origin, LinkEntry& to, std::uint8_t& flavour,
                                const LinkEntry* via, NetAddress& packetTo) {
  RewritePointNets(ctx, origin, to);
  const LinkEntry& hop = via != nullptr ? *via : to;
  if (OutOfRange(to) || OutOfRange(hop)) return nullptr;
  if (flavour != kFlavourCrash && flavour != kFlavourHold) flavour = ctx.settings.flavour;
  // One of our 4D points gets packets of its own, naming it in the header.
  const bool toOwnPoint = via == nullptr && to.point != 0 && IsOwnPoint(ctx, NetAddress{to.zone, to.net, to.node, to.point});
  const std::int16_t point = toOwnPoint ? to.point : std::int16_t{0};
  packetTo = NodeOf(hop);
  packetTo.point = point;
  return &PacketPathOf(ctx, hop, flavour, point);
}

}  // namespace

PacketWriter::PacketWriter(FileSystem& files, PacketWriterSettings settings, LogSink& log, RoomCheck room,
                           std::size_t openLimit, std::size_t poolBytes)
    : files_(files),
      settings_(std::move(settings)),
      log_(log),
      room_(std::move(room)),
      openLimit_(std::max<std::size_t>(openLimit, 1)),
      buffers_(std::max<std::size_t>(poolBytes / kPacketBufferBytes, 1)) {}

// The file system may be gone by now (a run stopped dead); the exit
// procedure closes the packets of a run that ends.
PacketWriter::~PacketWriter() = default;

std::size_t PacketWriter::OpenCount() const { return open_; }

void PacketWriter::FlushAll() {
  for (auto& [path, p] : packets_) FlushPacket(p);
}

void PacketWriter::Flush(const std::string& path) {
  if (auto it = packets_.find(path); it != packets_.end()) FlushPacket(it->second);
}

void PacketWriter::CloseAll() {
  FlushAll();
  while (!packets_.empty()) Forget(packets_.begin()->first);
  // Whoever reads them next may move or grow them.
  fullestOnDisk_ = -1;
}

void PacketWriter::DiscardAll() {
  for (auto& [path, p] : packets_) {
    if (p.handle != kNoFile) files_.CloseFile(p.handle);
  }
  packets_.clear();
  open_ = 0;
  inUse_ = 0;
  fullest_ = 0;
  fullestOnDisk_ = -1;
}

void PacketWriter::Forget(const std::string& path) {
  auto it = packets_.find(path);
  Packet& p = it->second;
  ReleaseBuffer(p);
  const FileHandle handle = p.handle;
  if (handle != kNoFile) --open_;
  fullestStale_ = true;
  packets_.erase(it);
  if (handle != kNoFile) RequireIo(files_.CloseFile(handle));
}

void PacketWriter::CloseHandle(Packet& p) {
  const FileHandle handle = p.handle;
  p.handle = kNoFile;
  --open_;
  RequireIo(files_.CloseFile(handle));
}

void PacketWriter::MakeRoomForHandle() {
  if (open_ < openLimit_) return;
  Packet* oldest = nullptr;
  for (auto& [path, o] : packets_) {
    if (o.handle != kNoFile && (oldest == nullptr || o.used < oldest->used)) oldest = &o;
  }
  CloseHandle(*oldest);
}

void PacketWriter::OpenHandle(Packet& p) {
  if (p.handle != kNoFile) return;
  MakeRoomForHandle();
  RequireIo(files_.OpenFile(p.path, OpenMode::ReadWrite, p.handle));
  ++open_;
}

PacketWriter::Packet& PacketWriter::Find(const std::string& path) {
  ++clock_;
  if (auto it = packets_.find(path); it != packets_.end()) {
    it->second.used = clock_;
    return it->second;
  }
  Packet p{path, kNoFile, 0, 0, false, {}, clock_};
  MakeRoomForHandle();
  IoResult opened = files_.OpenFile(path, OpenMode::ReadWrite, p.handle);
  if (opened.error == DosError::FileNotFound || opened.error == DosError::PathNotFound) {
    // Exclusive, so that a file appearing meanwhile is opened, not emptied.
    opened = files_.CreateNewFile(path, p.handle);
    if (opened.error == DosError::PathNotFound) {
      MakeDirectoryOf(path);
      opened = files_.CreateNewFile(path, p.handle);
    }
    if (opened.error == DosError::FileExists) opened = files_.OpenFile(path, OpenMode::ReadWrite, p.handle);
  }
  RequireIo(opened);
  IoResult r = files_.FileSize(p.handle, p.onDisk);
  if (!r.ok()) files_.CloseFile(p.handle);
  RequireIo(r);
  p.size = p.onDisk;
  fullest_ = std::max(fullest_, p.size);
  ++open_;
  return packets_.emplace(path, std::move(p)).first->second;
}

void PacketWriter::TakeBuffer(Packet& p) {
  if (p.buffered) return;
  if (inUse_ >= buffers_) {
    // The fullest goes: with more packets than buffers, that keeps the
    // bytes per write highest (the least recently written among equals).
    Packet* taken = nullptr;
    for (auto& [path, o] : packets_) {
      if (!o.buffered || &o == &p) continue;
      if (taken == nullptr || o.buffer.size() > taken->buffer.size() ||
          (o.buffer.size() == taken->buffer.size() && o.used < taken->used)) {
        taken = &o;
      }
    }
    FlushPacket(*taken);
    ReleaseBuffer(*taken);
  }
  if (!spare_.empty()) {
    p.buffer = std::move(spare_.back());
    spare_.pop_back();
  } else {
    p.buffer.reserve(kPacketBufferBytes);
  }
  p.buffered = true;
  ++inUse_;
}

void PacketWriter::ReleaseBuffer(Packet& p) {
  if (!p.buffered) return;
  p.buffer.clear();
  spare_.push_back(std::move(p.buffer));
  p.buffer = {};
  p.buffered = false;
  --inUse_;
}

void PacketWriter::Write(Packet& p, std::span<const std::uint8_t> bytes) {
  OpenHandle(p);
  IoResult written = files_.WriteAt(p.handle, p.onDisk, bytes);
  if (!written.ok()) {
    // Whatever part reached the file would be read as the start of the
    // next message.
    const std::int64_t old = p.onDisk;
    const FileHandle handle = p.handle;
    const std::string path = p.path;
    p.handle = kNoFile;
    --open_;
    ReleaseBuffer(p);
    packets_.erase(path);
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
  p.onDisk += static_cast<std::int64_t>(bytes.size());
}

void PacketWriter::FlushPacket(Packet& p) {
  if (p.buffer.empty()) return;
  Write(p, p.buffer);
  p.buffer.clear();
}

void PacketWriter::Append(const std::string& path, const HeaderMaker& header, std::span<const std::uint8_t> message) {
  Packet* p = &Find(path);
  const auto size = static_cast<std::int64_t>(message.size());
  if (p->size > static_cast<std::int64_t>(kPacketHeaderBytes) && p->size + size > settings_.maxPacketBytes) {
    HandOver(path);
    p = &Find(path);
  }
  std::array<std::uint8_t, kPacketHeaderBytes> head{};
  const bool fresh = p->size == 0;
  if (fresh) header(head);
  const std::size_t total = (fresh ? head.size() : 0) + message.size();
  room_(path, p->size, static_cast<std::int64_t>(total));
  if (p->buffer.size() + total > kPacketBufferBytes) FlushPacket(*p);
  if (total > kPacketBufferBytes) {
    // Larger than a buffer: in one write of its own.
    bytes_.clear();
    if (fresh) bytes_.insert(bytes_.end(), head.begin(), head.end());
    bytes_.insert(bytes_.end(), message.begin(), message.end());
    Write(*p, bytes_);
  } else {
    TakeBuffer(*p);
    if (fresh) p->buffer.insert(p->buffer.end(), head.begin(), head.end());
    p->buffer.insert(p->buffer.end(), message.begin(), message.end());
  }
  p->size += static_cast<std::int64_t>(total);
  fullest_ = std::max(fullest_, p->size);
}

void PacketWriter::MakeDirectoryOf(const std::string& path) {
  const std::string directory = StripTrailingSlash(DirectoryOf(path));
  RequireIo(files_.MakeDirectory(directory));
  // The packets in it are forced with their names; its own name is not.
  RequireIo(files_.ForceDirectory(StripTrailingSlash(DirectoryOf(directory))));
}

std::string PacketWriter::QueueName(const std::string& path) {
  if (nextQueued_ < 0) {
    std::vector<DirEntry> found;
    IoResult listed = files_.FindFiles(settings_.queue + "*", found);
    if (listed.error == DosError::PathNotFound) {
      MakeDirectoryOf(settings_.queue);
    } else if (!listed.ok() && listed.error != DosError::FileNotFound) {
      RequireIo(listed);
    }
    nextQueued_ = 1;
    for (const DirEntry& e : found) nextQueued_ = std::max(nextQueued_, QueueNumber(e.name) + 1);
  }
  return settings_.queue + NameOf(path) + "." + QueueDigits(nextQueued_++);
}

bool PacketWriter::WouldPass(const std::string& path, std::int64_t bytes) {
  const Packet& p = Find(path);
  return p.size > static_cast<std::int64_t>(kPacketHeaderBytes) && p.size + bytes > settings_.maxPacketBytes;
}

bool PacketWriter::RoomInEvery(std::int64_t bytes) {
  if (fullestStale_) {
    fullest_ = 0;
    for (const auto& [path, p] : packets_) fullest_ = std::max(fullest_, p.size);
    fullestStale_ = false;
  }
  if (fullestOnDisk_ < 0) {
    // Packets an earlier run or the last reader left: their sizes count
    // until the next CloseAll, even once they are open.
    fullestOnDisk_ = 0;
    std::vector<DirEntry> found;
    IoResult listed = files_.FindFiles(settings_.packets + "*", found);
    if (!listed.ok() && listed.error != DosError::FileNotFound && listed.error != DosError::PathNotFound) {
      RequireIo(listed);
    }
    for (const DirEntry& e : found) {
      if (e.isRegular) fullestOnDisk_ = std::max(fullestOnDisk_, e.size);
    }
  }
  return std::max(fullest_, fullestOnDisk_) + bytes <= settings_.maxPacketBytes;
}

std::string PacketWriter::HandOver(const std::string& path) {
  Packet& p = Find(path);
  if (p.size <= static_cast<std::int64_t>(kPacketHeaderBytes)) return "";
  if (beforeHandOver_) beforeHandOver_();
  static const std::uint8_t kEndWord[2] = {0, 0};
  room_(path, p.size, 2);
  if (p.buffered && p.buffer.size() + 2 <= kPacketBufferBytes) {
    p.buffer.insert(p.buffer.end(), kEndWord, kEndWord + 2);
    FlushPacket(p);
  } else {
    FlushPacket(p);
    Write(p, kEndWord);
  }
  const std::string queued = QueueName(path);
  Forget(path);
  RequireIo(files_.RenameFile(path, queued));
  log_.Line(5, "Packet " + path + " handed over as " + queued);
  return queued;
}

PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageCopy& copy, std::uint8_t flavour,
                                 const LinkEntry* via) {
  MessageCopy wire = copy;
  NetAddress packetTo;
  const std::string* path = ChoosePacket(ctx, wire.origin, wire.destination, flavour, via, packetTo);
  if (path == nullptr) {
    LogLine(ctx, 4, "Destination " + AddressText(NodeOf(wire.destination)) +
                        " is no valid address - message goes to the bad messages");
    return PacketWrite::BadDestination;
  }
  const LinkEntry& to = wire.destination;
  const std::string& name = *path;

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

  PacketWriter& writer = RunWriter(ctx);
  // A message of one copy makes room in Append; one of several made room
  // for all of them first, with a bound this copy stays within.
  writer.Append(
      name, [&](std::span<std::uint8_t, kPacketHeaderBytes> header) { EncodePacketHeader(MakePacketHeader(ctx, packetTo), header); }, out);
  // Outside a group no forcing round follows, and the caller takes the
  // copy as made.
  if (!ctx.units.GroupOpen()) writer.Flush(name);
  return PacketWrite::Written;
}

std::int64_t CopySizeBound(const RunContext& ctx) {
  const MessageRecord& m = ctx.message;
  // An entry shows at most " net/node"; a line of 70 holds four at least,
  // and each line adds its prefix ("SEEN-BY:" the longer) and its CR.
  auto lines = [](std::int64_t entries) { return entries * 14 + (entries / 4 + 1) * 9; };
  const std::int64_t own = CountLinks(ctx.settings.ownAddresses);
  constexpr std::int64_t kAddress = 20;  // zone:net/node, each up to -32768
  const std::int64_t fixed = static_cast<std::int64_t>(kPackedMessageHeaderMax) + 6 /* AREA:\r */ +
                             (8 + 2 * kAddress) /* INTL */ + 2 * 13 /* FMPT, TOPT */ + 2 /* note's CR LF */ +
                             32 /* "(z:n/n.p)" CR LF anew in the origin line */ + 1 /* NUL */;
  return fixed + static_cast<std::int64_t>(m.areaTag.size() + m.text.length + m.noteLine.size() + m.tail.size()) +
         lines(CountLinks(m.seenBy) + own + 1) + lines(CountLinks(m.path) + 1);
}

bool RoomInEveryPacket(RunContext& ctx, std::int64_t bytes) { return RunWriter(ctx).RoomInEvery(bytes); }

void MakeRoomForCopyTo(RunContext& ctx, const LinkEntry& link, std::int64_t bytes) {
  // Worked out as the copy will: its origin is our address facing the link.
  LinkEntry origin = ChooseOwnAddress(ctx, NetAddress{link.zone, link.net, link.node, link.point});
  LinkEntry to = link;
  std::uint8_t flavour = link.flavour;
  NetAddress packetTo;
  const std::string* path = ChoosePacket(ctx, origin, to, flavour, nullptr, packetTo);
  // An address out of range gets no copy: the write says so.
  if (path == nullptr) return;
  PacketWriter& writer = RunWriter(ctx);
  if (writer.WouldPass(*path, bytes)) writer.HandOver(*path);
}

void CloseWorkingPackets(RunContext& ctx) {
  if (!ctx.workingPackets) return;
  PacketWriter& writer = static_cast<RunPacketWriter&>(*ctx.workingPackets).writer();
  if (ctx.run.exiting && ctx.units.GroupOpen() && !ctx.units.Marked()) {
    // The next run undoes the group: what it still buffers goes with it,
    // and nothing is written after the failure that ends the run.
    writer.DiscardAll();
  } else {
    writer.CloseAll();
  }
}

std::string WorkingPacketDirectory(const RunContext& ctx) { return ctx.settings.archivePath + kWorkingPacketDirectory; }

std::string WorkingPacketPath(const RunContext& ctx, const std::string& name) {
  return WorkingPacketDirectory(ctx) + name;
}

bool IsWorkingPacketName(const std::string& name) {
  if (name.size() < 3 || name[1] != '_') return false;
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
  std::uint8_t flavour = 0;
  ParseDestinationFileName(name, zone, net, node, flavour, &point);
  // Only a name that the writer would give itself.
  return DestinationFileName(zone, net, node, flavour, point) == UpperText(name);
}

bool IsQueuedPacketName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && QueueNumber(name) >= 0 && IsWorkingPacketName(name.substr(0, dot));
}

void WatchWorkingPackets(RunContext& ctx) {
  ctx.units.WatchDirectory(WorkingPacketDirectory(ctx), false, IsWorkingPacketName);
  // The queue fills through the whole run: a group records its next number,
  // not its names.
  ctx.units.WatchNumberedDirectory(ctx.settings.archivePath + kPacketQueueDirectory, [](const std::string& name) {
    return IsQueuedPacketName(name) ? QueueNumber(name) : std::int64_t{-1};
  });
}

void EnsureWorkingPacketDirectory(RunContext& ctx) {
  FileSystem& files = ctx.files();
  const std::string directory = StripTrailingSlash(WorkingPacketDirectory(ctx));
  std::vector<DirEntry> found;
  if (ListFiles(files, directory, found) && !found.empty() && found.front().isDirectory) return;
  RequireIo(files.MakeDirectory(directory));
  RequireIo(files.ForceDirectory(StripTrailingSlash(ctx.settings.archivePath)));
}

void AdoptLeftWorkingPackets(RunContext& ctx) {
  FileSystem& files = ctx.files();
  std::vector<DirEntry> found;
  if (!ListFiles(files, ctx.settings.archivePath + "?_*.*", found)) return;
  bool made = false;
  for (const DirEntry& e : found) {
    if (!e.isRegular || !IsWorkingPacketName(e.name)) continue;
    if (!made) EnsureWorkingPacketDirectory(ctx);
    made = true;
    const std::string to = WorkingPacketPath(ctx, e.name);
    if (FileExists(files, to)) continue;
    RequireIo(files.RenameFile(ctx.settings.archivePath + e.name, to));
    LogLine(ctx, 5, "Working packet " + ctx.settings.archivePath + e.name + " moved to " + to);
  }
  if (made) RequireIo(files.ForceWrittenFiles());
}
