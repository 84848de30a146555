#ifndef VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_
#define VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_

// The write-ahead journal of a keyed file: file name + "-journal", beside
// it. It holds one cycle, from one checkpoint to the next: the images of the
// records changed since, in the order they were written, each transaction
// closed by a commit entry. Little-endian:
//   Journal header (16 bytes, at offset 0)
//      0    4   magic            "VKJ2"
//      4    4   salt             new for every cycle
//      8    4   recordSize       R of the file
//     12    4   checksum         of bytes 0 to 11
//   Image entry (R + 16 bytes)
//      0    4   kind             1
//      4    4   salt
//      8    4   record           record number
//     12    R   image            the record as this transaction leaves it
//   12+R    4   checksum         of salt and bytes 0 to 12+R-1
//   Commit entry (40 bytes)
//      0    4   kind             2
//      4    4   salt
//      8    4   sequence         1 for the first commit of the cycle, then 2...
//     12    4   newLength        records in the file after this commit
//     16   14   newHeader        the file's header bytes after this commit
//     30    2   zero
//     32    4   imageCount       image entries of this transaction
//     36    4   checksum         of salt and bytes 0 to 35
//
// A commit appends its images and its commit entry in one write (a very
// large transaction spills its images ahead). The file itself is written
// only by a checkpoint: the journal is forced, the newest images and the
// header go into the file (each run of adjacent records in one write), the
// file is forced, and the journal is cut to
// nothing and forced again, so that a later cycle never lands on a stale
// one. Recovery replays the committed transactions in order up to the first
// entry that does not check out, provided it is a torn tail: nothing valid
// of the cycle follows it, or it lies in a hole a lost write left. Otherwise,
// or if a commit names impossible lengths, the journal is refused and both
// files stay as they are. A journal of the earlier undo/redo form ("VKJ1")
// is still recovered (KeyedFileLegacyJournal.cc).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "keyedfile/KeyedFile.h"

inline constexpr const char* kJournalSuffix = "-journal";
// A commit that leaves the journal longer than this runs a checkpoint.
inline constexpr std::int64_t kCheckpointJournalBytes = std::int64_t{4} << 20;
// Pending images of one transaction beyond this go to the journal ahead of
// its commit entry.
inline constexpr std::size_t kSpillJournalBytes = std::size_t{256} << 10;

// Detects a torn or stale entry, not an attacker.
std::uint32_t JournalChecksum(std::uint32_t seed, const std::uint8_t* p, std::size_t n);
// True if root and free list of the header lie inside a file of `length`
// records.
bool HeaderFitsLength(const KeyedFileHeader& header, std::int64_t length);
// Stops the open: keeps both files as they are and says why.
[[noreturn]] void RefuseJournal(KeyedFile& file, FileHandle journal, const std::string& why);
// One record image found in a journal.
struct RecoveredImage {
  std::int32_t record = 0;
  const std::uint8_t* image = nullptr;
};
// Writes the recovered images (the last of a record wins) and header bytes,
// cuts the file to `length` records, then forces the file, deletes the
// journal and forces the directory. Without a header, only deletes.
void FinishRecovery(KeyedFile& file, FileHandle journal, const std::string& journalName,
                    std::vector<RecoveredImage> images, const std::uint8_t* header,
                    std::int32_t length);

// Starts a new cycle after a create, open or checkpoint.
void StartJournalCycle(KeyedFile& file);
// Adds the record's new image (R bytes, the file's layout) to the
// transaction.
void AppendImage(KeyedFile& file, std::int32_t record, const std::uint8_t* image);
// The newest image of the record since the last checkpoint, if it has one.
bool ReadJournalImage(KeyedFile& file, std::int32_t record, std::span<std::uint8_t> buffer);
// Appends the commit entry for the file's present length and header and
// writes the transaction: the commit point.
void WriteCommitToJournal(KeyedFile& file);
// The checkpoint; when `closing`, the journal is left for the close to
// delete instead of being emptied.
void CheckpointJournal(KeyedFile& file, bool closing);
// Restores the last committed state from a journal left by a killed process
// or a power loss, then deletes the journal. Call before the header is read.
void RecoverJournal(KeyedFile& file);
// The earlier form, already read into `bytes`.
void RecoverLegacyJournal(KeyedFile& file, FileHandle journal, const std::string& journalName,
                          const std::vector<std::uint8_t>& bytes);
// Deletes a journal left beside a file that is being created afresh.
void DiscardJournal(KeyedFileEngine& engine, const std::string& fileName);
// Closes the journal; deletes it too unless `keep` (after a failure, the
// next open recovers from it).
void CloseJournal(KeyedFile& file, bool keep);

#endif  // VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_
