// Recovery from a journal of the earlier undo/redo form ("VKJ1"), as a run of
// the previous build may leave it:
//   Journal header (36 bytes): magic "VKJ1", salt, recordSize,
//   committedLength, committedHeader (14 bytes), zero (2), checksum of bytes
//   0 to 31.
//   Undo (kind 1) and redo (kind 2) entries, R + 12 bytes: kind, record,
//   image, checksum of salt and the bytes before it.
//   Commit entry (kind 3), 28 bytes: kind, newLength, newHeader (14 bytes),
//   zero (2), checksum of salt and the bytes before it.
// With a commit entry the redo images are applied, otherwise the undo images;
// then the header, and the file is cut to the length of that state.

#include <cstring>
#include <vector>

#include "foundation/LittleEndian.h"
#include "keyedfile/KeyedFileJournal.h"
#include "keyedfile/KeyedFileRecords.h"

namespace {

constexpr std::size_t kHeaderBytes = 36;
constexpr std::uint32_t kUndo = 1;
constexpr std::uint32_t kRedo = 2;
constexpr std::uint32_t kCommit = 3;
constexpr std::size_t kCommitBytes = 28;

// The size of the entry at `at` if it is whole and checks out, else 0.
std::size_t EntryAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t salt,
                    std::size_t recordSize) {
  if (bytes.size() - at < 4) return 0;
  const std::uint32_t kind = GetUInt32Le(bytes.data() + at);
  if (kind != kUndo && kind != kRedo && kind != kCommit) return 0;
  const std::size_t size = kind == kCommit ? kCommitBytes : recordSize + 12;
  if (bytes.size() - at < size) return 0;
  const std::uint8_t* p = bytes.data() + at;
  return GetUInt32Le(p + size - 4) == JournalChecksum(salt, p, size - 4) ? size : 0;
}

}  // namespace

void RecoverLegacyJournal(KeyedFile& file, FileHandle journal, const std::string& journalName,
                          const std::vector<std::uint8_t>& bytes) {
  KeyedFileEngine& engine = *file.engine;
  const std::uint8_t* h = bytes.data();
  const bool whole = bytes.size() >= kHeaderBytes && GetUInt32Le(h + 32) == JournalChecksum(0, h, 32);
  const std::uint32_t recordSize = whole ? GetUInt32Le(h + 8) : 0;
  std::uint8_t present[kKeyedFileHeaderBytes];
  std::size_t got = 0;
  CheckKeyedIo(engine, engine.files->Seek(file.handle, 0));
  CheckKeyedIo(engine, engine.files->ReadBytes(file.handle, present, got));
  // Torn before its header was whole, or of another file: nothing to take.
  if (!whole || got != kKeyedFileHeaderBytes || GetUInt16Le(present + 12) != recordSize ||
      GetUInt16Le(h + 16 + 12) != recordSize) {
    FinishRecovery(file, journal, journalName, {}, nullptr, 0);
    return;
  }
  std::int64_t size = 0;
  CheckKeyedIo(engine, engine.files->FileSize(file.handle, size));
  const std::int64_t physical = size / static_cast<std::int64_t>(recordSize);

  const std::uint32_t salt = GetUInt32Le(h + 4);
  const std::int32_t committedLength = GetInt32Le(h + 12);
  std::vector<RecoveredImage> undo, redo;
  const std::uint8_t* commit = nullptr;
  std::size_t at = kHeaderBytes;
  for (std::size_t n; commit == nullptr && (n = EntryAt(bytes, at, salt, recordSize)) != 0; at += n) {
    const std::uint8_t* p = bytes.data() + at;
    const std::uint32_t kind = GetUInt32Le(p);
    if (kind == kCommit) {
      commit = p;
    } else {
      (kind == kUndo ? undo : redo).push_back({GetInt32Le(p + 4), p + 8});
    }
  }
  if (commit == nullptr && at < bytes.size()) {
    for (std::size_t later = at + 1; later + 4 <= bytes.size(); ++later) {
      if (EntryAt(bytes, later, salt, recordSize) != 0) {
        RefuseJournal(file, journal, "a damaged entry with valid entries after it in " + journalName);
      }
    }
  }
  KeyedFileHeader header;
  const std::uint8_t* headerBytes = commit != nullptr ? commit + 8 : h + 16;
  DecodeKeyedFileHeader(std::span(headerBytes, kKeyedFileHeaderBytes), header);
  const std::int32_t length = commit != nullptr ? GetInt32Le(commit + 4) : committedLength;
  std::vector<RecoveredImage>& images = commit != nullptr ? redo : undo;
  // The committed state was in the file; a commit adds only records it redoes.
  const std::int64_t limit = commit != nullptr ? physical + static_cast<std::int64_t>(redo.size()) : physical;
  if (committedLength < 1 || committedLength > physical || length < 1 || length > limit ||
      !HeaderFitsLength(header, length)) {
    RefuseJournal(file, journal, "impossible lengths in " + journalName);
  }
  std::erase_if(images, [&](const RecoveredImage& i) { return i.record < 1 || i.record >= length; });
  if (commit == nullptr) {
    // The first undo image of a record is the one of the last commit.
    std::vector<RecoveredImage> first;
    std::vector<bool> seen;
    for (const RecoveredImage& i : images) {
      const auto r = static_cast<std::size_t>(i.record);
      if (seen.size() <= r) seen.resize(r + 1, false);
      if (!seen[r]) first.push_back(i);
      seen[r] = true;
    }
    images = std::move(first);
  }
  const std::size_t keyedRecordSize = file.recordSize;
  file.recordSize = recordSize;
  FinishRecovery(file, journal, journalName, std::move(images), headerBytes, length);
  file.recordSize = keyedRecordSize;
}
