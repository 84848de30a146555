/*
 * Opens the signature file for a run, first finishing a half-done swap when its leftovers allow
 * it. OpenSignatureFile has RestoreInterruptedSwap look before anything is created, because once
 * an empty file stood under the signature name the swap could no longer be recognised. Complete
 * decides whether the replacement may take that name.
 */
#include "signatures/SignatureFiles.h"

#include "foundation/FileIo.h"
#include "foundation/Termination.h"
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
  // Closed before the verdict, so no outcome leaves a handle open and the caller can rename the
  // file.
  files.CloseFile(handle);
  KeyedFileHeader header;
  const auto record = static_cast<std::int64_t>(kSignatureRecordSize);
  // An empty file fails the first size test, and a partial last record the second; the header is
  // decoded only when both reads succeeded.
  return read && size >= record && size % record == 0 &&
         DecodeKeyedFileHeader(std::span(bytes, got), header) && header.recordSize == record &&
         HeaderFitsLength(header, size / record);
}

}  // namespace

IoResult RestoreInterruptedSwap(FileSystem& files, const std::string& directory, bool& restored) {
  restored = false;
  const std::string signatures = directory + kSignatureFileName;
  const std::string fresh = directory + kNewSignatureFileName;
  // While a signature file exists the other tests are skipped, so an ordinary run never opens the
  // replacement.
  if (FileExists(files, signatures) || !FileExists(files, directory + kBackupSignatureFileName) ||
      !FileExists(files, fresh) || !Complete(files, fresh)) {
    return IoOk();
  }
  if (IoResult r = files.RenameFile(fresh, signatures); !r.ok()) return r;
  // A failed forcing returns its error with `restored` still false, although the rename has
  // already happened.
  if (IoResult r = files.ForceWrittenFiles(); !r.ok()) return r;
  restored = true;
  return IoOk();
}

void OpenSignatureFile(const SignatureFileHandle& handle, KeyedFile& file) {
  // Starting empty instead would let every duplicate through again.
  bool restored = false;
  RequireIo(RestoreInterruptedSwap(handle.files, handle.directory, restored));
  if (restored) {
    handle.log.Line(2, std::string(kNewSignatureFileName) + " put in place of the missing " + kSignatureFileName +
                           " (a swap of compress was interrupted)");
  }
  std::string name = handle.directory + kSignatureFileName;
  if (FileExists(handle.files, name)) {
    bool opened = false;
    try {
      opened = OpenKeyedFile(handle.engine, file, name, kSignatureKeyLength, false);
    } catch (const RunTermination&) {
      // A refusal only adds a log line; the exception goes on unchanged either way.
      if (!handle.engine.refusal.empty()) {
        handle.log.Line(2, "Signature journal refused: " + handle.engine.refusal +
                               "; the signature file and its journal are left as they are");
      }
      throw;
    }
    if (!opened) throw RunTermination{handle.engine.errorCode};
  } else {
    CreateKeyedFile(handle.engine, file, name, kSignatureKeyLength, false);
  }
}
