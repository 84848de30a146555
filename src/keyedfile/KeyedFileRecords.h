#ifndef VARNO_KEYEDFILE_KEYEDFILERECORDS_H_
#define VARNO_KEYEDFILE_KEYEDFILERECORDS_H_

// The record layer of a keyed file and the engine's fatal errors. Every
// routine here either succeeds or throws RunTermination through
// FailKeyedFile.

#include <cstdint>
#include <span>

#include "keyedfile/KeyedFile.h"
#include "platform/DosError.h"

// Sets errorCode (and ok false) and runs the error check, which throws.
[[noreturn]] void FailKeyedFile(KeyedFileEngine& engine, std::uint16_t errorCode);
// Fails with the DOS error number of an I/O result that is not ok.
void CheckKeyedIo(KeyedFileEngine& engine, const IoResult& result);

// Reads record `record` (file.recordSize bytes) from the file itself into
// `buffer`; 100 if the file ends before the whole record.
void ReadRecord(KeyedFile& file, std::int32_t record, std::span<std::uint8_t> buffer);
// The record in the copy ReadWholeKeyedFile holds, or null: when there is
// none, or the journal holds a newer image.
const std::uint8_t* HeldRecord(const KeyedFile& file, std::int32_t record);
// The record as the tree sees it: its newest image in the journal, else the
// file's.
void ReadNewestRecord(KeyedFile& file, std::int32_t record, std::span<std::uint8_t> buffer);
// Writes one record into the file itself: for a checkpoint, a recovery, and
// files written directly.
void WriteRawRecord(KeyedFile& file, std::int32_t record, std::span<const std::uint8_t> bytes);
// Writes whole records from `first` on in one call: `bytes` holds them back
// to back.
void WriteRawRecords(KeyedFile& file, std::int32_t first, std::span<const std::uint8_t> bytes);
// Writes one record as part of the transaction: to the journal, or in place
// for a file written directly.
void WriteRecord(KeyedFile& file, std::int32_t record, std::span<const std::uint8_t> bytes);

// A record number for a new page: the head of the free list, or a new record
// at the end of the file (which comes into being when the page is written).
std::int32_t AllocateRecord(KeyedFile& file);
// Puts the record on the free list. The file never shrinks.
void ReleaseRecord(KeyedFile& file, std::int32_t record);

// Runs `op`; if it ends the run, marks the file failed first, so that closing
// it does not write half-changed pages.
template <typename Op>
auto GuardKeyedFile(KeyedFile& file, Op op) -> decltype(op()) {
  try {
    return op();
  } catch (...) {
    file.failed = true;
    throw;
  }
}

#endif  // VARNO_KEYEDFILE_KEYEDFILERECORDS_H_
