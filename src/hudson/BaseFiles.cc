#include "hudson/BaseFiles.h"

#include <array>
#include <vector>

#include "foundation/Termination.h"
#include "hudson/HudsonRecords.h"
#include "run/AreaList.h"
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

void CloseRecordFiles(RunContext& ctx, IoResult& last) {
  for (const RecordFile& file : kRecordFiles) {
    FileHandle& handle = ctx.base.*file.handle;
    if (handle == kNoFile) continue;
    IoResult closed = ctx.files().CloseFile(handle);
    if (!closed.ok()) last = closed;
    handle = kNoFile;
  }
}

void ReadInfo(RunContext& ctx) {
  FileSystem& files = ctx.files();
  std::string name = BaseFileName(ctx, kInfoName);
  FileHandle handle;
  if (!files.OpenFile(name, OpenMode::Read, handle).ok()) FatalError(ctx, 2, "Unable to open " + name + "!");
  std::array<std::uint8_t, kHudsonInfoBytes> record{};
  IoResult read = ReadAt(files, handle, 0, record);
  files.CloseFile(handle);
  if (!read.ok() || !DecodeHudsonInfo(record, ctx.base.info)) {
    FatalError(ctx, 2, "Error in reading " + name + "! (Truncated maybe?)");
  }
  ctx.base.infoLoaded = true;
}

IoResult WriteInfo(RunContext& ctx) {
  FileSystem& files = ctx.files();
  FileHandle handle;
  IoResult result = files.OpenFile(BaseFileName(ctx, kInfoName), OpenMode::ReadWrite, handle);
  if (!result.ok()) return result;
  std::array<std::uint8_t, kHudsonInfoBytes> record{};
  EncodeHudsonInfo(ctx.base.info, record);
  result = files.Seek(handle, 0);
  if (result.ok()) result = files.WriteBytes(handle, record);
  IoResult closed = files.CloseFile(handle);
  return result.ok() ? closed : result;
}

std::int64_t SizeOf(RunContext& ctx, FileHandle handle) {
  std::int64_t size = 0;
  RequireIo(ctx.files().FileSize(handle, size));
  return size;
}

void CutTo(RunContext& ctx, FileHandle handle, std::int64_t bytes) {
  RequireIo(ctx.files().Seek(handle, bytes));
  RequireIo(ctx.files().Truncate(handle));
}

std::string Count(std::int64_t n) { return std::to_string(n); }

// A kill in the middle of an import leaves its text blocks, then possibly its
// header and to-index record, but never an index record without them: the
// index record is written last and commits the message.
void RepairRecordFiles(RunContext& ctx) {
  MessageBase& base = ctx.base;
  std::int64_t indexBytes = SizeOf(ctx, base.index);
  std::int64_t toIndexBytes = SizeOf(ctx, base.toIndex);
  std::int64_t headerBytes = SizeOf(ctx, base.header);
  std::int64_t textBytes = SizeOf(ctx, base.text);
  std::int64_t messages = indexBytes / kHudsonIndexBytes;
  std::int64_t toIndexRecords = toIndexBytes / kHudsonToIndexBytes;
  std::int64_t headerRecords = headerBytes / kHudsonHeaderBytes;

  if (toIndexRecords < messages || headerRecords < messages || toIndexRecords > messages + 1 ||
      headerRecords > messages + 1) {
    // Not what an interrupted import leaves: let the sysop look before
    // anything is cut, and leave MSGINFO.BBS as it is.
    base.infoLoaded = false;
    FatalError(ctx, 2, "Message base damaged: MSGIDX.BBS holds " + Count(messages) + " records, MSGTOIDX.BBS " +
                           Count(toIndexRecords) + " and MSGHDR.BBS " + Count(headerRecords) +
                           "; nothing was changed!");
  }
  if (messages > 32767) {
    base.infoLoaded = false;
    FatalError(ctx, 2, "Message base damaged: MSGIDX.BBS holds " + Count(messages) +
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
    std::int64_t keep = messages * static_cast<std::int64_t>(cut.recordBytes);
    if (cut.bytes == keep) continue;
    CutTo(ctx, cut.handle, keep);
    LogLine(ctx, 4, "Message base: " + std::string(cut.name) + " cut from " + Count(cut.bytes) + " to " +
                        Count(keep) + " bytes, what an interrupted import left");
  }
  base.messages = static_cast<std::int32_t>(messages);
  // Unreferenced blocks behind the last message stay; a partial block is
  // overwritten by the next text.
  base.textBlocks = static_cast<std::int32_t>(textBytes / static_cast<std::int64_t>(kHudsonTextBlockBytes));
  if (textBytes % static_cast<std::int64_t>(kHudsonTextBlockBytes) != 0) {
    LogLine(ctx, 4, "Message base: MSGTXT.BBS ends in a partial block; new text starts at block " +
                        Count(base.textBlocks));
  }
}

// MSGINFO.BBS is written only at durability points, so after a kill it may
// lag behind the index by any number of messages.
void CatchUpInfo(RunContext& ctx) {
  MessageBase& base = ctx.base;
  if (base.messages == 0) return;
  std::vector<std::uint8_t> index(static_cast<std::size_t>(base.messages) * kHudsonIndexBytes);
  RequireIo(ReadAt(ctx.files(), base.index, 0, index));
  HudsonInfo& info = base.info;
  std::int16_t highest = info.highMsg;
  int missed = 0;
  for (std::size_t offset = 0; offset < index.size(); offset += kHudsonIndexBytes) {
    HudsonIndexEntry entry;
    DecodeHudsonIndexEntry(std::span(index).subspan(offset, kHudsonIndexBytes), entry);
    if (entry.msgNumber <= info.highMsg) continue;
    ++missed;
    if (entry.msgNumber > highest) highest = entry.msgNumber;
    if (info.totalMsgs < 32767) ++info.totalMsgs;
    if (entry.board >= 1 && entry.board <= kHudsonBoards && info.boardCount[entry.board - 1] < 32767) {
      ++info.boardCount[entry.board - 1];
    }
  }
  if (missed == 0) return;
  LogLine(ctx, 4, "Message base: MSGINFO.BBS raised from message " + Count(info.highMsg) + " to " +
                      Count(highest) + ", counting " + Count(missed) + " messages it had missed");
  info.highMsg = highest;
  base.infoChanged = true;
}

}  // namespace

std::string BaseFileName(const RunContext& ctx, const char* name) { return ctx.settings.bbsPath + name; }

IoResult ReadAt(FileSystem& files, FileHandle handle, std::int64_t offset, std::span<std::uint8_t> bytes) {
  IoResult result = files.Seek(handle, offset);
  std::size_t done = 0;
  while (result.ok() && done < bytes.size()) {
    std::size_t got = 0;
    result = files.ReadBytes(handle, bytes.subspan(done), got);
    if (result.ok() && got == 0) return IoFail(DosError::ReadPastEnd, files.NameOf(handle));
    done += got;
  }
  return result;
}

void OpenMessageBase(RunContext& ctx) {
  MessageBase& base = ctx.base;
  base.open = true;
  base.infoLoaded = false;
  ReadInfo(ctx);
  for (const RecordFile& file : kRecordFiles) {
    std::string name = BaseFileName(ctx, file.name);
    if (!ctx.files().OpenFile(name, OpenMode::ReadWrite, base.*file.handle).ok()) {
      base.*file.handle = kNoFile;
      IoResult ignored;
      CloseRecordFiles(ctx, ignored);
      FatalError(ctx, 2, "Unable to open " + name + "!");
    }
  }
  RepairRecordFiles(ctx);
  CatchUpInfo(ctx);
  ReadAreaFile(ctx);
}

void CommitMessageBase(RunContext& ctx) {
  MessageBase& base = ctx.base;
  if (!base.open || !base.infoLoaded || !base.infoChanged) return;
  RequireIo(ctx.files().ForceWrittenFiles());
  RequireIo(WriteInfo(ctx));
  base.infoChanged = false;
}

IoResult CloseMessageBase(RunContext& ctx) {
  MessageBase& base = ctx.base;
  IoResult last;
  bool forced = true;
  if (base.infoChanged) {
    IoResult force = ctx.files().ForceWrittenFiles();
    if (!force.ok()) {
      last = force;
      forced = false;
    }
  }
  CloseRecordFiles(ctx, last);
  // Without the records on the disk, an info record written now could count
  // messages that a power loss takes away.
  if (base.infoLoaded && forced) {
    IoResult written = WriteInfo(ctx);
    if (!written.ok()) return written;
    base.infoChanged = false;
  }
  return last;
}
