/*
 * Keeps a redo journal beside a keyed file: page images and commit entries are forced there first
 * and reach the file itself in a checkpoint or in recovery. StartJournalCycle opens a cycle,
 * AppendImage gathers images, WriteCommitToJournal ends a transaction, and ReadJournalImage serves
 * records whose newest state is still in the journal. CheckpointJournal copies the newest images
 * into the file and, unless closing, empties the journal for the next cycle. RecoverJournal
 * replays a journal left on the disk, up to its last whole commit.
 */
#include "keyedfile/KeyedFileJournal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/LittleEndian.h"
#include "keyedfile/KeyedFileRecords.h"

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'K', 'J', '2'};
constexpr std::uint8_t kLegacyMagic[4] = {'V', 'K', 'J', '1'};
constexpr std::size_t kHeaderBytes = 16;
constexpr std::uint32_t kImage = 1;
constexpr std::uint32_t kCommit = 2;
constexpr std::size_t kImageHead = 12;  // kind, salt, record
// Kind, salt, sequence, file length, 14 header bytes, 2 unused, image count, checksum: 4 + 4 + 4 +
// 4 + 14 + 2 + 4 + 4 = 40.
constexpr std::size_t kCommitBytes = 40;
constexpr std::size_t kCommitSequence = 8;
constexpr std::size_t kCommitLength = 12;
constexpr std::size_t kCommitHeader = 16;
constexpr std::size_t kCommitCount = 32;
static_assert(kCommitHeader + kKeyedFileHeaderBytes + 2 == kCommitCount);

std::size_t ImageEntryBytes(std::size_t recordSize) { return recordSize + 16; }

std::string JournalName(const std::string& fileName) { return fileName + kJournalSuffix; }

bool IsMissing(const IoResult& result) {
  return result.error == DosError::FileNotFound || result.error == DosError::PathNotFound;
}

void EncodeHeader(const KeyedFile& file, std::uint8_t* p) {
  std::memcpy(p, kMagic, sizeof kMagic);
  PutUInt32Le(p + 4, file.journal.salt);
  PutUInt32Le(p + 8, static_cast<std::uint32_t>(file.recordSize));
  // The seed is 0 and not the salt, because a reader must check the header before it can believe
  // the salt in it.
  PutUInt32Le(p + 12, JournalChecksum(0, p, 12));
}

// Appends an entry of `bytes` to the pending bytes, kind and salt filled in;
// Seal adds the checksum once the rest is in place.
std::uint8_t* BeginEntry(KeyedFileJournal& journal, std::uint32_t kind, std::size_t bytes) {
  const std::size_t at = journal.pending.size();
  journal.pending.resize(at + bytes, 0);
  std::uint8_t* entry = journal.pending.data() + at;
  PutUInt32Le(entry, kind);
  PutUInt32Le(entry + 4, journal.salt);
  return entry;
}

// Works on the last `bytes` of `pending`, so the entry must still be the newest one. The salt as
// seed ties the checksum to this cycle.
void Seal(KeyedFileJournal& journal, std::size_t bytes) {
  std::uint8_t* entry = journal.pending.data() + journal.pending.size() - bytes;
  PutUInt32Le(entry + bytes - 4, JournalChecksum(journal.salt, entry, bytes - 4));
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
  }
  // StartJournalCycle left 16 zero bytes at the front of `pending` for this. Later writes of the
  // cycle have no such room and go in at journal.length.
  if (journal.length == 0) EncodeHeader(file, journal.pending.data());
  CheckKeyedIo(engine, files.WriteAt(journal.handle, journal.length, journal.pending));
  CheckKeyedIo(engine, files.CommitFile(journal.handle));
  // Offsets in pendingImages count from the start of `pending`. Adding the journal's length before
  // this write makes them file offsets, so `length` may move only afterwards. A newer image of a
  // record takes the older one's place in the map.
  for (const auto& [record, at] : journal.pendingImages) {
    journal.images[record] = journal.length + static_cast<std::int64_t>(at);
  }
  journal.length += static_cast<std::int64_t>(journal.pending.size());
  journal.pending.clear();
  journal.pendingImages.clear();
}

// The entry at `at` if it is whole and belongs to the cycle of `salt`: its
// size, else 0.
std::size_t EntryAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t salt,
                    std::size_t recordSize) {
  if (bytes.size() - at < 8) return 0;
  const std::uint8_t* p = bytes.data() + at;
  const std::uint32_t kind = GetUInt32Le(p);
  if ((kind != kImage && kind != kCommit) || GetUInt32Le(p + 4) != salt) return 0;
  const std::size_t size = kind == kImage ? ImageEntryBytes(recordSize) : kCommitBytes;
  if (bytes.size() - at < size) return 0;
  return GetUInt32Le(p + size - 4) == JournalChecksum(salt, p, size - 4) ? size : 0;
}

std::int64_t RecordsInFile(KeyedFile& file, std::size_t recordSize) {
  std::int64_t size = 0;
  CheckKeyedIo(*file.engine, file.engine->files->FileSize(file.handle, size));
  return size / static_cast<std::int64_t>(recordSize);
}

void RecoverFrom(KeyedFile& file, FileHandle handle, const std::string& name,
                 const std::vector<std::uint8_t>& bytes) {
  KeyedFileEngine& engine = *file.engine;
  const std::uint32_t salt = GetUInt32Le(bytes.data() + 4);
  const std::uint32_t recordSize = GetUInt32Le(bytes.data() + 8);
  // A journal of a different file (one put in place by hand) must not
  // touch this one: the record size never changes during a file's life.
  std::uint8_t present[kKeyedFileHeaderBytes];
  std::size_t got = 0;
  CheckKeyedIo(engine, engine.files->Seek(file.handle, 0));
  CheckKeyedIo(engine, engine.files->ReadBytes(file.handle, present, got));
  if (got != kKeyedFileHeaderBytes || GetUInt16Le(present + 12) != recordSize) {
    FinishRecovery(file, handle, name, {}, nullptr, 0);
    return;
  }
  const std::int64_t physical = RecordsInFile(file, recordSize);

  // Images wait in `transaction` until a commit entry proves them complete; those after the last
  // commit are dropped. Both vectors point into `bytes`, which must outlive FinishRecovery.
  std::vector<RecoveredImage> committed, transaction;
  const std::uint8_t* header = nullptr;
  std::int32_t length = 0;
  std::uint32_t sequence = 0;
  std::int64_t imagesSeen = 0;
  std::size_t at = kHeaderBytes;
  for (std::size_t size; at < bytes.size() && (size = EntryAt(bytes, at, salt, recordSize)) != 0; at += size) {
    const std::uint8_t* p = bytes.data() + at;
    if (GetUInt32Le(p) == kImage) {
      transaction.push_back({GetInt32Le(p + 8), p + kImageHead});
      // Bounds the length a commit may claim: 10 records in the file and 3 images so far allow 13
      // at most.
      ++imagesSeen;
      continue;
    }
    const std::int32_t newLength = GetInt32Le(p + kCommitLength);
    KeyedFileHeader newHeader;
    DecodeKeyedFileHeader(std::span(p + kCommitHeader, kKeyedFileHeaderBytes), newHeader);
    // Commits count up from 1 in each cycle and state how many images precede them, so a missing
    // entry shows even where every checksum holds.
    if (GetUInt32Le(p + kCommitSequence) != sequence + 1 ||
        GetUInt32Le(p + kCommitCount) != transaction.size()) {
      RefuseJournal(file, handle, "a commit entry out of order in " + name);
    }
    // Every record past the file's end comes into being through an image.
    if (newLength < 1 || newLength > physical + imagesSeen || newHeader.recordSize != recordSize ||
        !HeaderFitsLength(newHeader, newLength) ||
        std::any_of(transaction.begin(), transaction.end(),
                    [&](const RecoveredImage& i) { return i.record < 1 || i.record >= newLength; })) {
      RefuseJournal(file, handle, "impossible lengths in " + name);
    }
    committed.insert(committed.end(), transaction.begin(), transaction.end());
    transaction.clear();
    header = p + kCommitHeader;
    length = newLength;
    ++sequence;
  }
  // Entries that fail stop the replay only as a torn tail: a write that never
  // reached the disk leaves zeros, one cut short leaves nothing valid behind.
  const bool hole = bytes.size() - at < 8 || GetUInt32Le(bytes.data() + at) == 0 ||
                    GetUInt32Le(bytes.data() + at + 4) == 0;
  if (at < bytes.size() && !hole) {
    // The size of a damaged entry cannot be believed, so the next valid one is sought at every
    // byte offset. Finding one means that committed work may follow the damage, and stopping
    // quietly would lose it.
    for (std::size_t later = at + 1; later + 8 <= bytes.size(); ++later) {
      if (EntryAt(bytes, later, salt, recordSize) != 0) {
        RefuseJournal(file, handle, "a damaged entry with valid entries after it in " + name);
      }
    }
  }
  // FinishRecovery measures the images and the final length by file.recordSize, so the journal's
  // size takes its place until that call returns.
  const std::size_t keyedRecordSize = file.recordSize;
  file.recordSize = recordSize;
  FinishRecovery(file, handle, name, std::move(committed), header, length);
  file.recordSize = keyedRecordSize;
}

}  // namespace

// Finds the sequence of the last whole commit entry in the cycle of `salt`. Returns false, with
// `sequence` untouched, if the journal cannot be opened, its header fails, the salt differs or no
// commit is found. A read error ends the reading, and what was read until then is judged.
bool LastJournalCommit(FileSystem& files, const std::string& fileName, std::uint32_t salt,
                       std::uint32_t& sequence) {
  FileHandle handle = kNoFile;
  if (!files.OpenFile(JournalName(fileName), OpenMode::Read, handle).ok()) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[1 << 16];
  for (;;) {
    std::size_t got = 0;
    if (!files.ReadBytes(handle, block, got).ok() || got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  files.CloseFile(handle);
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      GetUInt32Le(bytes.data() + 12) != JournalChecksum(0, bytes.data(), 12) ||
      GetUInt32Le(bytes.data() + 4) != salt) {
    return false;
  }
  const std::size_t recordSize = GetUInt32Le(bytes.data() + 8);
  bool found = false;
  for (std::size_t at = kHeaderBytes, size; at < bytes.size() && (size = EntryAt(bytes, at, salt, recordSize)) != 0;
       at += size) {
    if (GetUInt32Le(bytes.data() + at) != kCommit) continue;
    sequence = GetUInt32Le(bytes.data() + at + kCommitSequence);
    found = true;
  }
  return found;
}

// Takes eight bytes at a time and the rest singly: the header's 12 bytes are one word and 4 single
// bytes. The result is stored on the disk, so after a change here a journal written before fails
// the header check, and RecoverJournal removes it without replaying it.
std::uint32_t JournalChecksum(std::uint32_t seed, const std::uint8_t* p, std::size_t n) {
  // A multiplicative hash, a word at a time, so that journaling a page costs
  // well under a microsecond.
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

// Record 0 is the header and can be neither root nor free. At length 1, therefore, only root 0,
// freeHead -1 and freeCount 0 pass.
bool HeaderFitsLength(const KeyedFileHeader& header, std::int64_t length) {
  const bool rootFits = header.root == 0 || (header.root >= 1 && header.root < length);
  const bool freeFits = header.freeHead == -1 || (header.freeHead >= 1 && header.freeHead < length);
  return rootFits && freeFits && header.freeCount >= 0 && header.freeCount < length;
}

// Closes the journal but does not delete it, so its entries stay on the disk. The reason is stored
// before FailKeyedFile is called.
void RefuseJournal(KeyedFile& file, FileHandle journal, const std::string& why) {
  KeyedFileEngine& engine = *file.engine;
  engine.files->CloseFile(journal);
  engine.refusal = why;
  engine.files->CloseFile(file.handle);
  file.handle = kNoFile;
  FailKeyedFile(engine, kDamagedFileError);
}

void FinishRecovery(KeyedFile& file, FileHandle journal, const std::string& journalName,
                    std::vector<RecoveredImage> images, const std::uint8_t* header,
                    std::int32_t length) {
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  // A null `header` means that no commit was found: the file stays as it is and only the journal
  // goes.
  if (header != nullptr) {
    // The sort is stable, so images of one record stay in journal order and the last of a group is
    // the newest. Records 7, 3, 7 become 3, 7, 7, and only the second 7 is written.
    std::stable_sort(images.begin(), images.end(),
                     [](const RecoveredImage& a, const RecoveredImage& b) { return a.record < b.record; });
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (i + 1 < images.size() && images[i + 1].record == images[i].record) continue;
      WriteRawRecord(file, images[i].record, std::span(images[i].image, file.recordSize));
    }
    std::vector<std::uint8_t> zeroed(file.recordSize, 0);
    std::memcpy(zeroed.data(), header, kKeyedFileHeaderBytes);
    WriteRawRecord(file, 0, zeroed);
    CheckKeyedIo(engine, files.Seek(file.handle, static_cast<std::int64_t>(length) *
                                                     static_cast<std::int64_t>(file.recordSize)));
    CheckKeyedIo(engine, files.Truncate(file.handle));
    // The file must be on the disk before the journal that could redo it goes.
    CheckKeyedIo(engine, files.ForceWrittenFiles());
  }
  CheckKeyedIo(engine, files.CloseFile(journal));
  CheckKeyedIo(engine, files.DeleteFile(journalName));
  // Until the deletion is on the disk, a crash could bring the old journal back, to be replayed
  // over newer work.
  CheckKeyedIo(engine, files.ForceWrittenFiles());
}

void StartJournalCycle(KeyedFile& file) {
  KeyedFileJournal& journal = file.journal;
  // A new salt makes entries of an earlier cycle fail in EntryAt, should a crash leave their bytes
  // in the journal. The product wraps at 32 bits.
  journal.salt = journal.salt * 1103515245u + 12345u;
  if (journal.salt == 0) journal.salt = 1;  // zeros are a hole, never a cycle
  journal.sequence = 0;
  journal.length = 0;
  journal.images.clear();
  journal.pendingImages.clear();
  journal.transactionImages = 0;
  journal.pending.assign(kHeaderBytes, 0);  // room for the header
}

void AppendImage(KeyedFile& file, std::int32_t record, const std::uint8_t* image) {
  KeyedFileJournal& journal = file.journal;
  const std::size_t bytes = ImageEntryBytes(file.recordSize);
  // Images written out early have no commit yet, and recovery drops them unless one follows. This
  // must come before BeginEntry, because WritePending empties `pending`.
  if (journal.pending.size() + bytes > kSpillJournalBytes) WritePending(file);
  std::uint8_t* entry = BeginEntry(journal, kImage, bytes);
  PutInt32Le(entry + 8, record);
  std::memcpy(entry + kImageHead, image, file.recordSize);
  Seal(journal, bytes);
  // For the first entry of a cycle this is 16 + 12 = 28. A record journaled twice in a transaction
  // keeps both entries, and both count in transactionImages, just as RecoverFrom counts them.
  journal.pendingImages[record] = static_cast<std::size_t>(entry - journal.pending.data()) + kImageHead;
  ++journal.transactionImages;
}

bool ReadJournalImage(KeyedFile& file, std::int32_t record, std::span<std::uint8_t> buffer) {
  KeyedFileJournal& journal = file.journal;
  // Pending images are newer than those already written to the journal, so they are looked up
  // first.
  if (auto it = journal.pendingImages.find(record); it != journal.pendingImages.end()) {
    std::memcpy(buffer.data(), journal.pending.data() + it->second, file.recordSize);
    return true;
  }
  auto it = journal.images.find(record);
  if (it == journal.images.end()) return false;
  KeyedFileEngine& engine = *file.engine;
  std::size_t got = 0;
  CheckKeyedIo(engine, engine.files->ReadAt(journal.handle, it->second, buffer.first(file.recordSize), got));
  if (got != file.recordSize) FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
  return true;
}

void WriteCommitToJournal(KeyedFile& file) {
  KeyedFileJournal& journal = file.journal;
  std::uint8_t* entry = BeginEntry(journal, kCommit, kCommitBytes);
  // The first commit of a cycle is number 1. The counter itself moves only after the entry has
  // been forced.
  PutUInt32Le(entry + kCommitSequence, journal.sequence + 1);
  PutInt32Le(entry + kCommitLength, file.fileLength);
  // The header and the file length travel in the commit entry, so recovery can rebuild record 0
  // without an image of it.
  EncodeKeyedFileHeader(file.header, std::span(entry + kCommitHeader, kKeyedFileHeaderBytes));
  PutUInt32Le(entry + kCommitCount, journal.transactionImages);
  Seal(journal, kCommitBytes);
  WritePending(file);
  ++journal.sequence;
  journal.transactionImages = 0;
}

// Call it only between transactions: images of an open one that were written out early are in
// journal.images too and would be copied as if committed. If the run dies midway, the journal is
// still there and recovery writes the images again.
void CheckpointJournal(KeyedFile& file, bool closing) {
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  KeyedFileJournal& journal = file.journal;
  if (journal.length == 0) return;  // nothing committed since the last checkpoint
  CheckKeyedIo(engine, files.ForceWrittenFiles());
  // The newest image of each record, read from the journal a window at a
  // time in journal order (each window once), and written in record order
  // within the window, so that adjacent records go out in one write. Every
  // record is written once, so the order across windows does not matter.
  const auto size = static_cast<std::int64_t>(file.recordSize);
  std::vector<std::pair<std::int64_t, std::int32_t>> images;  // where, record
  images.reserve(journal.images.size());
  for (const auto& [record, at] : journal.images) {
    if (record >= 1) images.emplace_back(at, record);
  }
  std::sort(images.begin(), images.end());
  std::vector<std::uint8_t> run(file.recordSize, 0);
  EncodeKeyedFileHeader(file.header, std::span(run.data(), file.recordSize));
  WriteRawRecords(file, 0, std::span(run).first(file.recordSize));
  // Small enough to keep the run's peak memory low, large enough that a
  // group's journal takes a few reads.
  constexpr std::int64_t kWindowBytes = std::int64_t{256} << 10;
  constexpr std::size_t kRunBytes = std::size_t{64} << 10;
  std::vector<std::uint8_t> window;
  std::vector<std::pair<std::int32_t, std::int64_t>> slice;  // record, where
  for (std::size_t first = 0; first < images.size();) {
    const std::int64_t windowStart = images[first].first;
    // At least one image, otherwise up to 256 KiB but not past the journal's end. With 1055-byte
    // records an entry takes 1071 bytes: a window from 28 to 262172 holds 244 images laid end to
    // end, and the next, at 261352, is cut off and starts the following window.
    const std::int64_t windowEnd = std::max(windowStart + size, std::min(windowStart + kWindowBytes, journal.length));
    window.resize(static_cast<std::size_t>(windowEnd - windowStart));
    std::size_t got = 0;
    CheckKeyedIo(engine, files.ReadAt(journal.handle, windowStart, window, got));
    // Once the first image is known to be whole, the loop below takes at least that one, so
    // `first` advances every time round.
    if (static_cast<std::int64_t>(got) < size) FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
    const std::int64_t readEnd = windowStart + static_cast<std::int64_t>(got);
    slice.clear();
    std::size_t last = first;
    for (; last < images.size() && images[last].first + size <= readEnd; ++last) {
      slice.emplace_back(images[last].second, images[last].first);
    }
    first = last;
    std::sort(slice.begin(), slice.end());
    std::int32_t runFirst = 0;
    std::size_t runRecords = 0;
    // Records 4, 5, 6 and 9 go out as two writes, 4 to 6 and 9. A run also ends before it would
    // pass 64 KiB: at 1055 bytes a record, after 62 records.
    for (const auto& [record, at] : slice) {
      if (runRecords > 0 && (record != runFirst + static_cast<std::int32_t>(runRecords) ||
                             (runRecords + 1) * file.recordSize > kRunBytes)) {
        WriteRawRecords(file, runFirst, std::span(run).first(runRecords * file.recordSize));
        runRecords = 0;
      }
      if (runRecords == 0) runFirst = record;
      run.resize(std::max(run.size(), (runRecords + 1) * file.recordSize));
      const std::uint8_t* image = window.data() + (at - windowStart);
      std::memcpy(run.data() + runRecords * file.recordSize, image, file.recordSize);
      ++runRecords;
    }
    if (runRecords > 0) WriteRawRecords(file, runFirst, std::span(run).first(runRecords * file.recordSize));
  }
  CheckKeyedIo(engine, files.ForceWrittenFiles());
  // On closing, the journal keeps its entries until CloseJournal deals with the file.
  if (closing) return;
  CheckKeyedIo(engine, files.Seek(journal.handle, 0));
  CheckKeyedIo(engine, files.Truncate(journal.handle));
  CheckKeyedIo(engine, files.ForceWrittenFiles());
  StartJournalCycle(file);
}

// Must run before pages are taken from the file, since a replay overwrites records and may change
// the file's length.
void RecoverJournal(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  const std::string name = JournalName(file.name);
  FileHandle handle = kNoFile;
  const IoResult opened = files.OpenFile(name, OpenMode::Read, handle);
  if (IsMissing(opened)) return;
  CheckKeyedIo(engine, opened);
  std::vector<std::uint8_t> bytes;
  std::int64_t size = 0;
  CheckKeyedIo(engine, files.FileSize(handle, size));
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  CheckKeyedIo(engine, files.ReadBytes(handle, bytes, got));
  bytes.resize(got);

  const bool ours = bytes.size() >= kHeaderBytes && std::memcmp(bytes.data(), kMagic, 4) == 0 &&
                    GetUInt32Le(bytes.data() + 12) == JournalChecksum(0, bytes.data(), 12);
  if (ours) {
    RecoverFrom(file, handle, name, bytes);
  } else if (bytes.size() >= 4 && std::memcmp(bytes.data(), kLegacyMagic, 4) == 0) {
    RecoverLegacyJournal(file, handle, name, bytes);
  } else {
    // Torn before its header was whole, or not a journal at all: nothing in
    // it was ever committed.
    FinishRecovery(file, handle, name, {}, nullptr, 0);
  }
}

void DiscardJournal(KeyedFileEngine& engine, const std::string& fileName) {
  const IoResult deleted = engine.files->DeleteFile(JournalName(fileName));
  if (!IsMissing(deleted)) CheckKeyedIo(engine, deleted);
}

// Without `keep` the journal is deleted, along with commits held nowhere else, so a checkpoint
// must come first. With `keep` it stays for RecoverJournal, and an error in closing it is ignored.
void CloseJournal(KeyedFile& file, bool keep) {
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  KeyedFileJournal& journal = file.journal;
  if (journal.handle != kNoFile) {
    const IoResult closed = files.CloseFile(journal.handle);
    // Cleared before the result is checked, so that a failure leaves no closed handle behind.
    journal.handle = kNoFile;
    if (!keep) CheckKeyedIo(engine, closed);
  }
  if (!keep && journal.exists) {
    journal.exists = false;
    DiscardJournal(engine, file.name);
    // The journal's name must be gone from the disk too.
    CheckKeyedIo(engine, files.ForceWrittenFiles());
  }
}
