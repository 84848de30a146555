/*
 * Reads, writes, allocates and frees the fixed-size records of a keyed file, and turns errors into
 * the exception that ends the run. Transactional writes go to the journal unless the file is
 * written directly, and reads of the newest state look there first. Free records form a linked
 * list through their first four bytes, headed by header.freeHead. engine.scratch is the shared
 * work area for those links, so nothing in it survives an allocation from the list or a release.
 */
#include "keyedfile/KeyedFileRecords.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "foundation/LittleEndian.h"
#include "foundation/Termination.h"
#include "keyedfile/KeyedFileJournal.h"

void CheckKeyedFileError(KeyedFileEngine& engine) {
  if (engine.errorCode == 0) return;
  engine.ok = false;
  // Codes below 1000 become the exit code unchanged, so 100 stays 100; larger ones are shifted
  // down, so 1001 becomes 250.
  const int code = engine.errorCode < 1000 ? engine.errorCode : engine.errorCode - 751;
  throw RunTermination{code};
}

void FailKeyedFile(KeyedFileEngine& engine, std::uint16_t errorCode) {
  engine.errorCode = errorCode;
  CheckKeyedFileError(engine);
  throw RunTermination{errorCode};  // not reached: errorCode is never 0 here
}

void CheckKeyedIo(KeyedFileEngine& engine, const IoResult& result) {
  if (!result.ok()) FailKeyedFile(engine, static_cast<std::uint16_t>(result.error));
}

namespace {

std::int64_t RecordOffset(const KeyedFile& file, std::int32_t record) {
  // Both factors are widened before multiplying: record 3000000 of 1000 bytes lies at 3000000000,
  // past the 32-bit signed range.
  return static_cast<std::int64_t>(record) * static_cast<std::int64_t>(file.recordSize);
}

}  // namespace

void ReadRecord(KeyedFile& file, std::int32_t record, std::span<std::uint8_t> buffer) {
  KeyedFileEngine& engine = *file.engine;
  if (file.wholeFile) {
    const auto at = static_cast<std::size_t>(RecordOffset(file, record));
    const std::span<const std::uint8_t> whole = file.wholeFile->Bytes();
    // A negative record makes `at` a huge unsigned number whose sum could wrap, so the sign is
    // tested first.
    if (record < 0 || at + file.recordSize > whole.size()) {
      FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
    }
    std::memcpy(buffer.data(), whole.data() + at, file.recordSize);
    return;
  }
  std::size_t got = 0;
  CheckKeyedIo(engine,
               engine.files->ReadAt(file.handle, RecordOffset(file, record), buffer.first(file.recordSize), got));
  if (got != file.recordSize) FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
}

void WriteRawRecord(KeyedFile& file, std::int32_t record, std::span<const std::uint8_t> bytes) {
  // Callers may pass a buffer longer than a record, such as engine.scratch; only recordSize bytes
  // are written.
  WriteRawRecords(file, record, bytes.first(file.recordSize));
}

void WriteRawRecords(KeyedFile& file, std::int32_t first, std::span<const std::uint8_t> bytes) {
  // The copy of the whole file would be out of date after this write. Pointers from HeldRecord
  // point into that copy and must not be kept across a write.
  file.wholeFile.reset();
  KeyedFileEngine& engine = *file.engine;
  CheckKeyedIo(engine, engine.files->WriteAt(file.handle, RecordOffset(file, first), bytes));
}

void ReadNewestRecord(KeyedFile& file, std::int32_t record, std::span<std::uint8_t> buffer) {
  if (!file.direct && ReadJournalImage(file, record, buffer)) return;
  ReadRecord(file, record, buffer);
}

void WriteRecord(KeyedFile& file, std::int32_t record, std::span<const std::uint8_t> bytes) {
  if (file.direct) {
    WriteRawRecord(file, record, bytes);
  } else {
    AppendImage(file, record, bytes.data());
  }
}

std::int32_t AllocateRecord(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  file.changed = true;
  // -1 marks an empty free list.
  if (file.header.freeHead == -1) {
    // Record numbers are longints on disk; past them the file is full.
    if (file.fileLength == std::numeric_limits<std::int32_t>::max()) {
      FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::DiskFull));
    }
    // The old length is the new record's number: with length 5, records 0 to 4 exist, so this
    // returns 5 and leaves length 6.
    return file.fileLength++;
  }
  const std::int32_t record = file.header.freeHead;
  if (record < 1 || record >= file.fileLength) {
    FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
  }
  // The link may so far exist only in the journal, so the newest image is read. If freeHead is 7
  // and record 7 links to 3, the caller gets 7 and freeHead becomes 3.
  ReadNewestRecord(file, record, engine.scratch);
  file.header.freeHead = GetInt32Le(engine.scratch.data());
  --file.header.freeCount;
  return record;
}

void ReleaseRecord(KeyedFile& file, std::int32_t record) {
  KeyedFileEngine& engine = *file.engine;
  file.changed = true;
  std::fill(engine.scratch.begin(), engine.scratch.end(), std::uint8_t{0});
  PutInt32Le(engine.scratch.data(), file.header.freeHead);
  // The link to the old head is written before the header changes, so a failed write leaves the
  // list in memory as it was.
  WriteRecord(file, record, engine.scratch);
  file.header.freeHead = record;
  ++file.header.freeCount;
}

bool ReadWholeKeyedFile(KeyedFile& file, std::size_t limitBytes) {
  const std::size_t bytes = static_cast<std::size_t>(file.fileLength) * file.recordSize;
  if (bytes > limitBytes) return false;
  KeyedFileEngine& engine = *file.engine;
  std::unique_ptr<FileView> whole;
  const IoResult viewed = engine.files->ViewFile(file.handle, bytes, whole);
  // Too little memory is no failure: the caller gets false, as for a file over the limit, and
  // records can still be read singly.
  if (viewed.error == DosError::NotEnoughMemory) return false;
  GuardKeyedFile(file, [&] { CheckKeyedIo(engine, viewed); });
  file.wholeFile = std::move(whole);
  return true;
}

const std::uint8_t* HeldRecord(const KeyedFile& file, std::int32_t record) {
  if (!file.wholeFile || record < 0) return nullptr;
  // Any journal image, pending or not, rules out the copy for all records, not just for the one
  // asked for.
  if (!file.journal.images.empty() || !file.journal.pendingImages.empty()) return nullptr;
  const auto at = static_cast<std::size_t>(RecordOffset(file, record));
  const std::span<const std::uint8_t> whole = file.wholeFile->Bytes();
  return at + file.recordSize <= whole.size() ? whole.data() + at : nullptr;
}
