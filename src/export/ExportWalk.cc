#include "export/ExportWalk.h"

#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Termination.h"
#include "hudson/HudsonRecords.h"
#include "run/Log.h"

namespace {

constexpr std::int64_t kEntryBytes = kExportIndexBytes;

void ReadAt(FileSystem& files, FileHandle handle, std::int64_t offset, std::vector<std::uint8_t>& bytes) {
  RequireIo(files.Seek(handle, offset));
  bytes.resize(ReadFully(files, handle, bytes));
}

// Walks the index file from its first entry and tells whether every entry
// led to a waiting message. The board may still hold the file open from
// before we renamed it, so after the last entry the file is measured again
// and what was appended meanwhile is walked too. A missing file leaves
// `present` false.
bool WalkIndexFile(RunContext& ctx, const std::string& name, std::int32_t headerCount,
                   const ExportIfWaiting& exportIfWaiting, bool& present) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  IoResult opened = files.OpenFile(name, OpenMode::Read, handle);
  present = opened.ok();
  if (opened.error == DosError::FileNotFound) return true;
  RequireIo(opened);
  bool allWaiting = true;
  std::int64_t offset = 0;
  std::vector<std::uint8_t> bytes;
  try {
    while (allWaiting) {
      std::int64_t size = 0;
      RequireIo(files.FileSize(handle, size));
      // A trailing odd byte is an entry still being written: leave it.
      std::int64_t whole = (size - offset) / kEntryBytes * kEntryBytes;
      if (whole <= 0) break;
      bytes.resize(static_cast<std::size_t>(whole));
      ReadAt(files, handle, offset, bytes);
      if (bytes.empty()) break;
      for (std::size_t i = 0; i + kEntryBytes <= bytes.size(); i += kEntryBytes) {
        std::int16_t entry = 0;
        DecodeExportIndexEntry(std::span(bytes).subspan(i, kEntryBytes), entry);
        std::int32_t record = entry;
        CheckUserBreak(ctx);
        bool waiting = record >= 0 && record < headerCount && exportIfWaiting(record, false);
        if (!waiting) {
          allWaiting = false;
          break;
        }
      }
      offset += static_cast<std::int64_t>(bytes.size());
    }
  } catch (...) {
    files.CloseFile(handle);
    throw;
  }
  RequireIo(files.CloseFile(handle));
  return allWaiting;
}

void ForceScanFiles(RunContext& ctx) { RequireIo(ctx.files().ForceWrittenFiles()); }

void CreateMarker(RunContext& ctx, const std::string& name) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  RequireIo(files.CreateFile(name, handle));
  RequireIo(files.CloseFile(handle));
  // The index that owed the full scan is deleted next: the marker must be on
  // the disk before that deletion can be.
  ForceScanFiles(ctx);
}

}  // namespace

ExportScanFiles EchomailScanFiles(const RunContext& ctx) {
  ExportScanFiles files;
  files.indexName = ctx.settings.bbsPath + "ECHOMAIL.BBS";
  files.takenName = ctx.settings.bbsPath + "VN_ECHO.IDX";
  files.markerName = ctx.settings.quarnPath + "VN_ECHO.FUL";
  files.walkText = "Scanning Hudson Echo Index File (ECHOMAIL.BBS) ...";
  files.fullScanText = "Scanning Hudson Message Base for Outgoing EchoMail ...";
  files.fullScanEndLine = true;
  return files;
}

ExportScanFiles NetmailScanFiles(const RunContext& ctx) {
  ExportScanFiles files;
  files.indexName = ctx.settings.bbsPath + "NETMAIL.BBS";
  files.takenName = ctx.settings.bbsPath + "VN_NET.IDX";
  files.markerName = ctx.settings.quarnPath + "VN_NET.FUL";
  files.walkText = "Scanning Hudson Net Mail Index File (NETMAIL.BBS) ...";
  files.fullScanText = "Scanning Hudson Message Base for Outgoing Net Mail ...";
  files.fullScanEndLine = false;
  return files;
}

void RunExportScan(RunContext& ctx, const ExportScanFiles& scan, std::int32_t headerCount,
                   const ExportIfWaiting& exportIfWaiting) {
  FileSystem& files = ctx.files();
  bool markerThere = FileExists(files, scan.markerName);
  bool fullScanOwed = markerThere;
  bool anyIndex = false;

  // Twice at most: our own index left by an interrupted run, then the board's.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      if (!FileExists(files, scan.takenName)) continue;
      LogLine(ctx, 4, "Reading " + scan.takenName + " left by an interrupted run");
    } else {
      IoResult renamed = files.RenameFile(scan.indexName, scan.takenName);
      if (renamed.error == DosError::FileNotFound) break;
      RequireIo(renamed);
    }
    LogLine(ctx, 6, scan.walkText);
    bool present = false;
    bool allWaiting = WalkIndexFile(ctx, scan.takenName, headerCount, exportIfWaiting, present);
    if (!present) continue;
    anyIndex = true;
    if (!allWaiting) fullScanOwed = true;
    if (fullScanOwed && !markerThere) {
      CreateMarker(ctx, scan.markerName);
      markerThere = true;
    } else {
      // What the walk exported reaches the disk before the entries naming it go.
      ForceScanFiles(ctx);
    }
    DeleteFile(files, scan.takenName);
  }
  if (!anyIndex) fullScanOwed = true;
  if (!fullScanOwed) return;

  if (!markerThere) CreateMarker(ctx, scan.markerName);
  LogLine(ctx, 6, scan.fullScanText);
  for (std::int32_t record = 0; record < headerCount; ++record) {
    if (ctx.settings.screenLogLevel >= 6) ctx.platform.console.Write("\r");
    CheckUserBreak(ctx);
    exportIfWaiting(record, true);
  }
  if (scan.fullScanEndLine) LogLine(ctx, 6, " ");
  ForceScanFiles(ctx);
  DeleteFile(files, scan.markerName);
}
