#include "signatures/SignatureFiles.h"

#include "foundation/FileIo.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileJournal.h"

namespace {

constexpr std::size_t kSignatureRecordSize = RecordSizeFor(12);

bool Complete(FileSystem& files, const std::string& name) {
  // A journal beside it: the file was never closed.
  if (FileExists(files, name + kJournalSuffix)) return false;
  FileHandle handle = kNoFile;
  if (!files.OpenFile(name, OpenMode::Read, handle).ok()) return false;
  std::int64_t size = 0;
  std::uint8_t bytes[kKeyedFileHeaderBytes];
  std::size_t got = 0;
  const bool read = files.FileSize(handle, size).ok() && files.ReadBytes(handle, bytes, got).ok();
  files.CloseFile(handle);
  KeyedFileHeader header;
  const auto record = static_cast<std::int64_t>(kSignatureRecordSize);
  return read && size >= record && size % record == 0 &&
         DecodeKeyedFileHeader(std::span(bytes, got), header) && header.recordSize == record &&
         HeaderFitsLength(header, size / record);
}

}  // namespace

IoResult RestoreInterruptedSwap(FileSystem& files, const std::string& directory, bool& restored) {
  restored = false;
  const std::string signatures = directory + kSignatureFileName;
  const std::string fresh = directory + kNewSignatureFileName;
  if (FileExists(files, signatures) || !FileExists(files, directory + kBackupSignatureFileName) ||
      !FileExists(files, fresh) || !Complete(files, fresh)) {
    return IoOk();
  }
  if (IoResult r = files.RenameFile(fresh, signatures); !r.ok()) return r;
  if (IoResult r = files.ForceWrittenFiles(); !r.ok()) return r;
  restored = true;
  return IoOk();
}
