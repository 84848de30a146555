#ifndef VARNO_KEYEDFILE_KEYEDFILE_H_
#define VARNO_KEYEDFILE_KEYEDFILE_H_

// The keyed file: a B-tree of fixed-length byte-string keys, each carrying a
// signed 32-bit value, in a file of fixed-size records. Record 0 is the header
// (KeyedFileHeader.h), every other record a page of the tree
// (KeyedFilePage.h) or a free record. All open keyed files of a process share
// one page stack of 5 buffers, held in a KeyedFileEngine.
//
// Every I/O failure and engine error is fatal: the engine sets `errorCode`
// and throws RunTermination{code}, code = errorCode below 1000, otherwise
// errorCode - 751 (1002 -> 251, 1004 -> 253, 1005 -> 254). The only failure
// reported rather than thrown is an open the operating system refuses.
//
// Crash safety: a commit is all or nothing against a killed process. A
// journal beside the file, named file name + "-journal" (KeyedFileJournal.h),
// holds the images that undo whatever was written since the last commit and,
// from its commit point on, those that complete a commit; the next open or
// create of the file recovers from a journal it finds. CloseKeyedFile
// deletes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keyedfile/KeyedFileHeader.h"
#include "platform/FileSystem.h"

inline constexpr int kMaxKeyLen = 12;
inline constexpr int kPageItems = 50;     // most items in a page
inline constexpr int kMinPageItems = 25;  // fewest, except in the root
inline constexpr int kPageStackSize = 5;

// Each level of a tree multiplies its keys by at least 26, so 2^31 records
// never need more than 8 levels; a deeper path means a cycle in a broken file.
inline constexpr int kMaxTreeDepth = 16;

// Engine errors (`errorCode` values) and the run-time error a broken page
// gives.
inline constexpr std::uint16_t kKeyTooLongError = 1002;         // exit code 251
inline constexpr std::uint16_t kRecordSizeMismatchError = 1004;  // exit code 253
inline constexpr std::uint16_t kPageStackMemoryError = 1005;     // exit code 254
inline constexpr std::uint16_t kRangeCheckError = 201;  // page count above 50, tree too deep
inline constexpr std::uint64_t kPageStackMemoryBytes = 6394;

// The record size of a file with key length k: 5 + 50 * (k + 9).
inline constexpr std::size_t RecordSizeFor(int keyLength) {
  return 5 + static_cast<std::size_t>(kPageItems) * static_cast<std::size_t>(keyLength + 9);
}
// In memory every page has the layout of key length 12: 21-byte items.
inline constexpr std::size_t kPageImageBytes = RecordSizeFor(kMaxKeyLen);  // 1055

struct KeyedFile;

// One buffer of the page stack.
struct PageBuffer {
  std::array<std::uint8_t, kPageImageBytes> image{};  // the page, 21-byte items
  KeyedFile* owner = nullptr;                          // null: the buffer is free
  std::int32_t page = 0;
  bool dirty = false;
};

// The process-wide engine state: result of the last operation, error code and
// the page stack. One per RunContext (and per compress run).
struct KeyedFileEngine {
  FileSystem* files = nullptr;
  bool ok = true;
  std::uint16_t errorCode = 0;
  std::array<PageBuffer, kPageStackSize> buffers{};
  // Buffer indexes, least recently used first.
  std::array<int, kPageStackSize> order{0, 1, 2, 3, 4};
  // Header and free-list links; sized for the largest record.
  std::array<std::uint8_t, kPageImageBytes> scratch{};
};

// The journal of an open file: what undoes everything written to the file
// since its last commit, until the next commit completes it.
struct KeyedFileJournal {
  std::string name;
  FileHandle handle = kNoFile;  // open from first use until the file closes
  std::uint32_t salt = 0;       // distinguishes this journal's entries
  std::int32_t committedLength = 0;  // records in the file at the last commit
  KeyedFileHeader committedHeader;
  bool exists = false;     // this run created the journal file
  bool started = false;    // this cycle's journal header is in the file
  // Records below committedLength whose before-image is captured since the
  // last commit: a bit per record, and the list of set bits to clear them.
  std::vector<std::uint64_t> captured;
  std::vector<std::int32_t> capturedRecords;
  // What the journal file still lacks: the header (while not started) and
  // the entries captured since the last journal write.
  std::vector<std::uint8_t> pending;
};

// One level of the current position: a page and an item index 0 to count
// (0: before item 1).
struct PathEntry {
  std::int32_t page = 0;
  int index = 0;
};

// One open keyed file. Owned by its caller; must not move while open (the
// page stack points at it).
struct KeyedFile {
  KeyedFileEngine* engine = nullptr;
  FileHandle handle = kNoFile;
  std::string name;
  KeyedFileHeader header;        // as last read or written
  std::int32_t fileLength = 0;   // records in the file, header included
  bool allowDuplicates = false;
  int keyLength = 0;             // 1 to 12
  std::size_t recordSize = 0;    // R of this file
  std::int32_t currentRoot = 0;  // the root as the tree operations see it
  int depth = 0;                 // 0: no current position
  std::array<PathEntry, kMaxTreeDepth + 1> path{};  // path[1..depth]
  KeyedFileJournal journal;
  bool changed = false;  // something to write since the last commit
  // An operation was cut short by a fatal error: the pages may be half
  // changed, so closing must not write them; the journal undoes the rest.
  bool failed = false;
};

// Sets up the engine: ok true, errorCode 0, an empty page stack. Ends the run
// with code 254 if less than 6394 bytes of memory are available.
void InitKeyedFiles(KeyedFileEngine& engine, FileSystem& files);

// Creates (or truncates) the file with the record size for keyLength and an
// empty tree; any journal left beside it is discarded. Code 251 if keyLength
// is above 12; I/O failures are fatal.
void CreateKeyedFile(KeyedFileEngine& engine, KeyedFile& file, const std::string& name,
                     int keyLength, bool allowDuplicates);

// Opens an existing file, first recovering from a journal left by a killed
// run.
// Returns false (ok false, errorCode the DOS error) if the operating system
// refuses the open, so that the caller can create the file instead. Code 251
// if keyLength is above 12, 253 if the file's record size differs from the
// one of keyLength; other I/O failures are fatal.
bool OpenKeyedFile(KeyedFileEngine& engine, KeyedFile& file, const std::string& name,
                   int keyLength, bool allowDuplicates);

// Writes the dirty pages and the header, closes the file, deletes its journal
// and forces the files written so far to the disk. A file whose last
// operation ended the run is closed without writing: its journal stays, and
// the next open returns it to its last commit. Harmless on a file that is
// not open.
void CloseKeyedFile(KeyedFile& file);

// Makes the file's current contents the state a later open finds, even after
// a killed process: the journal, then the dirty pages and the header are
// handed to the operating system. Does not force them to the disk.
void CommitKeyedFile(KeyedFile& file);

// Makes everything committed so far safe against a power loss: the file and
// its journal are forced to the disk. The run calls it at each of its
// forcings (once per packet while tossing).
void CheckpointKeyedFile(KeyedFile& file);

// Clears the current position: the next StepNext yields the first key.
void ResetPosition(KeyedFile& file);

// Keys are byte strings compared as unsigned bytes, a proper prefix first.
// Each operation first cuts `key` to the file's key length. Each returns
// engine.ok.

// Finds the key (with duplicates, its first item): value = its value and the
// current position is that item.
bool LookupKey(KeyedFile& file, std::int32_t& value, std::string& key);
// Finds the first item at or after the key; key and value are set to it and
// it becomes the current position.
bool SeekKey(KeyedFile& file, std::int32_t& value, std::string& key);
// The item after the current position (the first if there is none); after the
// last item returns false and clears the position.
bool StepNext(KeyedFile& file, std::int32_t& value, std::string& key);
// Adds the item; false, changing nothing, if an equal item is present (equal
// key, and with duplicates also equal value). Clears the current position.
bool InsertKey(KeyedFile& file, std::int32_t& value, std::string& key);
// Removes the item equal to the key (with duplicates, also to the value);
// value = the removed item's value. Clears the current position.
bool RemoveKey(KeyedFile& file, std::int32_t& value, std::string& key);

// The error check: throws RunTermination if engine.errorCode is not 0.
void CheckKeyedFileError(KeyedFileEngine& engine);

#endif  // VARNO_KEYEDFILE_KEYEDFILE_H_
