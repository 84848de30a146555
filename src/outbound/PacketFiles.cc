#include "outbound/PacketFiles.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "foundation/Address.h"
#include "foundation/Dates.h"
#include "foundation/FileIo.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "outbound/AnnounceFile.h"
#include "outbound/BundleStep.h"
#include "outbound/BusyFlag.h"
#include "outbound/OutboundNames.h"
#include "packet/PacketWalk.h"
#include "packet/WorkingPacket.h"
#include "run/Log.h"

namespace {

constexpr std::int64_t kCopySlack = 1082;
constexpr std::int64_t kSecondsPerDay = 86400;
// What a rename across file systems fails with.
constexpr DosError kAcrossDevices = static_cast<DosError>(17);

// Copies `count` bytes (all to the end when negative) from `offset` of the
// source to the current position of the destination.
void CopyRange(FileSystem& files, FileHandle source, std::int64_t offset, std::int64_t count,
               FileHandle destination) {
  RequireIo(files.Seek(source, offset));
  RequireIo(CopyBytes(files, source, destination, count));
}

void EnsureWorkDirectory(RunContext& ctx) {
  std::string work = StripTrailingSlash(WorkDirectory(ctx));
  std::vector<DirEntry> found;
  if (ListFiles(ctx.files(), work, found) && !found.empty()) return;
  RequireIo(ctx.files().MakeDirectory(work));
}

// Day of the month of a Julian Day Number (Fliegel and Van Flandern).
int DayOfMonth(std::int64_t jdn) {
  // Each division must drop its remainder, so the terms cannot be regrouped. For 2451545, which is
  // 1 January 2000, `l` becomes 2520114, then 36465, then 337; `j` is 11 and the result is 337 -
  // 336 = 1.
  std::int64_t l = jdn + 68569;
  std::int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  std::int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  std::int64_t j = 80 * l / 2447;
  return static_cast<int>(l - 2447 * j / 80);
}

std::string StemFileName(RunContext& ctx) { return ctx.settings.quarnPath + "Varno.PKN"; }

// A missing, short or unreadable file gives 0, which NewPacketStem treats as no earlier stem, so
// the clock alone then decides.
std::int64_t ReadLastStemTime(RunContext& ctx) {
  FileHandle handle = kNoFile;
  if (!ctx.files().OpenFile(StemFileName(ctx), OpenMode::Read, handle).ok()) return 0;
  std::array<std::uint8_t, 8> bytes{};
  std::size_t got = 0;
  IoResult r = ctx.files().ReadBytes(handle, bytes, got);
  ctx.files().CloseFile(handle);
  if (!r.ok() || got != bytes.size()) return 0;
  // Two little-endian halves, the low one first, as SaveLastStemTime writes them. The high half is
  // widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(GetUInt32Le(bytes.data())) |
                                   static_cast<std::uint64_t>(GetUInt32Le(bytes.data() + 4)) << 32);
}

// Rewritten in place once it exists: truncating it for every packet name
// made the file system free its block and take one again each time.
void SaveLastStemTime(RunContext& ctx, std::int64_t time) {
  std::array<std::uint8_t, 8> bytes{};
  PutUInt32Le(bytes.data(), static_cast<std::uint32_t>(time));
  PutUInt32Le(bytes.data() + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) >> 32));
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  IoResult r = files.OpenFile(StemFileName(ctx), OpenMode::ReadWrite, handle);
  if (r.ok()) {
    r = files.WriteAt(handle, 0, bytes);
  } else {
    RequireIo(files.CreateFile(StemFileName(ctx), handle));
    r = files.WriteBytes(handle, bytes);
  }
  files.CloseFile(handle);
  RequireIo(r);
}

// Only the day of the month and the time of day are filled in. Month and year therefore do not
// tell two stems apart, which is one reason why NewPacketStem also looks for an existing file.
std::string StemOf(std::int64_t time) {
  ClockReading reading;
  reading.day = DayOfMonth(time / kSecondsPerDay);
  std::int64_t second = time % kSecondsPerDay;
  reading.hour = static_cast<int>(second / 3600);
  reading.minute = static_cast<int>(second / 60 % 60);
  reading.second = static_cast<int>(second % 60);
  return PacketFileName(reading);
}

// Appends the messages of `packet` (behind its header, its end word left
// out) to the prepared packet `target`, under a temporary name first.
void AppendToPrepared(RunContext& ctx, const std::string& packet, std::int64_t packetSize,
                      const std::string& target) {
  FileSystem& files = ctx.files();
  std::string temporary = TemporaryNameFor(target);
  FileHandle in = kNoFile, old = kNoFile, out = kNoFile;
  RequireIo(files.OpenFile(target, OpenMode::Read, old));
  RequireIo(files.OpenFile(packet, OpenMode::Read, in));
  RequireIo(files.CreateFile(temporary, out));
  CopyRange(files, old, 0, -1, out);
  CopyRange(files, in, kPacketHeaderBytes, packetSize - static_cast<std::int64_t>(kPacketHeaderBytes), out);
  RequireIo(files.CommitFile(out));
  RequireIo(files.CloseFile(out));
  RequireIo(files.CloseFile(in));
  RequireIo(files.CloseFile(old));
  // Whole on the disk before it takes the name: a power loss must not keep
  // the replace and lose the bytes, once the packet it came from is gone.
  RequireIo(files.ForceWrittenFiles());
  RequireIo(files.ReplaceFile(temporary, target));
  RequireIo(files.DeleteFile(packet));
}

}  // namespace

// A failed search also gives -1, so callers cannot tell it from a missing file.
std::int64_t FileSizeOf(RunContext& ctx, const std::string& path) {
  std::vector<DirEntry> found;
  if (!ctx.files().FindFiles(path, found).ok() || found.empty()) return -1;
  return found.front().size;
}

std::string NewPacketStem(RunContext& ctx, const std::string& directory, const std::string& extension) {
  OutboundState& state = ctx.outbound;
  // The saved time is read only while the state still holds 0; later calls in the same run
  // continue from memory.
  if (state.lastPacketTime == 0) state.lastPacketTime = ReadLastStemTime(ctx);
  ClockReading now = ctx.platform.clock.Now();
  std::int64_t time = static_cast<std::int64_t>(DayNumber(DateText(now))) * kSecondsPerDay +
                      now.hour * 3600 + now.minute * 60 + now.second;
  // A clock set back must not bring back a name the mailer may still hold.
  if (time <= state.lastPacketTime) time = state.lastPacketTime + 1;
  std::string stem = StemOf(time);
  while (FileExists(ctx.files(), directory + stem + extension)) stem = StemOf(++time);
  // Saved before the stem is handed out, so that a run stopped right afterwards does not lead the
  // next one to the same time.
  state.lastPacketTime = time;
  SaveLastStemTime(ctx, time);
  return stem;
}

std::string MoveIntoWork(RunContext& ctx, const std::string& prepared, std::uint8_t flavour,
                         const std::string& stem) {
  FileSystem& files = ctx.files();
  EnsureWorkDirectory(ctx);
  std::string directory = WorkDirectory(ctx);
  const char letter = flavour == kFlavourCrash ? 'C' : flavour == kFlavourHold ? 'H' : 'Z';
  std::string name = stem.empty() ? std::string() : letter + stem.substr(1);
  if (name.empty() || FileExists(files, directory + name + ".PKT")) {
    name = NewPacketStem(ctx, directory, ".PKT");
    name[0] = letter;
  }
  std::string work = directory + name + ".PKT";
  // A packet whose creation a kill cut short holds no message: sent on, it
  // would reach the link as a packet of its end word alone.
  if (FileSizeOf(ctx, prepared) < static_cast<std::int64_t>(kPacketHeaderBytes)) {
    LogLine(ctx, 4, "Prepared packet " + prepared + " holds no whole header - deleted");
    RequireIo(files.DeleteFile(prepared));
    return "";
  }
  RequireIo(files.RenameFile(prepared, work));
  return work;
}

void GiveEndWord(RunContext& ctx, const std::string& work) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  RequireIo(files.OpenFile(work, OpenMode::ReadWrite, handle));
  RequireIo(files.SeekToEnd(handle));
  static const std::uint8_t kEndWord[2] = {0, 0};
  RequireIo(files.WriteBytes(handle, kEndWord));
  RequireIo(files.CloseFile(handle));
}

std::string TakeIntoWork(RunContext& ctx, const std::string& prepared, std::uint8_t flavour,
                         const std::string& stem, bool ended) {
  std::string work = MoveIntoWork(ctx, prepared, flavour, stem);
  if (work.empty() || ended) return work;
  RequireIo(ctx.files().ForceWrittenFiles());
  GiveEndWord(ctx, work);
  RequireIo(ctx.files().ForceWrittenFiles());
  return work;
}

// Takes a full path or a bare name; RecoverInterruptedPass passes the latter.
std::uint8_t WorkPacketFlavour(const std::string& workPath) {
  std::string name = NameOf(workPath);
  if (name.empty()) return 0;
  return FlavourOfLetter(name[0]);
}

namespace {

// Puts `work` in place as `target`, which must not exist: a rename, or on
// another file system a copy built beside the target and renamed into
// place. False when the target's disk has no room for the copy.
bool PutInPlace(RunContext& ctx, const std::string& work, const std::string& target) {
  FileSystem& files = ctx.files();
  IoResult renamed = files.RenameFile(work, target);
  if (renamed.ok()) return true;
  if (renamed.error != kAcrossDevices) RequireIo(renamed);
  std::int64_t workSize = FileSizeOf(ctx, work);
  std::uint64_t room = 0;
  RequireIo(files.FreeSpace(DirectoryToOpen(target), room));
  if (static_cast<std::int64_t>(room) <= workSize + kCopySlack) {
    LogLine(ctx, 3, "Insufficient disk space to create PKT file");
    return false;
  }
  std::string temporary = TemporaryNameFor(target);
  FileHandle in = kNoFile, out = kNoFile;
  RequireIo(files.OpenFile(work, OpenMode::Read, in));
  RequireIo(files.CreateFile(temporary, out));
  CopyRange(files, in, 0, -1, out);
  RequireIo(files.CommitFile(out));
  RequireIo(files.CloseFile(out));
  RequireIo(files.CloseFile(in));
  // Whole before the mailer can see it; names change in order, so the work
  // packet goes only after the copy has its name.
  RequireIo(files.ForceWrittenFiles());
  RequireIo(files.RenameFile(temporary, target));
  RequireIo(files.DeleteFile(work));
  return true;
}

}  // namespace

bool PlaceFinishedPacket(RunContext& ctx, const std::string& work, const std::string& target,
                         std::string* placed) {
  std::string unused;
  std::string& as = placed != nullptr ? *placed : unused;
  as = target;
  const std::int64_t waiting = FileSizeOf(ctx, target);
  if (waiting < 0) return PutInPlace(ctx, work, target);
  if (waiting <= static_cast<std::int64_t>(kPacketHeaderBytes) + 2) {
    // It holds no message: replaced in one step.
    RequireIo(ctx.files().ReplaceFile(work, target));
    return true;
  }
  // The mailer may be sending the waiting packet: it is never appended to.
  // This one goes out beside it under a name of its own, announced first so
  // that a kill between the two leaves no packet nobody sends.
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
  if (!ReadPacketDestination(ctx, work, zone, net, node, &point)) return false;
  const std::string directory = DirectoryOf(target);
  const std::string own = directory + NewPacketStem(ctx, directory, ".PKT") + ".PKT";
  LogLine(ctx, 5, target + " is waiting - the packet goes as " + own);
  const std::uint8_t flavour = WorkPacketFlavour(work);
  AnnounceFile(ctx, ctx.settings.ommmMode ? "^" + own : own, zone, net, node, flavour, point);
  as = own;
  return PutInPlace(ctx, work, own);
}

std::vector<WaitingPacket> WaitingPackets(RunContext& ctx, bool points) {
  FileSystem& files = ctx.files();
  const std::string& archive = ctx.settings.archivePath;
  std::vector<WaitingPacket> waiting;
  auto fits = [&](const std::string& name) {
    return points ? IsPreparedPointPacketName(name) : IsPreparedPacketName(name);
  };
  std::vector<DirEntry> found;
  const std::string queue = archive + kPacketQueueDirectory;
  IoResult listed = files.FindFiles(queue + "*", found);
  if (listed.error != DosError::PathNotFound && listed.error != DosError::FileNotFound) RequireIo(listed);
  std::vector<std::pair<std::string, std::string>> queued;  // number, name
  for (const DirEntry& e : found) {
    std::size_t dot = e.name.rfind('.');
    if (!e.isRegular || dot == std::string::npos || !fits(e.name.substr(0, dot))) continue;
    std::string number = e.name.substr(dot + 1);
    queued.emplace_back(std::string(number.size() < 12 ? 12 - number.size() : 0, '0') + number, e.name);
  }
  // In the order they were handed over, ahead of what is still prepared.
  std::sort(queued.begin(), queued.end());
  for (const auto& [number, name] : queued) {
    waiting.push_back(WaitingPacket{queue + name, name.substr(0, name.rfind('.')), true});
  }
  // The working packets, then any an older build left in ArchivePath
  // itself under a name taken in their directory.
  for (const std::string& directory : {WorkingPacketDirectory(ctx), archive}) {
    found.clear();
    listed = files.FindFiles(directory + "?_*.*", found);
    if (listed.error != DosError::PathNotFound && listed.error != DosError::FileNotFound) RequireIo(listed);
    for (const DirEntry& e : found) {
      if (e.isRegular && fits(e.name)) waiting.push_back(WaitingPacket{directory + e.name, e.name, false});
    }
  }
  return waiting;
}

void MoveBack(RunContext& ctx, const std::string& packet, std::uint8_t flavour) {
  FileSystem& files = ctx.files();
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
  if (!ReadPacketDestination(ctx, packet, zone, net, node, &point)) return;
  std::string target = WorkingPacketPath(ctx, DestinationFileName(zone, net, node, flavour, point));
  LogLine(ctx, 5, "Copying  " + packet);
  LogLine(ctx, 5, " back to " + target);
  FileHandle handle = kNoFile;
  RequireIo(files.OpenFile(packet, OpenMode::ReadWrite, handle));
  // Cut behind the last whole message: that drops the end word, and also
  // half of one that a killed pass left.
  PacketExtent extent;
  RequireIo(WalkPacket(files, handle, extent));
  std::int64_t size = extent.messagesEnd;
  if (size != extent.size) {
    RequireIo(files.Seek(handle, size));
    RequireIo(files.Truncate(handle));
  }
  RequireIo(files.CloseFile(handle));
  if (FileSizeOf(ctx, target) < 0) {
    EnsureWorkingPacketDirectory(ctx);
    RequireIo(files.RenameFile(packet, target));
    return;
  }
  AppendToPrepared(ctx, packet, size, target);
}

// "/out/00010002.OUT" gives "/out/vn00010002OUT.tmp". Keeping the extension's letters separates
// the temporary files of .OUT and .CUT, and staying in the same directory keeps the final
// replacement on one file system. RecoverInterruptedPass searches for "vn*.tmp", so the two must
// change together.
std::string TemporaryNameFor(const std::string& path) {
  std::string name;
  for (char c : NameOf(path)) {
    if (c != '.') name += c;
  }
  return DirectoryOf(path) + "vn" + name + ".tmp";
}

void RecoverInterruptedPass(RunContext& ctx) {
  FileSystem& files = ctx.files();
  // Before any temporary bundle goes: it tells whether a bundle's rename happened.
  RecoverBundleSteps(ctx);
  std::vector<std::string> directories = {ctx.settings.archivePath, WorkingPacketDirectory(ctx)};
  for (const ZoneDirectory& zone : ZoneDirectories(ctx)) directories.push_back(zone.path);
  // The mailer would see these nodes busy until a run sends to them again.
  RemoveEndedBusyFlags(ctx);
  for (const std::string& directory : directories) {
    std::vector<DirEntry> found;
    if (!files.FindFiles(directory + "vn*.tmp", found).ok()) continue;
    for (const DirEntry& e : found) {
      if (e.isRegular) files.DeleteFile(directory + e.name);
    }
  }
  std::vector<DirEntry> work;
  if (!files.FindFiles(WorkDirectory(ctx) + "*.PKT", work).ok()) return;
  for (const DirEntry& e : work) {
    if (!e.isRegular) continue;
    LogLine(ctx, 4, "Work packet " + WorkDirectory(ctx) + e.name + " left by an interrupted pass");
    MoveBack(ctx, WorkDirectory(ctx) + e.name, WorkPacketFlavour(e.name));
  }
}

bool ReadPacketDestination(RunContext& ctx, const std::string& path, std::int16_t& zone,
                           std::int16_t& net, std::int16_t& node, std::int16_t* point) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return false;
  std::array<std::uint8_t, kPacketHeaderBytes> header{};
  std::size_t got = 0;
  IoResult r = files.ReadBytes(handle, header, got);
  files.CloseFile(handle);
  RequireIo(r);
  if (got < header.size()) return false;
  PacketHeader decoded;
  if (!DecodePacketHeader(header, decoded)) return false;
  // Only our own packets come here; their zone is at 36 whatever the product.
  node = decoded.destNode;
  net = decoded.destNet;
  zone = decoded.destZone;
  if (point != nullptr) *point = TrustedPacketAddresses(decoded).destination.point;
  return true;
}
