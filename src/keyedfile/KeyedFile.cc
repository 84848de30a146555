#include "keyedfile/KeyedFile.h"

#include <algorithm>

#include "keyedfile/KeyedFileJournal.h"
#include "keyedfile/KeyedPageStack.h"
#include "keyedfile/KeyedFileRecords.h"
#include "platform/Memory.h"

namespace {

void ResetFile(KeyedFileEngine& engine, KeyedFile& file, const std::string& name, int keyLength,
               bool allowDuplicates) {
  file = KeyedFile{};
  file.engine = &engine;
  file.name = name;
  file.keyLength = keyLength;
  file.allowDuplicates = allowDuplicates;
  file.recordSize = RecordSizeFor(keyLength);
}

void WriteHeader(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  std::fill(engine.scratch.begin(), engine.scratch.end(), std::uint8_t{0});
  EncodeKeyedFileHeader(file.header, engine.scratch);
  WriteRawRecord(file, 0, engine.scratch);
}

// Stops an open or create with an engine error, closing the file first so
// that nobody holds a handle to a file the run cannot use.
[[noreturn]] void FailOpen(KeyedFile& file, std::uint16_t errorCode) {
  if (file.handle != kNoFile) {
    file.engine->files->CloseFile(file.handle);
    file.handle = kNoFile;
  }
  FailKeyedFile(*file.engine, errorCode);
}

void Commit(KeyedFile& file) {
  if (!file.changed) return;
  file.header.root = file.currentRoot;
  FlushPages(file, false);
  if (file.direct) {
    WriteHeader(file);
  } else {
    WriteCommitToJournal(file);
    if (file.journal.length > kCheckpointJournalBytes) CheckpointJournal(file, false);
  }
  file.changed = false;
}

}  // namespace

void InitKeyedFiles(KeyedFileEngine& engine, FileSystem& files, int pageBuffers) {
  engine = KeyedFileEngine{};
  engine.files = &files;
  if (AvailableMemoryBytes() < kPageStackMemoryBytes) FailKeyedFile(engine, kPageStackMemoryError);
  InitPageStack(engine, pageBuffers);
}

void CreateKeyedFile(KeyedFileEngine& engine, KeyedFile& file, const std::string& name,
                     int keyLength, bool allowDuplicates) {
  // Checked before the create, which would cut an existing file to nothing.
  if (keyLength < 0 || keyLength > kMaxKeyLen) {
    file = KeyedFile{};
    file.engine = &engine;
    FailKeyedFile(engine, kKeyTooLongError);
  }
  ResetFile(engine, file, name, keyLength, allowDuplicates);
  // A journal of the file being replaced would be replayed onto the new one.
  DiscardJournal(engine, name);
  // Built under a name of its own and put in place with its header on disk:
  // a run killed or a power cut here must never leave a header-less file
  // under the real name, which no later run could open.
  const std::string building = name + "~";
  CheckKeyedIo(engine, engine.files->CreateFile(building, file.handle));
  file.header = KeyedFileHeader{};
  file.header.recordSize = static_cast<std::uint16_t>(file.recordSize);
  GuardKeyedFile(file, [&] {
    WriteHeader(file);
    CheckKeyedIo(engine, engine.files->ForceWrittenFiles());
    const FileHandle built = file.handle;
    file.handle = kNoFile;
    CheckKeyedIo(engine, engine.files->CloseFile(built));
    CheckKeyedIo(engine, engine.files->ReplaceFile(building, name));
    // The new name reaches the disk with the next forcing, before anything
    // is promised from this file.
    CheckKeyedIo(engine, engine.files->OpenFile(name, OpenMode::ReadWrite, file.handle));
  });
  file.fileLength = 1;
  StartJournalCycle(file);
  engine.errorCode = 0;
  engine.ok = true;
}

bool OpenKeyedFile(KeyedFileEngine& engine, KeyedFile& file, const std::string& name,
                   int keyLength, bool allowDuplicates) {
  const int sizedKeyLength = std::clamp(keyLength, 0, kMaxKeyLen);
  ResetFile(engine, file, name, sizedKeyLength, allowDuplicates);
  engine.refusal.clear();
  const IoResult opened = engine.files->OpenFile(name, OpenMode::ReadWrite, file.handle);
  engine.errorCode = static_cast<std::uint16_t>(opened.error);
  engine.ok = opened.ok();
  if (!opened.ok()) {
    file.handle = kNoFile;
    return false;
  }
  if (keyLength != sizedKeyLength) FailOpen(file, kKeyTooLongError);
  GuardKeyedFile(file, [&] {
    RecoverJournal(file);
    // The header alone decides the record size, so that a file of a longer
    // key length is reported as such rather than as a short read.
    std::uint8_t bytes[kKeyedFileHeaderBytes];
    std::size_t got = 0;
    CheckKeyedIo(engine, engine.files->Seek(file.handle, 0));
    CheckKeyedIo(engine, engine.files->ReadBytes(file.handle, bytes, got));
    if (!DecodeKeyedFileHeader(std::span(bytes, got), file.header)) {
      FailOpen(file, static_cast<std::uint16_t>(DosError::ReadPastEnd));
    }
    if (file.header.recordSize != file.recordSize) FailOpen(file, kRecordSizeMismatchError);
    std::int64_t size = 0;
    CheckKeyedIo(engine, engine.files->FileSize(file.handle, size));
    file.fileLength = static_cast<std::int32_t>(
        std::min<std::int64_t>(size / static_cast<std::int64_t>(file.recordSize), INT32_MAX));
    // Carried on, a root or free list outside the file would cut the file
    // to its header or grow it without end.
    if (!HeaderFitsLength(file.header, file.fileLength)) FailOpen(file, kDamagedFileError);
  });
  file.currentRoot = file.header.root;
  file.depth = 0;
  StartJournalCycle(file);
  engine.errorCode = 0;
  engine.ok = true;
  return true;
}

void CloseKeyedFile(KeyedFile& file) {
  if (file.handle == kNoFile || file.engine == nullptr) return;
  KeyedFileEngine& engine = *file.engine;
  FileSystem& files = *engine.files;
  if (file.failed) {
    // Whatever the failed operation left half done stays out of the file;
    // the journal beside it brings back the last commit at the next open.
    DropPages(file);
    files.CloseFile(file.handle);
    file.handle = kNoFile;
    CloseJournal(file, true);
    return;
  }
  GuardKeyedFile(file, [&] {
    Commit(file);
    if (!file.direct) CheckpointJournal(file, true);
    DropPages(file);
    const IoResult closed = files.CloseFile(file.handle);
    file.handle = kNoFile;
    CheckKeyedIo(engine, closed);
    // The file must be on the disk before the journal that could redo its
    // last commits goes away.
    CheckKeyedIo(engine, files.ForceWrittenFiles());
    CloseJournal(file, false);
  });
  engine.ok = true;
}

void CommitKeyedFile(KeyedFile& file) {
  if (file.held) return;
  GuardKeyedFile(file, [&] { Commit(file); });
  file.engine->ok = true;
}

void CheckpointKeyedFile(KeyedFile& file, CheckpointMode mode) {
  if (file.handle == kNoFile || file.engine == nullptr || file.held) return;
  GuardKeyedFile(file, [&] {
    Commit(file);
    if (!file.direct && (mode == CheckpointMode::Full || file.journal.length >= kWriteBackJournalBytes)) {
      CheckpointJournal(file, false);
    } else {
      CheckKeyedIo(*file.engine, file.engine->files->ForceWrittenFiles());
    }
  });
  file.engine->ok = true;
}

void CommitKeyedFileAsMark(KeyedFile& file) {
  GuardKeyedFile(file, [&] {
    file.header.root = file.currentRoot;
    FlushPages(file, false);
    WriteCommitToJournal(file);
    file.changed = false;
    CheckKeyedIo(*file.engine, file.engine->files->ForceWrittenFiles());
  });
  file.engine->ok = true;
}

void WriteKeyedFileDirectly(KeyedFile& file) { file.direct = true; }
