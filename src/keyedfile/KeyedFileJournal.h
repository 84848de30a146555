#ifndef VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_
#define VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_

// The rollback journal of a keyed file: file name + "-journal", beside it.
// It holds what the file was at its last commit, for every record written
// since: the record count and header of that commit, then one entry per
// record that existed then and has been (or is about to be) overwritten.
// Records beyond the committed length need no entry; the rollback cuts them
// off. Little-endian:
//   Journal header (36 bytes)
//   OFFSET SIZE FIELD
//      0    4   magic            "VKJ1"
//      4    4   salt             chosen per commit cycle
//      8    4   recordSize       R of the file
//     12    4   committedLength  records in the file at the last commit
//     16   14   committedHeader  the file's header bytes at that commit
//     30    2   zero
//     32    4   checksum         of bytes 0 to 31
//   Entry (R + 8 bytes), any number of them:
//      0    4   record           record number, 1 to committedLength - 1
//      4    R   image            the record as it was at the last commit
//    4+R    4   checksum         of salt, record and image
//
// Order of writes: the journal header and each entry reach the journal (one
// write, then CommitFile) before the file records they cover are written. A
// commit writes the remaining entries in one write, then the dirty pages and
// the header, commits the file, and then empties the journal: the emptying
// is the point at which the new state counts. A killed process thus leaves
// either a journal whose valid entries restore the last commit, or an empty
// journal and a complete new commit. An entry cut short (or damaged) fails
// its checksum and ends the journal: its record was not yet written to the
// file. A header that fails its checksum means nothing was written yet.

#include <cstdint>
#include <string>

#include "keyedfile/KeyedFile.h"

inline constexpr std::size_t kJournalHeaderBytes = 36;
inline constexpr const char* kJournalSuffix = "-journal";

// Starts a new cycle after a create, open or commit: the file's present
// length and header become the committed state.
void StartJournalCycle(KeyedFile& file);
// True if the record existed at the last commit and its image is not yet
// captured.
bool NeedsCapture(const KeyedFile& file, std::int32_t record);
// Captures a record's committed image, in the file's layout (R bytes).
void CaptureRecord(KeyedFile& file, std::int32_t record, const std::uint8_t* image);
// Captures a page buffer's image if it needs capturing; the buffer must not
// be dirty yet, so that it still matches the file.
void CapturePage(KeyedFile& file, const PageBuffer& buffer);
// Makes sure the journal covers a write of `record` (0: the header): writes
// the journal header and the captured entries if they are not yet written.
void GuardRecordWrite(KeyedFile& file, std::int32_t record);
// Writes whatever the journal still lacks, in one write.
void WriteJournal(KeyedFile& file);
// The commit point: empties the journal.
void EndJournalCycle(KeyedFile& file);
// Restores the last commit from a journal left by a killed process, then
// deletes the journal. Call before the header is read.
void RollBackJournal(KeyedFile& file);
// Deletes a journal left beside a file that is being created afresh.
void DiscardJournal(KeyedFileEngine& engine, const std::string& fileName);
// Closes the journal; deletes it too unless `keep` (after a failure, the
// next open rolls it back).
void CloseJournal(KeyedFile& file, bool keep);

#endif  // VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_
