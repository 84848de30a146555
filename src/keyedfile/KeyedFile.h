#ifndef VARNO_KEYEDFILE_KEYEDFILE_H_
#define VARNO_KEYEDFILE_KEYEDFILE_H_

// The keyed file: a B-tree of fixed-length byte-string keys, each carrying a
// signed 32-bit value, in a file of fixed-size records. Record 0 is the header
// (KeyedFileHeader.h), every other record a page of the tree
// (KeyedPageLayout.h) or a free record. All open keyed files of a process share
// one page stack (a cache of kPageCacheBuffers buffers), held in a
// KeyedFileEngine.
//
// Every I/O failure and engine error is fatal: the engine sets `errorCode`
// and throws RunTermination{code}, code = errorCode below 1000, otherwise
// errorCode - 751 (1002 -> 251, 1004 -> 253, 1005 -> 254). The only failure
// reported rather than thrown is an open the operating system refuses.
//
// Crash safety: a write-ahead journal beside the file, named file name +
// "-journal" (KeyedFileJournal.h). A commit appends the new images of the
// pages it changed and the header to the journal in one write and leaves the
// file itself alone; reads take a page's newest image from the journal. A
// checkpoint forces the journal, writes the newest images into the file,
// forces it and empties the journal: then nothing committed depends on
// unforced writes. The next open recovers from a journal it finds: a killed
// process loses nothing committed, a power loss at most what came after the
// last checkpoint. The file's format is unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "keyedfile/KeyedFileHeader.h"
#include "platform/FileSystem.h"

inline constexpr int kMaxKeyLen = 12;
inline constexpr int kPageItems = 50;     // most items in a page
inline constexpr int kMinPageItems = 25;  // fewest, except in the root
inline constexpr int kPageStackSize = 5;
// The page stack is only a cache: a larger one keeps the upper levels of a
// large tree in memory. 2048 buffers take about 2.2 MB once all are used;
// a buffer is made only when no free one is left.
inline constexpr int kPageCacheBuffers = 2048;

// Each level of a tree multiplies its keys by at least 26, so 2^31 records
// never need more than 8 levels; a deeper path means a cycle in a broken file.
inline constexpr int kMaxTreeDepth = 16;

// Engine errors (`errorCode` values) and the run-time error a broken page
// gives.
inline constexpr std::uint16_t kKeyTooLongError = 1002;         // exit code 251
inline constexpr std::uint16_t kRecordSizeMismatchError = 1004;  // exit code 253
inline constexpr std::uint16_t kPageStackMemoryError = 1005;     // exit code 254
inline constexpr std::uint16_t kRangeCheckError = 201;  // page count above 50, tree too deep
// A damaged file or journal found at open (header fields outside the file, a
// journal that cannot be trusted) stops with the same code.
inline constexpr std::uint16_t kDamagedFileError = kRangeCheckError;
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
  // Reserved for `bufferLimit` at the start and never moved: buffers
  // handed out stay where they are while more are made.
  std::vector<PageBuffer> buffers;
  std::size_t bufferLimit = 0;
  // Least recently used order: a doubly linked list of buffer indexes.
  std::vector<int> newer, older;
  int leastRecent = -1;
  int mostRecent = -1;
  // Header and free-list links; sized for the largest record.
  std::array<std::uint8_t, kPageImageBytes> scratch{};
  // Why the last open refused a journal (empty if it did not).
  std::string refusal;
};

// The write-ahead journal of an open file, for the current cycle (from one
// checkpoint to the next).
struct KeyedFileJournal {
  std::string name;
  FileHandle handle = kNoFile;  // open from the first commit until the file closes
  std::uint32_t salt = 0;       // new for every cycle
  std::uint32_t sequence = 0;   // commits in this cycle
  std::int64_t length = 0;      // bytes of this cycle in the journal file
  bool exists = false;          // this run created the journal file
  // Record -> offset of its newest image in the journal file, and in `pending`.
  std::unordered_map<std::int32_t, std::int64_t> images;
  std::unordered_map<std::int32_t, std::size_t> pendingImages;
  // Entries not yet written; they go to the journal at offset `length`.
  std::vector<std::uint8_t> pending;
  std::uint32_t transactionImages = 0;  // image entries since the last commit entry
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
  // Written in place without a journal: for a file built from nothing and
  // thrown away if the run dies (the new file of compress).
  bool direct = false;
  std::unordered_map<std::int32_t, int> cached;  // page -> buffer index
  std::vector<int> dirtyBuffers;                 // may hold stale indexes
  bool changed = false;  // something to write since the last commit
  // A group of units is open: CommitKeyedFile and CheckpointKeyedFile wait,
  // so that the group's done mark commits its changes as one transaction.
  bool held = false;
  // An operation was cut short by a fatal error: the pages may be half
  // changed, so closing must not write them; the journal keeps the commits.
  bool failed = false;
  // The file's records as read whole by ReadWholeKeyedFile; dropped at the
  // first write to the file.
  std::unique_ptr<FileView> wholeFile;
};

// Sets up the engine: ok true, errorCode 0, an empty page stack of
// `pageBuffers` buffers (at least 5). Ends the run with code 254 if less than
// 6394 bytes of memory are available.
void InitKeyedFiles(KeyedFileEngine& engine, FileSystem& files, int pageBuffers = kPageCacheBuffers);

// Creates (or replaces) the file with the record size for keyLength and an
// empty tree; any journal left beside it is discarded. The file is built as
// name + "~" and takes its name only once its header is on disk. Code 251 if keyLength
// is above 12; I/O failures are fatal.
void CreateKeyedFile(KeyedFileEngine& engine, KeyedFile& file, const std::string& name,
                     int keyLength, bool allowDuplicates);

// Opens an existing file, first recovering from a journal left by a killed
// run. A journal that cannot be trusted (damaged with valid entries after the
// damage, impossible lengths) is refused: both files stay as they are,
// engine.refusal says why and the open stops with code 201, as does a header
// whose root or free list lies outside the file.
// Returns false (ok false, errorCode the DOS error) if the operating system
// refuses the open, so that the caller can create the file instead. Code 251
// if keyLength is above 12, 253 if the file's record size differs from the
// one of keyLength; other I/O failures are fatal.
bool OpenKeyedFile(KeyedFileEngine& engine, KeyedFile& file, const std::string& name,
                   int keyLength, bool allowDuplicates);

// Commits, checkpoints, closes the file and deletes its journal, forcing
// the file to the disk before and the directory after. A file whose last
// operation ended the run is closed without writing: its journal stays, and
// the next open returns it to its last commit. Harmless on a file that is
// not open.
void CloseKeyedFile(KeyedFile& file);

// Makes the file's current contents the state a later open finds, even after
// a killed process: the changed pages and the header go to the journal in one
// write. Forces nothing, except for the checkpoint that follows once the
// journal passes a few megabytes.
void CommitKeyedFile(KeyedFile& file);

// Commits and makes everything committed safe against a power loss. The run
// calls it at each of its forcings (once per packet while tossing). A full
// checkpoint forces the journal, writes the newest images into the file,
// forces it and empties the journal; it runs when the journal has passed
// kWriteBackJournalBytes, or when asked for. Otherwise the journal is only
// forced, which keeps the same promise at a fraction of the cost: the
// scattered page writes and two more forcings wait for the next full one.
enum class CheckpointMode { WhenDue, Full };
inline constexpr std::int64_t kWriteBackJournalBytes = std::int64_t{1} << 20;
void CheckpointKeyedFile(KeyedFile& file, CheckpointMode mode = CheckpointMode::WhenDue);

// The done mark of a group of units: commits what changed as one
// transaction (an empty one when nothing did) and forces the journal; never
// checkpoints, so that the group's pages reach the file only after the mark
// has been seen. Not for a file written directly.
void CommitKeyedFileAsMark(KeyedFile& file);
// The last commit of the journal beside the keyed file `fileName` in the
// cycle of `salt`: false when there is no journal, it is of another cycle or
// holds no commit. Reads only; the journal is recovered by the next open.
bool LastJournalCommit(FileSystem& files, const std::string& fileName, std::uint32_t salt,
                       std::uint32_t& sequence);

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

// Builds the file in place, without a journal, until it is closed: for a new
// file that nobody reads before it is complete. Call right after the create.
void WriteKeyedFileDirectly(KeyedFile& file);

// Holds the whole file in memory (FileSystem::ViewFile: mapped, or read in
// large sequential reads), for a walk that reads every page once in tree
// order (compress): its pages then come from there instead of one read each.
// False, holding nothing, if the file is larger than `limitBytes` or the
// memory is not there. I/O failures are fatal.
bool ReadWholeKeyedFile(KeyedFile& file, std::size_t limitBytes);

// The error check: throws RunTermination if engine.errorCode is not 0.
void CheckKeyedFileError(KeyedFileEngine& engine);

#endif  // VARNO_KEYEDFILE_KEYEDFILE_H_
