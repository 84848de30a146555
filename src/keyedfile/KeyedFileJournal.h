#ifndef VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_
#define VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_

// The journal of a keyed file: file name + "-journal", beside it. It
// describes one commit cycle, the span from one commit to the next: the
// state of the last commit, the images that undo every record written since,
// and, once the cycle commits, the images and header that complete it.
// Little-endian:
//   Journal header (36 bytes, at offset 0)
//   OFFSET SIZE FIELD
//      0    4   magic            "VKJ1"
//      4    4   salt             new for every cycle
//      8    4   recordSize       R of the file
//     12    4   committedLength  records in the file at the last commit
//     16   14   committedHeader  the file's header bytes at that commit
//     30    2   zero
//     32    4   checksum         of bytes 0 to 31
//   Undo and redo entries (R + 12 bytes each):
//      0    4   kind             1 undo: the record as it was at the last commit
//                                2 redo: the record as this cycle commits it
//      4    4   record           record number
//      8    R   image
//    8+R    4   checksum         of salt and bytes 0 to 8+R-1
//   Commit entry (28 bytes), last:
//      0    4   kind             3
//      4    4   newLength        records in the file after this commit
//      8   14   newHeader        the file's header bytes after this commit
//     22    2   zero
//     24    4   checksum         of salt and bytes 0 to 23
//
// Order of writes. Before the file is first written in a cycle, the journal
// header goes to offset 0 (over the previous cycle, whose entries then fail
// their checksums); before a record that existed at the last commit is
// overwritten, its undo entry is in the journal. A commit appends, in one
// write, the undo entries still missing, a redo entry for every dirty page
// and the commit entry; only then are the pages and the header written. The
// commit entry reaching the journal is the commit point. On open, a journal
// with a valid commit entry is rolled forward (redo entries, new header, cut
// to newLength); without one it is rolled back (undo entries up to the first
// one cut short, committed header, cut to committedLength). Either is
// idempotent, so a run killed while recovering recovers again. A commit thus
// costs the journal one write and never a truncation; CloseKeyedFile
// deletes the journal once the file is closed.

#include <cstdint>
#include <string>

#include "keyedfile/KeyedFile.h"

inline constexpr std::size_t kJournalHeaderBytes = 36;
inline constexpr const char* kJournalSuffix = "-journal";

// Starts a new cycle after a create, open or commit: the file's present
// length and header become the committed state.
void StartJournalCycle(KeyedFile& file);
// True if the record existed at the last commit and its undo image is not
// yet captured.
bool NeedsCapture(const KeyedFile& file, std::int32_t record);
// Captures a record's committed image, in the file's layout (R bytes).
void CaptureRecord(KeyedFile& file, std::int32_t record, const std::uint8_t* image);
// Captures a page buffer's image if it needs capturing; the buffer must not
// be dirty yet, so that it still matches the file.
void CapturePage(KeyedFile& file, const PageBuffer& buffer);
// Makes sure the journal covers a write of `record` (0: the header): writes
// the journal header and the captured entries if they are not yet written.
void GuardRecordWrite(KeyedFile& file, std::int32_t record);
// Appends the redo entries of the file's dirty pages and the commit entry
// for the file's present length and header, and writes them: the commit
// point. The caller then writes the pages and the header.
void WriteCommitToJournal(KeyedFile& file);
// Restores a consistent state from a journal left by a killed process (the
// last commit, or the one that was being written if its commit entry made
// it), then deletes the journal. Call before the header is read.
void RecoverJournal(KeyedFile& file);
// Deletes a journal left beside a file that is being created afresh.
void DiscardJournal(KeyedFileEngine& engine, const std::string& fileName);
// Closes the journal; deletes it too unless `keep` (after a failure, the
// next open recovers from it).
void CloseJournal(KeyedFile& file, bool keep);

#endif  // VARNO_KEYEDFILE_KEYEDFILEJOURNAL_H_
