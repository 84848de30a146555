#ifndef VARNO_HUDSON_BASEFILES_H_
#define VARNO_HUDSON_BASEFILES_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "foundation/LogSink.h"
#include "platform/FileSystem.h"
#include "run/AreaList.h"
#include "run/MessageBase.h"
#include "run/RunSettings.h"

// The message base's handle, and opening, saving and closing the base in
// BBSPath.

// What the base takes. Every file step goes through `files`: the run passes
// its unit files, so that an open unit records the base's appends and
// rewrites. The base reads BBSPath, NetMailBoard, the sysop's name, NoSeenBy,
// NoPath and the own addresses from `settings`; it stores into the boards of
// `areas`, which `readAreas` fills as the last step of opening (none: the
// areas stay as they are). `probeSpace` is the disk-space guard: it checks
// with the probe it is given that the disk keeps room, or ends the run.
// With `holdRecords` appended records are held in memory (HoldRecords below);
// only set it while an open group of units can undo what a kill leaves.
struct MessageBaseHandle {
  MessageBase& base;
  FileSystem& files;
  LogSink& log;
  const RunSettings& settings;
  AreaList& areas;
  std::function<void()> readAreas;
  std::function<void(const std::string& path)> probeSpace;
  bool holdRecords = false;
};

// Opens the base: reads MSGINFO.BBS, opens MSGIDX, MSGTOIDX, MSGHDR, MSGTXT
// and USERS.BBS for the rest of the run, repairs what an interrupted import
// left (each repair logged at level 4), then reads the area file, which gives
// every area its board. Every failure ends the run at level 2; record files
// whose counts disagree by more than one interrupted import are left as
// they are.
void OpenMessageBase(const MessageBaseHandle& handle);

// The durability point of the base: forces every file written so far to the
// disk, then writes MSGINFO.BBS back, so that MSGINFO never counts a message
// the disk may not hold. Call it when a packet is done, after a message file
// is deleted once imported, at the end of each directory pass and bundle.
// Does nothing when the base is not open or nothing changed since the last
// call. An I/O error ends the run.
void CommitMessageBase(const MessageBaseHandle& handle);

// Forces what was written, closes the record files and writes MSGINFO.BBS
// back if it was read. Returns the I/O result of the last step that failed
// (ok when all went well). Safe to call more than once: each call writes the
// same record again.
IoResult CloseMessageBase(const MessageBaseHandle& handle);

// The record files appended to, in the order their held records are written:
// text before the records that point at it, the index last.
enum class BaseRecordFile { Text, Header, ToIndex, Index };
// Bytes held per record file before they are written.
inline constexpr std::size_t kHeldRecordBytes = std::size_t{64} << 10;

// Appends records at `offset` of a record file. Held, they go out with the
// file's earlier held records as one write when the buffer is full, or with
// WriteHeldRecords; a file's held records are written only after those of
// the files before it, so the disk never holds an index record ahead of its
// text. Without holding (or for records larger than the buffer) they are
// written at once. I/O errors end the run.
void AppendRecords(const MessageBaseHandle& handle, BaseRecordFile file, std::int64_t offset,
                   std::span<const std::uint8_t> bytes);
// Writes every held record, one write per file. Commit and close do it
// first, and so does every read of the record files (headers, text), so a
// reader never misses a held record; the toss does it before a group's
// forcing round. A failed write drops what is held and ends the run.
void WriteHeldRecords(const MessageBaseHandle& handle);
// Forgets the held records: for a run ending inside a group that the next
// run undoes anyway.
void DropHeldRecords(MessageBase& base);

// BBSPath + name.
std::string BaseFileName(const RunSettings& settings, const char* name);
// The probe the disk-space guard creates in BBSPath before a message is
// stored; the exit procedure removes it.
inline constexpr const char* kSpaceProbeName = "X.$$$";

// Reads exactly bytes.size() bytes at `offset`, leaving the handle's
// position; ReadPastEnd when the file ends first.
IoResult ReadRecordsAt(FileSystem& files, FileHandle handle, std::int64_t offset, std::span<std::uint8_t> bytes);

#endif  // VARNO_HUDSON_BASEFILES_H_
