#include "export/ExportWalk.h"

#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Termination.h"
#include "hudson/HudsonRecords.h"
#include "run/Log.h"

namespace {

constexpr std::int64_t kEntryBytes = kExportIndexBytes;

// A unit of a scan ends after this many exported messages at the latest, so
// that a long full scan is made durable piecewise and its manifest stays small.
constexpr int kUnitExports = 500;

// The units of one scan: one walk of an index, or one stretch of the full
// scan, each ended early after 500 exports or at a stop. Each is a group of
// its own, opened before its first effect and ended with one forcing round
// and its done mark; the header records and user records it rewrites are
// kept with before- and after-images in the manifest, so a unit stopped
// anywhere is undone whole: its copies, its marks and its charges. What it
// used up (the taken index, the full-scan marker) goes after the mark.
class ScanUnits {
 public:
  explicit ScanUnits(RunContext& ctx) : ctx_(ctx) {}

  void Open(const std::string& input) {
    input_ = input;
    exported_ = 0;
    Begin();
  }

  // Between two messages: a full unit ends and the next one starts; a stop
  // ends the unit with the message in hand done, and then the run.
  void AfterMessage(bool exported) {
    if (exported) ++exported_;
    const bool stop = ctx_.platform.userBreak.Requested();
    if (exported_ < kUnitExports && !stop) return;
    End(false);
    CheckUserBreak(ctx_);
    exported_ = 0;
    Begin();
  }

  // Ends the unit in hand; `usedUp`: its input is deleted once the unit is
  // done, when it still is the file that was read (a board that appended to
  // it meanwhile keeps it for the next run).
  void End(bool usedUp) {
    UnitFiles& units = ctx_.units;
    if (!units.GroupOpen()) return;
    if (usedUp) {
      UnitInput now = Identity();
      if (now.size != start_.size || now.modified != start_.modified) {
        now.next = -1;
        units.BeginUnit(now);
      } else {
        units.SetUnitNext(-1);
      }
    }
    units.EndGroup({});
  }

 private:
  void Begin() {
    UnitFiles& units = ctx_.units;
    if (!units.GroupOpen()) units.BeginGroup(ctx_.signatures.open ? &ctx_.signatures.file : nullptr);
    start_ = Identity();
    units.BeginUnit(start_);
  }

  UnitInput Identity() {
    UnitInput input;
    input.path = input_;
    DirEntry entry;
    if (FindRegularFile(ctx_.files(), input_, entry)) {
      input.size = entry.size;
      input.modified = entry.modified;
      input.device = entry.device;
      input.inode = entry.inode;
    }
    return input;
  }

  RunContext& ctx_;
  std::string input_;
  UnitInput start_;
  int exported_ = 0;
};

void ReadAt(FileSystem& files, FileHandle handle, std::int64_t offset, std::vector<std::uint8_t>& bytes) {
  RequireIo(files.Seek(handle, offset));
  bytes.resize(ReadFully(files, handle, bytes));
}

// Walks the index file from its first entry and tells whether every entry
// led to a waiting message. The board may still hold the file open from
// before we renamed it, so after the last entry the file is measured again
// and what was appended meanwhile is walked too. A missing file leaves
// `present` false.
bool WalkIndexFile(RunContext& ctx, ScanUnits& units, const std::string& name, std::int32_t headerCount,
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
        bool waiting = record >= 0 && record < headerCount && exportIfWaiting(record, false);
        if (!waiting) {
          allWaiting = false;
          break;
        }
        units.AfterMessage(true);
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

void CreateMarker(RunContext& ctx, const std::string& name) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  RequireIo(files.CreateFile(name, handle));
  RequireIo(files.CloseFile(handle));
  // The index that owed the full scan goes once its unit is done, and a
  // full scan without any index must be owed after a power loss too: the
  // marker is on the disk before either.
  RequireIo(files.ForceWrittenFiles());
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
  ScanUnits units(ctx);
  bool markerThere = FileExists(files, scan.markerName);
  bool fullScanOwed = markerThere;
  bool anyIndex = false;

  // Twice at most: our own index left by an interrupted run, then the board's.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      if (!FileExists(files, scan.takenName)) continue;
      LogLine(ctx, 4, "Reading " + scan.takenName + " left by an interrupted run");
    } else {
      // Outside any unit: undo never gives the board's name back, a
      // leftover index is read as one.
      IoResult renamed = files.RenameFile(scan.indexName, scan.takenName);
      if (renamed.error == DosError::FileNotFound) break;
      RequireIo(renamed);
    }
    LogLine(ctx, 6, scan.walkText);
    bool present = false;
    units.Open(scan.takenName);
    bool allWaiting = WalkIndexFile(ctx, units, scan.takenName, headerCount, exportIfWaiting, present);
    if (present) {
      anyIndex = true;
      if (!allWaiting) fullScanOwed = true;
      if (fullScanOwed && !markerThere) {
        CreateMarker(ctx, scan.markerName);
        markerThere = true;
      }
    }
    units.End(present);
  }
  if (!anyIndex) fullScanOwed = true;
  if (!fullScanOwed) return;

  if (!markerThere) CreateMarker(ctx, scan.markerName);
  LogLine(ctx, 6, scan.fullScanText);
  units.Open(scan.markerName);
  for (std::int32_t record = 0; record < headerCount; ++record) {
    if (ctx.settings.screenLogLevel >= 6) ctx.platform.console.Write("\r");
    units.AfterMessage(exportIfWaiting(record, true));
  }
  if (scan.fullScanEndLine) LogLine(ctx, 6, " ");
  units.End(true);
}
