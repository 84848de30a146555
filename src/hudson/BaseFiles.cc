#include "hudson/BaseFiles.h"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "hudson/HudsonRecords.h"
#include "run/Log.h"

namespace {

constexpr const char* kInfoName = "MSGINFO.BBS";

struct RecordFile {
  const char* name;
  FileHandle MessageBase::*handle;
};

// In the order they are opened.
constexpr RecordFile kRecordFiles[] = {
    {"MSGIDX.BBS", &MessageBase::index},   {"MSGTOIDX.BBS", &MessageBase::toIndex},
    {"MSGHDR.BBS", &MessageBase::header},  {"MSGTXT.BBS", &MessageBase::text},
    {"USERS.BBS", &MessageBase::users},
};

void CloseRecordFiles(const MessageBaseHandle& h, IoResult& last) {
  for (const RecordFile& file : kRecordFiles) {
    FileHandle& handle = h.base.*file.handle;
    if (handle == kNoFile) continue;
    IoResult closed = h.files.CloseFile(handle);
    if (!closed.ok()) last = closed;
    handle = kNoFile;
  }
}

void ReadInfo(const MessageBaseHandle& h) {
  FileSystem& files = h.files;
  std::string name = BaseFileName(h.settings, kInfoName);
  FileHandle handle;
  if (IoResult opened = files.OpenFile(name, OpenMode::Read, handle); !opened.ok()) {
    FatalOpenLine(h.log, files, name, opened);
  }
  std::array<std::uint8_t, kHudsonInfoBytes> record{};
  IoResult read = ReadRecordsAt(files, handle, 0, record);
  files.CloseFile(handle);
  if (!read.ok() || !DecodeHudsonInfo(record, h.base.info)) {
    FatalLine(h.log, 2, "Error in reading " + name + "! (Truncated maybe?)");
  }
  h.base.infoLoaded = true;
}

IoResult WriteInfo(const MessageBaseHandle& h) {
  FileSystem& files = h.files;
  FileHandle handle;
  IoResult result = files.OpenFile(BaseFileName(h.settings, kInfoName), OpenMode::ReadWrite, handle);
  if (!result.ok()) return result;
  std::array<std::uint8_t, kHudsonInfoBytes> record{};
  EncodeHudsonInfo(h.base.info, record);
  result = files.WriteAt(handle, 0, record);
  IoResult closed = files.CloseFile(handle);
  return result.ok() ? closed : result;
}

std::int64_t SizeOf(const MessageBaseHandle& h, FileHandle handle) {
  std::int64_t size = 0;
  RequireIo(h.files.FileSize(handle, size));
  return size;
}

void CutTo(const MessageBaseHandle& h, FileHandle handle, std::int64_t bytes) {
  RequireIo(h.files.Seek(handle, bytes));
  RequireIo(h.files.Truncate(handle));
}

std::string Count(std::int64_t n) { return std::to_string(n); }

std::vector<std::uint8_t> ReadRecords(const MessageBaseHandle& h, FileHandle handle, std::int64_t first,
                                      std::int64_t count, std::size_t recordBytes) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * recordBytes);
  if (count > 0) RequireIo(ReadRecordsAt(h.files, handle, first * static_cast<std::int64_t>(recordBytes), bytes));
  return bytes;
}

// True if the message of these records is one this system appended whole:
// index, header and to-index agree, its number follows the one before, and
// its text blocks are all in MSGTXT.BBS, none of them empty.
bool AppendedWhole(const MessageBaseHandle& h, const HudsonIndexEntry& entry, const HudsonHeader& header,
                   const HudsonToIndexEntry& to, std::int16_t previousNumber, std::int64_t textBlocks) {
  if (entry.msgNumber <= previousNumber || entry.msgNumber != header.msgNumber || entry.board != header.board ||
      entry.board < 1 || entry.board > kHudsonBoards) {
    return false;
  }
  // Case is not compared: the addressee's capitalisation in the to-index is
  // the writer's business.
  std::string_view name = header.toName.view();
  std::string_view toName = to.toName.view();
  if (name.size() != toName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (LowerChar(name[i]) != LowerChar(toName[i])) return false;
  }
  if (header.blockCount < 0 || header.startBlock + std::int64_t{header.blockCount} > textBlocks) return false;
  // A lost block reads as zeros; no writer leaves an empty block inside a message.
  std::vector<std::uint8_t> blocks =
      ReadRecords(h, h.base.text, header.startBlock, header.blockCount, kHudsonTextBlockBytes);
  for (std::int16_t b = 0; b < header.blockCount; ++b) {
    if (blocks[static_cast<std::size_t>(b) * kHudsonTextBlockBytes] == 0) return false;
  }
  return true;
}

// MSGINFO.BBS is written only at durability points, after the record files
// were forced, so every message it counts is on the disk whole. Behind those
// an interrupted run leaves appends that were not forced: after a kill, one
// message without its index record; after a power loss on a disk that
// reorders writes, any mixture of records, some of them zeros. Those are kept
// as far as they are whole and consistent, the rest is cut, and the info
// record is raised by what was kept. A disagreement among the messages the
// info record counts is damage this system did not make: the run stops and
// nothing is changed.
void RepairRecordFiles(const MessageBaseHandle& h) {
  MessageBase& base = h.base;
  HudsonInfo& info = base.info;
  std::int64_t indexBytes = SizeOf(h, base.index);
  std::int64_t toIndexBytes = SizeOf(h, base.toIndex);
  std::int64_t headerBytes = SizeOf(h, base.header);
  std::int64_t textBytes = SizeOf(h, base.text);
  std::int64_t indexRecords = indexBytes / static_cast<std::int64_t>(kHudsonIndexBytes);
  std::int64_t toIndexRecords = toIndexBytes / static_cast<std::int64_t>(kHudsonToIndexBytes);
  std::int64_t headerRecords = headerBytes / static_cast<std::int64_t>(kHudsonHeaderBytes);
  std::int64_t textBlocks = textBytes / static_cast<std::int64_t>(kHudsonTextBlockBytes);
  std::int64_t whole = std::min({indexRecords, toIndexRecords, headerRecords});

  std::vector<std::uint8_t> index = ReadRecords(h, base.index, 0, indexRecords, kHudsonIndexBytes);
  auto entryAt = [&](std::int64_t i) {
    HudsonIndexEntry entry;
    DecodeHudsonIndexEntry(std::span(index).subspan(static_cast<std::size_t>(i) * kHudsonIndexBytes), entry);
    return entry;
  };
  // Behind the last message the info record counts, everything is unforced.
  std::int64_t vouched = 0;
  for (std::int64_t i = 0; i < indexRecords; ++i) {
    HudsonIndexEntry entry = entryAt(i);
    if (entry.msgNumber >= 1 && entry.msgNumber <= info.highMsg) vouched = i + 1;
  }
  if (vouched > whole) {
    base.infoLoaded = false;  // leave MSGINFO.BBS as it is too
    FatalLine(h.log, 2, "Message base damaged: MSGIDX.BBS holds " + Count(indexRecords) + " records, MSGTOIDX.BBS " +
                           Count(toIndexRecords) + " and MSGHDR.BBS " + Count(headerRecords) +
                           "; nothing was changed!");
  }

  std::int64_t keep = vouched;
  if (whole > vouched) {
    std::vector<std::uint8_t> headers = ReadRecords(h, base.header, vouched, whole - vouched, kHudsonHeaderBytes);
    std::vector<std::uint8_t> toIndex =
        ReadRecords(h, base.toIndex, vouched, whole - vouched, kHudsonToIndexBytes);
    std::int16_t previous = vouched > 0 ? entryAt(vouched - 1).msgNumber : 0;
    while (keep < whole) {
      std::size_t k = static_cast<std::size_t>(keep - vouched);
      HudsonHeader header;
      DecodeHudsonHeader(std::span(headers).subspan(k * kHudsonHeaderBytes), header);
      HudsonToIndexEntry to;
      DecodeHudsonToIndexEntry(std::span(toIndex).subspan(k * kHudsonToIndexBytes), to);
      HudsonIndexEntry entry = entryAt(keep);
      // The board software marks a deleted message in the index; a record
      // lost to zeros has no deleted bit.
      bool deleted = entry.msgNumber < 1 && (header.msgAttr >> kMsgAttrDeleted & 1) != 0;
      if (!deleted && !AppendedWhole(h, entry, header, to, previous, textBlocks)) break;
      if (!deleted) previous = entry.msgNumber;
      ++keep;
    }
  }
  if (keep > 32767) {
    base.infoLoaded = false;
    FatalLine(h.log, 2, "Message base damaged: MSGIDX.BBS holds " + Count(keep) +
                           " records, more than 32767; nothing was changed!");
  }

  struct Cut {
    const char* name;
    FileHandle handle;
    std::int64_t bytes;
    std::size_t recordBytes;
  };
  const Cut cuts[] = {{"MSGIDX.BBS", base.index, indexBytes, kHudsonIndexBytes},
                      {"MSGTOIDX.BBS", base.toIndex, toIndexBytes, kHudsonToIndexBytes},
                      {"MSGHDR.BBS", base.header, headerBytes, kHudsonHeaderBytes}};
  for (const Cut& cut : cuts) {
    std::int64_t keepBytes = keep * static_cast<std::int64_t>(cut.recordBytes);
    if (cut.bytes == keepBytes) continue;
    CutTo(h, cut.handle, keepBytes);
    h.log.Line(4, "Message base: " + std::string(cut.name) + " cut from " + Count(cut.bytes) + " to " +
                        Count(keepBytes) + " bytes, what an interrupted import left");
  }
  base.messages = static_cast<std::int32_t>(keep);
  // Unreferenced blocks behind the last message stay; a partial block is
  // overwritten by the next text.
  base.textBlocks = static_cast<std::int32_t>(std::min<std::int64_t>(textBlocks, 65535));
  if (textBytes % static_cast<std::int64_t>(kHudsonTextBlockBytes) != 0) {
    h.log.Line(4, "Message base: MSGTXT.BBS ends in a partial block; new text starts at block " +
                        Count(base.textBlocks));
  }

  // The messages kept behind the info record's count join it.
  std::int16_t highest = info.highMsg;
  int missed = 0;
  for (std::int64_t i = vouched; i < keep; ++i) {
    HudsonIndexEntry entry = entryAt(i);
    if (entry.msgNumber < 1) continue;
    ++missed;
    highest = entry.msgNumber;
    if (info.totalMsgs < 32767) ++info.totalMsgs;
    if (info.boardCount[entry.board - 1] < 32767) ++info.boardCount[entry.board - 1];
  }
  if (missed == 0) return;
  h.log.Line(4, "Message base: MSGINFO.BBS raised from message " + Count(info.highMsg) + " to " +
                      Count(highest) + ", counting " + Count(missed) + " messages it had missed");
  info.highMsg = highest;
  base.infoChanged = true;
}

FileHandle RecordFileHandle(const MessageBase& base, std::size_t file) {
  const FileHandle handles[] = {base.text, base.header, base.toIndex, base.index};
  return handles[file];
}

// Writes the held records of the files up to `last`, in their order; a
// failure drops all that is held.
IoResult WriteHeldUpTo(const MessageBaseHandle& h, std::size_t last) {
  MessageBase& base = h.base;
  for (std::size_t file = 0; file <= last; ++file) {
    MessageBase::HeldRecords& held = base.held[file];
    if (held.bytes.empty()) continue;
    IoResult written = h.files.WriteAt(RecordFileHandle(base, file), held.offset, held.bytes);
    if (!written.ok()) {
      DropHeldRecords(base);
      return written;
    }
    held.bytes.clear();
  }
  return IoOk();
}

}  // namespace

void AppendRecords(const MessageBaseHandle& h, BaseRecordFile which, std::int64_t offset,
                   std::span<const std::uint8_t> bytes) {
  const auto file = static_cast<std::size_t>(which);
  MessageBase::HeldRecords& held = h.base.held[file];
  const std::int64_t heldEnd = held.offset + static_cast<std::int64_t>(held.bytes.size());
  if (!held.bytes.empty() && (offset != heldEnd || held.bytes.size() + bytes.size() > kHeldRecordBytes)) {
    RequireIo(WriteHeldUpTo(h, file));
  }
  if (!h.holdRecords || bytes.size() > kHeldRecordBytes) {
    RequireIo(WriteHeldUpTo(h, file));
    RequireIo(h.files.WriteAt(RecordFileHandle(h.base, file), offset, bytes));
    return;
  }
  if (held.bytes.empty()) {
    held.offset = offset;
    held.bytes.reserve(kHeldRecordBytes);
  }
  held.bytes.insert(held.bytes.end(), bytes.begin(), bytes.end());
}

void WriteHeldRecords(const MessageBaseHandle& h) { RequireIo(WriteHeldUpTo(h, h.base.held.size() - 1)); }

void DropHeldRecords(MessageBase& base) {
  for (MessageBase::HeldRecords& held : base.held) held.bytes.clear();
}

std::string BaseFileName(const RunSettings& settings, const char* name) { return settings.bbsPath + name; }

IoResult ReadRecordsAt(FileSystem& files, FileHandle handle, std::int64_t offset, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t got = 0;
    IoResult result = files.ReadAt(handle, offset + static_cast<std::int64_t>(done), bytes.subspan(done), got);
    if (!result.ok()) return result;
    if (got == 0) return IoFail(DosError::ReadPastEnd, files.NameOf(handle));
    done += got;
  }
  return IoOk();
}

void OpenMessageBase(const MessageBaseHandle& h) {
  MessageBase& base = h.base;
  base.open = true;
  base.infoLoaded = false;
  ReadInfo(h);
  for (const RecordFile& file : kRecordFiles) {
    std::string name = BaseFileName(h.settings, file.name);
    if (IoResult opened = h.files.OpenFile(name, OpenMode::ReadWrite, base.*file.handle); !opened.ok()) {
      base.*file.handle = kNoFile;
      IoResult ignored;
      CloseRecordFiles(h, ignored);
      FatalOpenLine(h.log, h.files, name, opened, true);
    }
  }
  RepairRecordFiles(h);
  if (h.readAreas) h.readAreas();
}

void CommitMessageBase(const MessageBaseHandle& h) {
  MessageBase& base = h.base;
  if (!base.open) return;
  WriteHeldRecords(h);
  if (!base.infoLoaded || !base.infoChanged) return;
  RequireIo(h.files.ForceWrittenFiles());
  RequireIo(WriteInfo(h));
  base.infoChanged = false;
}

IoResult CloseMessageBase(const MessageBaseHandle& h) {
  MessageBase& base = h.base;
  IoResult last;
  bool forced = true;
  // Records that could not be written must not be counted by the info record.
  if (IoResult held = WriteHeldUpTo(h, base.held.size() - 1); !held.ok()) {
    last = held;
    forced = false;
  }
  if (forced && base.infoChanged) {
    IoResult force = h.files.ForceWrittenFiles();
    if (!force.ok()) {
      last = force;
      forced = false;
    }
  }
  CloseRecordFiles(h, last);
  // Without the records on the disk, an info record written now could count
  // messages that a power loss takes away.
  if (base.infoLoaded && forced) {
    IoResult written = WriteInfo(h);
    if (!written.ok()) return written;
    base.infoChanged = false;
  }
  return last;
}
