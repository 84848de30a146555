#include "keyedfile/KeyedFileJournal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/LittleEndian.h"
#include "keyedfile/KeyedFilePage.h"
#include "keyedfile/KeyedFileRecords.h"

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'K', 'J', '1'};
constexpr std::size_t kSaltOffset = 4;
constexpr std::size_t kRecordSizeOffset = 8;
constexpr std::size_t kCommittedLengthOffset = 12;
constexpr std::size_t kCommittedHeaderOffset = 16;
constexpr std::size_t kHeaderChecksumOffset = 32;
static_assert(kCommittedHeaderOffset + kKeyedFileHeaderBytes + 2 == kHeaderChecksumOffset);
static_assert(kHeaderChecksumOffset + 4 == kJournalHeaderBytes);

constexpr std::uint32_t kUndo = 1;
constexpr std::uint32_t kRedo = 2;
constexpr std::uint32_t kCommit = 3;
constexpr std::size_t kCommitLengthOffset = 4;
constexpr std::size_t kCommitHeaderOffset = 8;
constexpr std::size_t kCommitChecksumOffset = 24;
constexpr std::size_t kCommitEntryBytes = 28;
static_assert(kCommitHeaderOffset + kKeyedFileHeaderBytes + 2 == kCommitChecksumOffset);

std::size_t ImageEntryBytes(std::size_t recordSize) { return recordSize + 12; }

// Detects a torn or stale entry, not an attacker: a multiplicative hash, a
// word at a time, so that journaling a page costs well under a microsecond.
std::uint32_t Checksum(std::uint32_t seed, const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ seed;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t word = std::uint64_t{GetUInt32Le(p + i)} | std::uint64_t{GetUInt32Le(p + i + 4)} << 32;
    h = (h ^ word) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) {
    h = (h ^ p[i]) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  h ^= n;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

std::string JournalName(const std::string& fileName) { return fileName + kJournalSuffix; }

bool IsMissing(const IoResult& result) {
  return result.error == DosError::FileNotFound || result.error == DosError::PathNotFound;
}

void EncodeJournalHeader(const KeyedFile& file, std::uint8_t* p) {
  const KeyedFileJournal& journal = file.journal;
  std::memset(p, 0, kJournalHeaderBytes);
  std::memcpy(p, kMagic, sizeof kMagic);
  PutUInt32Le(p + kSaltOffset, journal.salt);
  PutUInt32Le(p + kRecordSizeOffset, static_cast<std::uint32_t>(file.recordSize));
  PutInt32Le(p + kCommittedLengthOffset, journal.committedLength);
  EncodeKeyedFileHeader(journal.committedHeader, std::span(p + kCommittedHeaderOffset, kKeyedFileHeaderBytes));
  PutUInt32Le(p + kHeaderChecksumOffset, Checksum(0, p, kHeaderChecksumOffset));
}

// Appends an image entry to the pending bytes and returns where its image
// goes; SealEntry adds the checksum once the image is in place.
std::uint8_t* BeginImageEntry(KeyedFile& file, std::uint32_t kind, std::int32_t record) {
  KeyedFileJournal& journal = file.journal;
  const std::size_t at = journal.pending.size();
  journal.pending.resize(at + ImageEntryBytes(file.recordSize));
  PutUInt32Le(journal.pending.data() + at, kind);
  PutInt32Le(journal.pending.data() + at + 4, record);
  return journal.pending.data() + at + 8;
}

void SealEntry(KeyedFile& file, std::size_t entryBytes) {
  KeyedFileJournal& journal = file.journal;
  std::uint8_t* entry = journal.pending.data() + journal.pending.size() - entryBytes;
  PutUInt32Le(entry + entryBytes - 4, Checksum(journal.salt, entry, entryBytes - 4));
}

std::uint8_t* BeginUndoEntry(KeyedFile& file, std::int32_t record) {
  KeyedFileJournal& journal = file.journal;
  journal.captured[static_cast<std::size_t>(record) / 64] |= std::uint64_t{1} << (record % 64);
  journal.capturedRecords.push_back(record);
  return BeginImageEntry(file, kUndo, record);
}

void WritePending(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  KeyedFileJournal& journal = file.journal;
  if (journal.pending.empty()) return;
  if (journal.handle == kNoFile) {
    journal.name = JournalName(file.name);
    CheckKeyedIo(engine, files.CreateFile(journal.name, journal.handle));
    journal.exists = true;
  } else if (!journal.started) {
    CheckKeyedIo(engine, files.Seek(journal.handle, 0));
  }
  if (!journal.started) EncodeJournalHeader(file, journal.pending.data());
  CheckKeyedIo(engine, files.WriteBytes(journal.handle, journal.pending));
  CheckKeyedIo(engine, files.CommitFile(journal.handle));
  journal.pending.clear();
  journal.started = true;
}

// The entries of a journal, read one at a time after its header.
struct JournalReader {
  FileSystem& files;
  KeyedFileEngine& engine;
  FileHandle handle;
  std::uint32_t salt;
  std::size_t recordSize;
  std::vector<std::uint8_t> entry;

  // Reads the next entry into `entry`; false at the end or at an entry cut
  // short or damaged.
  bool Next(std::uint32_t& kind) {
    entry.resize(ImageEntryBytes(recordSize));
    std::size_t got = 0;
    CheckKeyedIo(engine, files.ReadBytes(handle, std::span(entry).first(4), got));
    if (got != 4) return false;
    kind = GetUInt32Le(entry.data());
    const std::size_t size = kind == kCommit ? kCommitEntryBytes : ImageEntryBytes(recordSize);
    if (kind != kUndo && kind != kRedo && kind != kCommit) return false;
    CheckKeyedIo(engine, files.ReadBytes(handle, std::span(entry).subspan(4, size - 4), got));
    if (got != size - 4) return false;
    entry.resize(size);
    return GetUInt32Le(entry.data() + size - 4) == Checksum(salt, entry.data(), size - 4);
  }
};

}  // namespace

void StartJournalCycle(KeyedFile& file) {
  KeyedFileJournal& journal = file.journal;
  for (std::int32_t record : journal.capturedRecords) {
    journal.captured[static_cast<std::size_t>(record) / 64] &= ~(std::uint64_t{1} << (record % 64));
  }
  journal.capturedRecords.clear();
  journal.committedLength = file.fileLength;
  journal.committedHeader = file.header;
  journal.captured.resize((static_cast<std::size_t>(file.fileLength) + 63) / 64, 0);
  journal.salt = journal.salt * 1103515245u + 12345u;
  journal.started = false;
  journal.pending.assign(kJournalHeaderBytes, 0);  // room for the header
}

bool NeedsCapture(const KeyedFile& file, std::int32_t record) {
  const KeyedFileJournal& journal = file.journal;
  if (record < 1 || record >= journal.committedLength) return false;
  return (journal.captured[static_cast<std::size_t>(record) / 64] >> (record % 64) & 1) == 0;
}

void CaptureRecord(KeyedFile& file, std::int32_t record, const std::uint8_t* image) {
  std::memcpy(BeginUndoEntry(file, record), image, file.recordSize);
  SealEntry(file, ImageEntryBytes(file.recordSize));
}

void CapturePage(KeyedFile& file, const PageBuffer& buffer) {
  if (!NeedsCapture(file, buffer.page)) return;
  CompactPage(buffer.image, file.keyLength, BeginUndoEntry(file, buffer.page));
  SealEntry(file, ImageEntryBytes(file.recordSize));
}

void GuardRecordWrite(KeyedFile& file, std::int32_t record) {
  KeyedFileJournal& journal = file.journal;
  if (NeedsCapture(file, record)) {
    // Not in any buffer: take the committed image from the file itself.
    std::uint8_t* image = BeginUndoEntry(file, record);
    ReadRecord(file, record, std::span(image, file.recordSize));
    SealEntry(file, ImageEntryBytes(file.recordSize));
  }
  const bool covered = record >= journal.committedLength || journal.pending.empty();
  if (!journal.started || !covered) WritePending(file);
}

void WriteCommitToJournal(KeyedFile& file) {
  KeyedFileJournal& journal = file.journal;
  for (const PageBuffer& buffer : file.engine->buffers) {
    if (buffer.owner != &file || !buffer.dirty) continue;
    CompactPage(buffer.image, file.keyLength, BeginImageEntry(file, kRedo, buffer.page));
    SealEntry(file, ImageEntryBytes(file.recordSize));
  }
  const std::size_t at = journal.pending.size();
  journal.pending.resize(at + kCommitEntryBytes, 0);
  std::uint8_t* entry = journal.pending.data() + at;
  PutUInt32Le(entry, kCommit);
  PutInt32Le(entry + kCommitLengthOffset, file.fileLength);
  EncodeKeyedFileHeader(file.header, std::span(entry + kCommitHeaderOffset, kKeyedFileHeaderBytes));
  SealEntry(file, kCommitEntryBytes);
  WritePending(file);
}

void RecoverJournal(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  const std::string name = JournalName(file.name);
  FileHandle handle = kNoFile;
  const IoResult opened = files.OpenFile(name, OpenMode::Read, handle);
  if (IsMissing(opened)) return;
  CheckKeyedIo(engine, opened);

  std::uint8_t header[kJournalHeaderBytes];
  std::size_t got = 0;
  CheckKeyedIo(engine, files.ReadBytes(handle, header, got));
  bool valid = got == kJournalHeaderBytes && std::memcmp(header, kMagic, sizeof kMagic) == 0 &&
               GetUInt32Le(header + kHeaderChecksumOffset) == Checksum(0, header, kHeaderChecksumOffset);
  const std::uint32_t recordSize = GetUInt32Le(header + kRecordSizeOffset);
  const std::int32_t committedLength = GetInt32Le(header + kCommittedLengthOffset);
  valid = valid && committedLength >= 1 && recordSize >= RecordSizeFor(0) &&
          recordSize <= RecordSizeFor(kMaxKeyLen) && (recordSize - 5) % kPageItems == 0;
  if (valid) {
    // A journal of a different file (one put in place by hand) must not
    // touch this one: the record size never changes during a file's life.
    std::uint8_t present[kKeyedFileHeaderBytes];
    CheckKeyedIo(engine, files.Seek(file.handle, 0));
    CheckKeyedIo(engine, files.ReadBytes(file.handle, present, got));
    valid = got == kKeyedFileHeaderBytes && GetUInt16Le(present + 12) == recordSize &&
            GetUInt16Le(header + kCommittedHeaderOffset + 12) == recordSize;
  }
  if (valid) {
    JournalReader reader{files, engine, handle, GetUInt32Le(header + kSaltOffset), recordSize, {}};
    // First pass: did the cycle reach its commit entry?
    bool committed = false;
    std::int32_t finalLength = committedLength;
    std::uint8_t finalHeader[kKeyedFileHeaderBytes];
    std::memcpy(finalHeader, header + kCommittedHeaderOffset, kKeyedFileHeaderBytes);
    for (std::uint32_t kind = 0; !committed && reader.Next(kind);) {
      if (kind != kCommit) continue;
      committed = true;
      finalLength = GetInt32Le(reader.entry.data() + kCommitLengthOffset);
      std::memcpy(finalHeader, reader.entry.data() + kCommitHeaderOffset, kKeyedFileHeaderBytes);
    }
    // Second pass: the redo images of a committed cycle, else the undo ones.
    const std::uint32_t wanted = committed ? kRedo : kUndo;
    const std::size_t keyedRecordSize = file.recordSize;
    file.recordSize = recordSize;
    CheckKeyedIo(engine, files.Seek(handle, kJournalHeaderBytes));
    for (std::uint32_t kind = 0; reader.Next(kind) && kind != kCommit;) {
      const std::int32_t record = GetInt32Le(reader.entry.data() + 4);
      if (kind != wanted || record < 1 || record >= finalLength) continue;
      WriteRawRecord(file, record, std::span(reader.entry).subspan(8, recordSize));
    }
    std::vector<std::uint8_t> zeroed(recordSize, 0);
    std::memcpy(zeroed.data(), finalHeader, kKeyedFileHeaderBytes);
    WriteRawRecord(file, 0, zeroed);
    CheckKeyedIo(engine, files.Seek(file.handle, static_cast<std::int64_t>(finalLength) *
                                                     static_cast<std::int64_t>(recordSize)));
    CheckKeyedIo(engine, files.Truncate(file.handle));
    CheckKeyedIo(engine, files.CommitFile(file.handle));
    file.recordSize = keyedRecordSize;
  }
  // Only once the file is whole again may the journal go: a run killed
  // during the recovery recovers again.
  CheckKeyedIo(engine, files.CloseFile(handle));
  CheckKeyedIo(engine, files.DeleteFile(name));
}

void DiscardJournal(KeyedFileEngine& engine, const std::string& fileName) {
  const IoResult deleted = engine.files->DeleteFile(JournalName(fileName));
  if (!IsMissing(deleted)) CheckKeyedIo(engine, deleted);
}

void CloseJournal(KeyedFile& file, bool keep) {
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  KeyedFileJournal& journal = file.journal;
  if (journal.handle != kNoFile) {
    const IoResult closed = files.CloseFile(journal.handle);
    journal.handle = kNoFile;
    if (!keep) CheckKeyedIo(engine, closed);
  }
  if (!keep && journal.exists) {
    journal.exists = false;
    DiscardJournal(engine, file.name);
  }
}
