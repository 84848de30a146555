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
#include "run/Links.h"
#include "run/Log.h"

namespace {

constexpr std::int32_t kFirstMessageOffset = static_cast<std::int32_t>(kPacketHeaderBytes);

// Closes the packet, logs why it is bad and sets it aside. In progress stays
// 1 until it is renamed, so that a failed rename is tried again next run.
void SetAside(RunContext& ctx, FileHandle file, const std::string& reason) {
  LogLine(ctx, 4, reason);
  ctx.files().CloseFile(file);
  RenameBadFile(ctx, "Pkt", ctx.crash.packetName);
  ctx.crash.inProgress = 0;
}

// Reads the packet's messages from `start` and closes the file.
void RunMessageLoop(RunContext& ctx, FileHandle file, std::int32_t start) {
  CrashRecord& crash = ctx.crash;
  RunLog log(ctx);
  PacketReader reader(PacketReaderHandle{ctx.files(), ctx.settings, ctx.areas, log});
  const InboundState& in = ctx.inbound;
  reader.Start(file, start,
               PacketOrigin{in.packetTypeTwoPlus, in.packetFromOwnPointLink, in.packetOrigin, in.packetDestination});
  std::int32_t next = start;
  std::int32_t count = 0;
  for (bool more = true; more;) {
    if (crash.resumeOffset != next) {
      crash.resumeOffset = next;
      WriteCrashFile(ctx);
    }
    const std::int32_t at = next;
    PacketReadResult result = reader.Read(ctx.message, next);
    if (at == ctx.inbound.poisonOffset && result == PacketReadResult::Message) {
      // It stopped two runs: this message alone is set aside.
      LogLine(ctx, 4, " Bad Message - " + crash.packetName + " stopped the run twice at offset " + LongToText(at) +
                          " - set aside");
      result = PacketReadResult::Forged;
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
        RenameBadFile(ctx, "Pkt", crash.packetName);
        crash.inProgress = 0;
        more = false;
        break;
      case PacketReadResult::End:
      case PacketReadResult::Short:  // the messages before it are tossed; the packet goes
        more = false;
        break;
    }
    ResetMessage(ctx.message);
    if (next > ctx.inbound.suspectOffset) ClearResumeMark(ctx);
    if (more && ctx.platform.userBreak.Requested()) {
      // A stop is acted on here only: the group ends at this message
      // boundary and the next run goes on from it.
      crash.resumeOffset = next;
      WriteCrashFile(ctx);
      EndPacketGroup(ctx, false);
      CheckUserBreak(ctx);
    }
  }
  if (file != kNoFile) ctx.files().CloseFile(file);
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

// The header checks of a packet taken up from its start. False when the
// packet was deleted as empty (its name stays in the crash record).
bool TossFromHeader(RunContext& ctx, FileHandle file) {
  FileSystem& files = ctx.files();
  CrashRecord& crash = ctx.crash;
  std::int64_t size = 0;
  IoResult sized = files.FileSize(file, size);
  if (!sized.ok()) files.CloseFile(file);
  RequireIo(sized);
  if (size == 0) {
    LogLine(ctx, 4, " Bad Packet - Zero Length - Erased");
    files.CloseFile(file);
    DeleteFile(files, crash.packetName);
    crash.inProgress = 0;
    return false;
  }
  std::array<std::uint8_t, kPacketHeaderBytes> bytes{};
  PacketHeader header;
  if (ReadFully(files, file, bytes) < bytes.size() || !DecodePacketHeader(bytes, header)) {
    SetAside(ctx, file, " Bad Packet - Packet Header is Short");
    return true;
  }
  NotePacketAddresses(ctx, header);
  switch (CheckPacketHeader(ctx, header)) {
    case PacketVerdict::Forward:
      files.CloseFile(file);
      ctx.router->ForwardPacket(ctx, crash.packetName);
      crash.inProgress = 0;
      break;
    case PacketVerdict::FailedSecurity:
      SetAside(ctx, file, " Bad Packet - Packet failed import security check");
      break;
    case PacketVerdict::FailedPassword:
      SetAside(ctx, file, " Bad Packet - Packet failed password check");
      break;
    case PacketVerdict::WrongType:
      SetAside(ctx, file, " Bad Packet - Packet is type " +
                              IntToText(static_cast<std::int16_t>(header.packetType)) + " - Can not process");
      break;
    case PacketVerdict::Toss:
      RunMessageLoop(ctx, file, kFirstMessageOffset);
      break;
  }
  return true;
}

// The end of a packet: one that ran to its end is deleted once everything
// made from it is on disk; then the crash record goes.
void FinishPacket(RunContext& ctx, bool clearName) {
  CrashRecord& crash = ctx.crash;
  // A packet tossed to its end is deleted with its group's end.
  EndPacketGroup(ctx, crash.inProgress == 1);
  ctx.inbound.poisonOffset = -1;
  ctx.inbound.suspectOffset = -1;
  crash.inProgress = 0;
  if (clearName) crash.packetName.clear();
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
    ctx.crash.packetName = path;
    ctx.crash.inProgress = 1;
    ctx.crash.resumeOffset = 0;
    ctx.crash.fromInbound = fromInbound ? 1 : 0;
    TossPacket(ctx);
  }
}

void TossPacket(RunContext& ctx) {
  CrashRecord& crash = ctx.crash;
  FileSystem& files = ctx.files();
  LogLine(ctx, 6, " ");
  LogLine(ctx, 5, "Processing: " + crash.packetName);
  // On disk before anything of the packet happens.
  WriteCrashFile(ctx);
  FileHandle file = kNoFile;
  IoResult opened = files.OpenFile(crash.packetName, OpenMode::Read, file);
  if (!opened.ok()) {
    LogLine(ctx, 4, " Bad Packet - Can not be opened - " + ErrorText(opened.code()));
    crash.inProgress = 0;
    FinishPacket(ctx, true);
    return;
  }
  BeginPacketGroup(ctx, crash.packetName, crash.resumeOffset);
  ++ctx.totals.packetsRead;
  bool clearName = true;
  if (crash.resumeOffset > 0) {
    // The last run stopped between two messages and ended its group there.
    LogLine(ctx, 5, "Resuming " + crash.packetName + " at offset " + LongToText(crash.resumeOffset));
    NoteResumedPacketAddresses(ctx, file);
    IoResult sought = files.Seek(file, crash.resumeOffset);
    if (!sought.ok()) files.CloseFile(file);
    RequireIo(sought);
    RunMessageLoop(ctx, file, crash.resumeOffset);
  } else {
    clearName = TossFromHeader(ctx, file);
  }
  FinishPacket(ctx, clearName);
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
  DirEntry entry;
  if (crash.packetName.empty() || !FindEntry(files, crash.packetName, entry) || !entry.isRegular) {
    crash.inProgress = 0;
    crash.packetName.clear();
    RemoveCrashFile(ctx);
    return;
  }
  if (!InsidePacketDirectories(ctx, crash.packetName)) {
    // The record is a file anyone with access to QuarnPath can write: it
    // must not make us toss, move or delete files elsewhere.
    LogLine(ctx, 4, "Crash record names " + crash.packetName + " outside the packet directories - ignored");
    crash.inProgress = 0;
    crash.packetName.clear();
    RemoveCrashFile(ctx);
    return;
  }
  crash.inProgress = 1;
  // When what the interrupted run did with the packet was undone before the
  // base was opened, it is tossed from its start, and the offset it died at
  // only tells which message may be at fault. Otherwise the run ended its
  // group between two messages and the packet goes on from there.
  if (crash.resumeOffset > 0 && !ctx.inbound.undone) {
    if (crash.resumeOffset < kFirstMessageOffset || crash.resumeOffset > entry.size) {
      LogLine(ctx, 4, "Resume offset " + LongToText(crash.resumeOffset) + " does not fit " + crash.packetName +
                          " - Tossed from its start");
      crash.resumeOffset = 0;
    }
  } else if (crash.resumeOffset > 0) {
    CrashMark mark;
    if (crash.resumeOffset < kFirstMessageOffset || crash.resumeOffset > entry.size) {
      LogLine(ctx, 4, "Resume offset " + LongToText(crash.resumeOffset) + " does not fit " + crash.packetName +
                          " - Tossed from its start");
    } else if (ReadCrashMark(ctx, mark) && mark.packetName == crash.packetName &&
               mark.resumeOffset == crash.resumeOffset) {
      // Tried once already and the run died again at the same message.
      ctx.inbound.poisonOffset = crash.resumeOffset;
      ctx.inbound.suspectOffset = crash.resumeOffset;
      ctx.inbound.marked = true;
    } else {
      LogLine(ctx, 5, "Tossing " + crash.packetName + " again from its start, interrupted at offset " +
                          LongToText(crash.resumeOffset));
      MarkResumedMessage(ctx);
      ctx.inbound.suspectOffset = crash.resumeOffset;
    }
    crash.resumeOffset = 0;
  }
  TossPacket(ctx);
}
