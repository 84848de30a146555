#include "import/PacketDirectory.h"

#include <array>
#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "import/CrashFile.h"
#include "import/PacketSecurity.h"
#include "import/UnitRecovery.h"
#include "packet/BadFiles.h"
#include "packet/PacketHeader.h"
#include "packet/PacketReader.h"
#include "run/DiskSpace.h"
#include "run/Links.h"
#include "run/Log.h"

namespace {

constexpr std::int32_t kFirstMessageOffset = static_cast<std::int32_t>(kPacketHeaderBytes);

// What became of a packet: its unit used it up (it is deleted once its group
// is done), it went elsewhere (set aside), or it stays for a later run.
enum class PacketEnd { UsedUp, Moved, Stays };

// Closes the packet, logs why it is bad and sets it aside.
PacketEnd SetAside(RunContext& ctx, const std::string& packet, FileHandle file, const std::string& reason) {
  LogLine(ctx, 4, reason);
  ctx.files().CloseFile(file);
  RenameBadFile(ctx, "Pkt", packet);
  return PacketEnd::Moved;
}

// The packet from `at` on becomes a bad "Pkt" file of its own (its header and
// the bytes from there); the packet itself is used up. Closes `file`.
void SetAsideFrom(RunContext& ctx, const std::string& packet, FileHandle file, std::int32_t at) {
  FileSystem& files = ctx.files();
  const std::string rest = DirectoryOf(packet) + "VN_Rest.TMP";
  FileHandle out = kNoFile;
  IoResult r = files.CreateFile(rest, out);
  if (r.ok()) r = files.Seek(file, 0);
  if (r.ok()) r = CopyBytes(files, file, out, kFirstMessageOffset);
  if (r.ok()) r = files.Seek(file, at);
  if (r.ok()) r = CopyBytes(files, file, out);
  if (out != kNoFile) files.CloseFile(out);
  files.CloseFile(file);
  RequireIo(r);
  RenameBadFile(ctx, "Pkt", rest);
}

// Reads the packet's messages from `start` and closes the file.
PacketEnd RunMessageLoop(RunContext& ctx, const std::string& packet, FileHandle file, std::int32_t start) {
  CrashRecord& crash = ctx.crash;
  UnitFiles& units = ctx.units;
  RunLog log(ctx);
  PacketReader reader(PacketReaderHandle{ctx.files(), ctx.settings, ctx.areas, log});
  const InboundState& in = ctx.inbound;
  reader.Start(file, start,
               PacketOrigin{in.packetTypeTwoPlus, in.packetFromOwnPointLink, in.packetOrigin, in.packetDestination});
  PacketEnd end = PacketEnd::UsedUp;
  std::int32_t next = start;
  std::int32_t count = 0;
  // A working packet handed over for a message: the unit ends before it.
  struct HandOverHook {
    RunContext& ctx;
    explicit HandOverHook(RunContext& c) : ctx(c) { ctx.packetWriter.beforeHandOver = [&c] { EndUnitBeforeMessage(c); }; }
    ~HandOverHook() { ctx.packetWriter.beforeHandOver = nullptr; }
    HandOverHook(const HandOverHook&) = delete;
    HandOverHook& operator=(const HandOverHook&) = delete;
  } hook(ctx);
  for (bool more = true; more;) {
    // Should the unit end before this message, the next one starts here.
    units.SetUnitNext(next);
    if (crash.resumeOffset != next) {
      crash.resumeOffset = next;
      WriteCrashFile(ctx);
    }
    const std::int32_t at = next;
    if (at == ctx.inbound.unreadableOffset) {
      LogLine(ctx, 4, " Bad Packet - " + packet + " stopped the run reading offset " + LongToText(at) +
                          " - set aside from there");
      SetAsideFrom(ctx, packet, file, at);
      file = kNoFile;
      break;
    }
    if (at == ctx.inbound.poisonOffset) MarkPoisonRead(ctx, packet, at);
    PacketReadResult result = reader.Read(ctx.message, next);
    if (at == ctx.inbound.poisonOffset && result == PacketReadResult::Message) {
      // It stopped two runs: this message alone is set aside.
      LogLine(ctx, 4, " Bad Message - " + packet + " stopped the run twice at offset " + LongToText(at) +
                          " - set aside");
      result = PacketReadResult::Forged;
    }
    if (result == PacketReadResult::Message && !RoomForMessage(ctx)) {
      // The free-up sends packets: the group ends before this message, so
      // that the mailer sees only what a done group made.
      EndGroupNow(ctx, [&] { FreeUpBeforeMessage(ctx); });
    }
    switch (result) {
      case PacketReadResult::Message:
      case PacketReadResult::Skipped:
      case PacketReadResult::Forged:
        ++count;
        ++ctx.totals.messagesRead;
        LogLine(ctx, 6, "PktMsg " + IntToText(static_cast<std::int16_t>(count)), false);
        if (result == PacketReadResult::Message) ctx.router->RouteMessage(ctx);
        if (result == PacketReadResult::Forged) ctx.router->WriteBadMessage(ctx, "Bad Messages");
        LogLine(ctx, 6, " ");
        break;
      case PacketReadResult::BadType:
        ctx.files().CloseFile(file);
        file = kNoFile;
        RenameBadFile(ctx, "Pkt", packet);
        end = PacketEnd::Moved;
        more = false;
        break;
      case PacketReadResult::End:
      case PacketReadResult::Short:  // the messages before it are tossed; the packet goes
        more = false;
        break;
    }
    ResetMessage(ctx.message);
    if (next > ctx.inbound.suspectOffset) ClearResumeMark(ctx);
    if (!more) break;
    units.SetUnitNext(next);
    units.CountWork(next - at, 1);
    if (ctx.platform.userBreak.Requested()) {
      // A stop is acted on here only: the group ends at this message
      // boundary and the next run goes on from it.
      crash.resumeOffset = next;
      WriteCrashFile(ctx);
      EndPacketGroup(ctx);
      CheckUserBreak(ctx);
    }
    if (units.GroupFull()) EndGroupNow(ctx);
  }
  if (file != kNoFile) ctx.files().CloseFile(file);
  return end;
}

void NotePacketAddresses(RunContext& ctx, const PacketHeader& header) {
  const PacketAddresses trusted = TrustedPacketAddresses(header);
  ctx.inbound.packetTypeTwoPlus = trusted.typeTwoPlus;
  // Once per packet: the password file is read afresh for every question.
  ctx.inbound.packetFromOwnPointLink = trusted.typeTwoPlus && IsOwnPointLink(ctx, trusted.origin);
  ctx.inbound.packetOrigin = trusted.origin;
  ctx.inbound.packetDestination = trusted.destination;
}

// A packet resumed in its middle: its header is read again for the
// addresses it vouches for. A header that cannot be read vouches for none.
void NoteResumedPacketAddresses(RunContext& ctx, FileHandle file) {
  std::array<std::uint8_t, kPacketHeaderBytes> bytes{};
  PacketHeader header;
  IoResult sought = ctx.files().Seek(file, 0);
  if (!sought.ok()) ctx.files().CloseFile(file);
  RequireIo(sought);
  if (ReadFully(ctx.files(), file, bytes) == bytes.size() && DecodePacketHeader(bytes, header)) {
    NotePacketAddresses(ctx, header);
  }
}

// The header checks of a packet taken up from its start.
PacketEnd TossFromHeader(RunContext& ctx, const std::string& packet, FileHandle file) {
  FileSystem& files = ctx.files();
  std::int64_t size = 0;
  IoResult sized = files.FileSize(file, size);
  if (!sized.ok()) files.CloseFile(file);
  RequireIo(sized);
  if (size == 0) {
    LogLine(ctx, 4, " Bad Packet - Zero Length - Erased");
    files.CloseFile(file);
    return PacketEnd::UsedUp;
  }
  std::array<std::uint8_t, kPacketHeaderBytes> bytes{};
  PacketHeader header;
  if (ReadFully(files, file, bytes) < bytes.size() || !DecodePacketHeader(bytes, header)) {
    return SetAside(ctx, packet, file, " Bad Packet - Packet Header is Short");
  }
  NotePacketAddresses(ctx, header);
  switch (CheckPacketHeader(ctx, header)) {
    case PacketVerdict::Forward:
      files.CloseFile(file);
      return ctx.router->ForwardPacket(ctx, packet) ? PacketEnd::UsedUp : PacketEnd::Stays;
    case PacketVerdict::FailedSecurity:
      return SetAside(ctx, packet, file, " Bad Packet - Packet failed import security check");
    case PacketVerdict::FailedPassword:
      return SetAside(ctx, packet, file, " Bad Packet - Packet failed password check");
    case PacketVerdict::WrongType:
      return SetAside(ctx, packet, file, " Bad Packet - Packet is type " +
                                             IntToText(static_cast<std::int16_t>(header.packetType)) +
                                             " - Can not process");
    case PacketVerdict::Toss:
      break;
  }
  return RunMessageLoop(ctx, packet, file, kFirstMessageOffset);
}

// The end of a packet's unit: a packet used up is deleted with its group's
// end; then the crash record goes.
void FinishPacket(RunContext& ctx, PacketEnd end) {
  CrashRecord& crash = ctx.crash;
  EndPacketUnit(ctx, end == PacketEnd::UsedUp);
  ctx.inbound.poisonOffset = -1;
  ctx.inbound.unreadableOffset = -1;
  ctx.inbound.suspectOffset = -1;
  crash.inProgress = 0;
  crash.packetName.clear();
  ctx.inbound.packetTypeTwoPlus = false;
  ctx.inbound.packetFromOwnPointLink = false;
  ctx.inbound.packetOrigin = NetAddress{};
  ctx.inbound.packetDestination = NetAddress{};
  ClearResumeMark(ctx);
  RemoveCrashFile(ctx);
  EndOfUnitScreen(ctx);
}

// The directory entry of a path, found without opening it (a FIFO would
// block the open).
bool FindEntry(FileSystem& files, const std::string& path, DirEntry& entry) {
  std::vector<DirEntry> found;
  if (!ListFiles(files, path, found)) return false;
  std::string leaf = UpperText(path.substr(path.find_last_of('/') + 1));
  for (const DirEntry& e : found) {
    if (UpperText(e.name) == leaf) {
      entry = e;
      return true;
    }
  }
  return false;
}

// Whether `path` names a file directly inside one of the directories this
// run tosses packets from.
bool InsidePacketDirectories(const RunContext& ctx, const std::string& path) {
  const RunSettings& s = ctx.settings;
  std::string directory = UpperText(DirectoryOf(path));
  std::string name = path.substr(DirectoryOf(path).size());
  if (name.empty() || name == "." || name == "..") return false;
  std::vector<std::string> allowed = {s.filesPath, s.unArcPath.empty() ? s.filesPath : s.unArcPath};
  if (s.expressMail) allowed.push_back(s.expressPath);
  for (const std::string& a : allowed) {
    if (!a.empty() && UpperText(a) == directory) return true;
  }
  return false;
}

}  // namespace

void TossPacketDirectory(RunContext& ctx, const std::string& directory, bool fromInbound) {
  std::vector<DirEntry> found;
  // The listing is taken once: packets renamed or made while we toss are
  // not met again in this pass. A missing directory was reported at start-up.
  if (!ListFiles(ctx.files(), directory + "*.Pkt", found)) return;
  for (const DirEntry& entry : found) {
    std::string path = directory + entry.name;
    if (!entry.isRegular) {
      LogLine(ctx, 4, " Bad Packet - " + path + " is not a regular file - Skipped");
      continue;
    }
    TossPacket(ctx, path, fromInbound);
  }
  // A packet used up stays on disk until its group is done: no later
  // listing may meet it again.
  EndPacketGroup(ctx);
}

void TossPacket(RunContext& ctx, const std::string& packet, bool fromInbound) {
  CrashRecord& crash = ctx.crash;
  FileSystem& files = ctx.files();
  LogLine(ctx, 6, " ");
  LogLine(ctx, 5, "Processing: " + packet);
  // The record only records: what is done with the packet goes by the
  // manifest's resume point and the parameters here.
  crash.packetName = packet;
  crash.inProgress = 1;
  crash.resumeOffset = 0;
  crash.fromInbound = fromInbound ? 1 : 0;
  WriteCrashFile(ctx);
  FileHandle file = kNoFile;
  IoResult opened = files.OpenFile(packet, OpenMode::Read, file);
  if (!opened.ok()) {
    LogLine(ctx, 4, " Bad Packet - Can not be opened - " + ErrorText(opened.code()));
    FinishPacket(ctx, PacketEnd::Stays);
    return;
  }
  UnitInput input = PacketInput(ctx, packet);
  std::int64_t start = ctx.units.ResumeAt(input);
  if (start > 0 && (start < kFirstMessageOffset || start > input.size)) {
    LogLine(ctx, 4, "Resume offset " + LongToText(static_cast<std::int32_t>(start)) + " does not fit " + packet +
                        " - Tossed from its start");
    start = 0;
  }
  input.start = start;
  input.next = start;
  BeginPacketUnit(ctx, input);
  ++ctx.totals.packetsRead;
  PacketEnd end = PacketEnd::UsedUp;
  if (start > 0) {
    // An earlier group ended between two messages: the packet goes on there.
    LogLine(ctx, 5, "Resuming " + packet + " at offset " + LongToText(static_cast<std::int32_t>(start)));
    NoteResumedPacketAddresses(ctx, file);
    IoResult sought = files.Seek(file, start);
    if (!sought.ok()) files.CloseFile(file);
    RequireIo(sought);
    crash.resumeOffset = static_cast<std::int32_t>(start);
    end = RunMessageLoop(ctx, packet, file, static_cast<std::int32_t>(start));
  } else {
    end = TossFromHeader(ctx, packet, file);
  }
  FinishPacket(ctx, end);
}

void ResumePacket(RunContext& ctx) {
  FileSystem& files = ctx.files();
  CrashRecord& crash = ctx.crash;
  if (!OpenCrashFile(ctx)) {
    // None, or one too short to say anything.
    IoResult removed = files.DeleteFile(CrashFileName(ctx));
    if (removed.error != DosError::FileNotFound) RequireIo(removed);
    return;
  }
  const std::string packet = crash.packetName;
  const std::int32_t diedAt = crash.resumeOffset;
  const bool fromInbound = crash.fromInbound != 0;
  DirEntry entry;
  if (packet.empty() || !FindEntry(files, packet, entry) || !entry.isRegular) {
    crash.inProgress = 0;
    crash.packetName.clear();
    RemoveCrashFile(ctx);
    return;
  }
  if (!InsidePacketDirectories(ctx, packet)) {
    // The record is a file anyone with access to QuarnPath can write: it
    // must not make us toss, move or delete files elsewhere.
    LogLine(ctx, 4, "Crash record names " + packet + " outside the packet directories - ignored");
    crash.inProgress = 0;
    crash.packetName.clear();
    RemoveCrashFile(ctx);
    return;
  }
  // The offset the interrupted run died at never moves the start (the
  // manifest says where the packet goes on); when its work was undone, the
  // offset tells which message may be at fault.
  const std::int64_t start = ctx.units.ResumeAt(PacketInput(ctx, packet));
  if (ctx.inbound.undone && diedAt > start && diedAt >= kFirstMessageOffset && diedAt <= entry.size) {
    CrashMark mark;
    const bool read = ReadCrashMark(ctx, mark);
    if (read && DiedReadingPoison(mark, packet, diedAt)) {
      // It stopped a third run while it was read to be set aside.
      ctx.inbound.unreadableOffset = diedAt;
      ctx.inbound.suspectOffset = diedAt;
      ctx.inbound.marked = true;
    } else if (read && mark.packetName == packet && mark.resumeOffset == diedAt) {
      // Tried once already and the run died again at the same message.
      ctx.inbound.poisonOffset = diedAt;
      ctx.inbound.suspectOffset = diedAt;
      ctx.inbound.marked = true;
    } else {
      LogLine(ctx, 5, "Tossing " + packet + " again from " +
                          (start > 0 ? "offset " + LongToText(static_cast<std::int32_t>(start)) : "its start") +
                          ", interrupted at offset " + LongToText(diedAt));
      MarkResumedMessage(ctx);
      ctx.inbound.suspectOffset = diedAt;
    }
  }
  TossPacket(ctx, packet, fromInbound);
  EndPacketGroup(ctx);
}
