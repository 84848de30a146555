#include "varno/RunSequence.h"

#include <cstdio>
#include <new>

#include "export/EchomailScan.h"
#include "export/NetmailScan.h"
#include "foundation/Address.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "import/CrashFile.h"
#include "import/MessageDirectoryPass.h"
#include "import/PacketDirectory.h"
#include "import/TossRouter.h"
#include "import/UnitRecovery.h"
#include "import/Unpack.h"
#include "keyedfile/KeyedFile.h"
#include "outbound/AnnounceFile.h"
#include "outbound/Attaches.h"
#include "outbound/OutboundNames.h"
#include "outbound/PacketFiles.h"
#include "outbound/SendPackets.h"
#include "packet/WorkingPacket.h"
#include "platform/SelfCheck.h"
#include "route/MessageDirectories.h"
#include "run/AreaList.h"
#include "run/ChildCommand.h"
#include "run/Log.h"
#include "run/NewMailList.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "run/RunLock.h"
#include "signatures/SignatureFiles.h"
#include "signatures/SignatureRetention.h"
#include "signatures/TrafficReport.h"
#include "varno/ConfigCheck.h"

namespace {

void TossPacketsIfRouted(RunContext& ctx, const std::string& directory, bool fromInbound) {
  if (ctx.router != nullptr) TossPacketDirectory(ctx, directory, fromInbound);
}


std::string Columns(int count, int lowest, int highest) {
  char text[40];
  std::snprintf(text, sizeof text, "%6d%10d%10d", count, lowest, highest);
  return text;
}

void ReportDirectory(RunContext& ctx, const char* label, const std::string& directory,
                     std::int16_t& high) {
  if (directory.empty()) {
    ScreenLine(ctx, std::string(label) + "      ---- Undefined ----");
    return;
  }
  RunLog log(ctx);
  MessageFileCount range = SettleMessageDirectory(RunMessageDirectory(ctx, log), directory);
  high = range.highest;
  ScreenLine(ctx, std::string(label) + Columns(range.count, range.lowest, range.highest));
}

void ReportMessageAreas(RunContext& ctx) {
  ScreenLine(ctx, "");
  ScreenLine(ctx, "Message Area Report");
  char header[60];
  std::snprintf(header, sizeof header, "%13s%6s%10s%10s", "", "Active", "Low", "High");
  ScreenLine(ctx, header);
  ReportDirectory(ctx, "  Net        ", ctx.settings.mailPath, ctx.run.netHighMsg);
  ReportDirectory(ctx, "  Dups       ", ctx.settings.dupPath, ctx.run.dupHighMsg);
  ReportDirectory(ctx, "  Bad        ", ctx.settings.badPath, ctx.run.badHighMsg);
}

void OpenSignatureFile(RunContext& ctx) {
  RunLog log(ctx);
  OpenSignatureFile(SignatureFileHandle{ctx.keyedFiles, ctx.files(), log, ctx.settings.quarnPath}, ctx.signatures.file);
  ctx.signatures.open = true;
}

// Before the signature file is opened: a second run must change nothing.
void TakeLock(RunContext& ctx) {
  const std::string& directory = ctx.settings.quarnPath;
  RunLockResult lock = TakeRunLock(ctx.files(), ctx.platform.system, directory);
  if (lock.outcome == RunLockOutcome::Busy) {
    ctx.run.lockRefused = true;
    LogLine(ctx, 1, "Another run (process " + std::to_string(lock.ownerPid) + ") holds " + lock.path +
                        " - this run ends");
    throw RunTermination{kRunLockBusyCode};
  }
  ctx.run.lockHeld = true;
  if (lock.outcome == RunLockOutcome::TakenOver) {
    LogLine(ctx, 4, "Lock " + lock.path + " of process " + std::to_string(lock.ownerPid) +
                        " taken over; that run is gone");
  }
  for (const std::string& name : lock.leftoversRemoved) LogLine(ctx, 4, "Removed " + name + " left by a run that was killed");
}

void StartUp(RunContext& ctx) {
  RunState& run = ctx.run;
  run.version = "H 1.16";
  std::string start;
  RequireIo(ctx.files().CurrentDirectory(start));
  // No 78-character cut: a Linux working directory is often longer, and a cut
  // path would put the log somewhere else.
  run.logFile = (start == "/" ? std::string() : start) + "/Varno.log";
  LogLine(ctx, 0, "Varno" + run.version + " --- begin Run");

  ScreenLine(ctx, "");
  ScreenLine(ctx, "");
  ScreenLine(ctx, "Quarn Integrated Mail Processor, Version " + run.version + " For " +
                      "Hudson Message Base");
  ScreenLine(ctx, "Tosses, forwards and scans FidoNet echomail and netmail");
  ScreenLine(ctx, "Duplicate echomail is caught by its signature database");
  ScreenLine(ctx, "Ctrl-C, SIGTERM or SIGHUP end the run cleanly");
  ScreenLine(ctx, "");
  ScreenLine(ctx, "Initializing ...");

  ReadSettings(ctx);
  LogConfigurationFaults(ctx);
  TakeLock(ctx);
  // A child of a killed run is ended before anything of its run is undone.
  EndOrphanedChild(ctx);
  RecoverUnits(ctx);
  if (!OwnExecutableReadable()) LogLine(ctx, 2, "Program file could not be read back for its self-check");
  run.messageTextAllocated = true;
  OpenSignatureFile(ctx);
  OpenMessageBase(ctx);

  std::int16_t board = ctx.settings.netMailBoard;
  if (board == -1) FatalError(ctx, 2, "NetMailBoard not defined!");
  if (board < 1 || board > kHudsonBoards) {
    FatalError(ctx, 2, "NetMailBoard " + IntToText(board) + " is not a board of the message base (1 to 200)!");
  }
  BuildPointNetMap(ctx);
  ReportMessageAreas(ctx);
}

bool PreparedPacketsWaiting(RunContext& ctx) {
  // A work packet left by a killed pass goes out with the next pass too.
  return FileExists(ctx.files(), WorkingPacketDirectory(ctx) + "?_*.*") ||
         FileExists(ctx.files(), ctx.settings.archivePath + kPacketQueueDirectory + "*") ||
         FileExists(ctx.files(), ctx.settings.archivePath + "?_*.*") ||
         FileExists(ctx.files(), WorkDirectory(ctx) + "*.PKT");
}

void PrepareMessageDirectoryRun(RunContext& ctx) {
  ctx.crash.packetName.clear();
  ctx.crash.fromInbound = 0;
}

// The screen held for a file or a pipe goes out between phases.
void PhaseDone(RunContext& ctx) {
  EndOfUnitScreen(ctx);
  CheckUserBreak(ctx);
}

// A killed run's unpacking and outbound step are finished or undone before
// any phase reads those directories, whatever the switches: none of it starts
// a child, and a bundle left unannounced must not wait for a run with new
// packets. Work packets go back to the prepared packets, for the next run
// that sends.
void RecoverInterruptedSteps(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  RecoverUnpack(ctx, s.unArcPath.empty() ? s.filesPath : s.unArcPath);
  RecoverInterruptedPass(ctx);
  AdoptLeftWorkingPackets(ctx);
}

void ProcessingPhases(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  RunState& run = ctx.run;

  RecoverInterruptedSteps(ctx);
  // Attaches and requests whose node was busy when their group was done.
  HandOutWaitingAnnouncements(ctx);

  if ((s.netPacket || s.echoPacket) && PreparedPacketsWaiting(ctx)) {
    LogLine(ctx, 6, "Sending previously created packets");
    SendPreparedPackets(ctx);
  }
  PhaseDone(ctx);
  if (run.badHighMsg > 0 && s.scanBad) {
    PrepareMessageDirectoryRun(ctx);
    TossMessageDirectory(ctx, s.badPath, "Bad Messages");
  }
  PhaseDone(ctx);
  // With netmail security on, files in the netmail directory are never tossed.
  if (run.netHighMsg > 0 && !s.netSecurity &&
      (s.netImport || s.netForward || s.echoImport || s.echoForward)) {
    PrepareMessageDirectoryRun(ctx);
    TossMessageDirectory(ctx, s.mailPath, "Net Mail");
  }
  PhaseDone(ctx);
  if (s.pktImport) {
    // Without a router nothing could be done with a packet's messages: the
    // packets, and any crash record, wait for a build that routes them.
    if (ctx.router != nullptr) ResumePacket(ctx);
    if (s.unArcPath != s.filesPath) {
      LogLine(ctx, 6, "Examining UnArc Path for remaining packets");
      TossPacketsIfRouted(ctx, s.unArcPath, true);
    }
    LogLine(ctx, 6, "Examining Net File Path for remaining packets");
    TossPacketsIfRouted(ctx, s.filesPath, true);
    if (s.expressMail) {
      LogLine(ctx, 6, "Examining Express Mail Path for remaining packets");
      TossPacketsIfRouted(ctx, s.expressPath, false);
    }
  }
  PhaseDone(ctx);
  if (s.pktUnarchive) UnpackBundles(ctx, TossPacketsIfRouted);
  PhaseDone(ctx);
  if (s.netExport) NetmailScan(ctx);
  PhaseDone(ctx);
  if (s.echoExport) EchomailScan(ctx);
  PhaseDone(ctx);
  if ((s.echoPacket || s.netPacket) && PreparedPacketsWaiting(ctx)) SendPreparedPackets(ctx);
  HandOutWaitingAnnouncements(ctx);
  PhaseDone(ctx);
  RequireIo(CloseMessageBase(ctx));
  if (s.cleanSigs) CleanSignatures(ctx);
  PhaseDone(ctx);
  if (s.trafficReport) WriteTrafficReport(ctx);
  LogLine(ctx, 6, " ");
}

// Runs one step of the exit procedure; a failure there must not keep the
// later steps (closing files, the crash record, the last log line) from
// running.
template <typename Step>
void Guarded(Step step) {
  try {
    step();
  } catch (const RunTermination&) {
  } catch (const std::exception&) {
  }
}

void ReportDosError(RunContext& ctx, int t) {
  Guarded([&] {
    LogLine(ctx, 1, "ERROR - Dos Exit Code = " + ZeroPadded(static_cast<std::int16_t>(t), 3));
    LogLine(ctx, 1, "      - " + ErrorText(t));
  });
  Guarded([&] { ErrorDump(ctx, t); });
}

std::string Count(std::int32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What this run did, before "Run complete"; every count is kept where the
// work happens.
void ReportRunTotals(RunContext& ctx) {
  const RunTotals& t = ctx.totals;
  LogLine(ctx, 5, "Run summary");
  LogLine(ctx, 5, "  Read " + Count(t.packetsRead, "packet", "packets") + ", " +
                      Count(t.bundlesRead, "bundle", "bundles") + ", " +
                      Count(t.messagesRead, "message", "messages"));
  LogLine(ctx, 5, "  Echomail " + std::to_string(t.echoImported) + " imported, " +
                      Count(t.echoDuplicates, "duplicate", "duplicates") + ", " + std::to_string(t.echoBad) +
                      " bad, " + Count(t.echoForwarded, "copy", "copies") + " forwarded");
  LogLine(ctx, 5, "  Netmail " + std::to_string(t.netImported) + " imported, " + std::to_string(t.netForwarded) +
                      " forwarded, " + std::to_string(t.netBad) + " bad");
  LogLine(ctx, 5, "  Local messages exported " + std::to_string(t.exported));
  for (const LinkTotals& link : t.links) {
    LogLine(ctx, 5, "  Made for " + AddressText(link.link) + " " + Count(link.packets, "packet", "packets") + ", " +
                        Count(link.bundles, "bundle", "bundles"));
  }
  for (const AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    if (area->imported == 0 && area->duplicates == 0 && area->forwarded == 0) continue;
    LogLine(ctx, 5, "  Area " + area->tag + " " + std::to_string(area->imported) + " imported, " +
                        Count(area->duplicates, "duplicate", "duplicates") + ", " +
                        std::to_string(area->forwarded) + " forwarded");
  }
  const std::int64_t elapsed = ctx.platform.clock.Milliseconds() - t.startMilliseconds;
  const std::int64_t messages = static_cast<std::int64_t>(t.messagesRead) + t.exported;
  char figures[80];
  if (elapsed > 0) {
    std::snprintf(figures, sizeof figures, "  Elapsed %.2f s, %.0f messages per second", elapsed / 1000.0,
                  messages * 1000.0 / static_cast<double>(elapsed));
  } else {
    std::snprintf(figures, sizeof figures, "  Elapsed %.2f s", 0.0);
  }
  LogLine(ctx, 5, figures);
}

void WriteListFileAndReleaseAreas(RunContext& ctx) {
  // A list file that can be neither opened nor created loses that tag only.
  WriteNewMailList(ctx, false);
  ctx.areas.cursor = nullptr;
  ctx.areas.index.clear();
  ctx.areas.head.reset();
}

// A full disk ends a run as the disk-space guard does, wherever it is met.
int ExitCodeOfWriteError(int code) {
  return code == static_cast<int>(DosError::DiskFull) ? kDiskSpaceFatalCode - kFatalErrorBase : kExitIoError;
}

}  // namespace

int ExitProcedure(RunContext& ctx, int t) {
  ctx.run.exiting = true;
  Guarded([&] { CloseWorkingPackets(ctx); });
  // A full disk found by a write ends the run as the disk-space guard does.
  if (t == static_cast<int>(DosError::DiskFull)) {
    Guarded([&] { LogLine(ctx, 3, "Insufficient Disk Space: a write found the disk full"); });
    t = kDiskSpaceFatalCode;
  }
  // The other run owns every file here; this one only says why it stops.
  if (ctx.run.lockRefused) {
    Guarded([&] { EndOfUnitScreen(ctx); });
    return kRunLockBusyCode;
  }
  // What the run did, ahead of why it ended; a run that stopped before it
  // took the lock did nothing to sum up.
  if (ctx.run.lockHeld) Guarded([&] { ReportRunTotals(ctx); });
  int exitCode = t;
  if (t > 0 && t < kFatalErrorBase) {
    ReportDosError(ctx, t);
    exitCode = kExitIoError;
  } else {
    if (t > kFatalErrorBase) Guarded([&] { LogLine(ctx, 1, ErrorText(t)); });
    if (t > 0 && t < kUserBreakCode) exitCode = t - kFatalErrorBase;
  }
  if (exitCode == 0) {
    if (ctx.run.mailTossed && ctx.run.echoTossed) {
      exitCode = kExitBothTossed;
    } else if (ctx.run.mailTossed) {
      exitCode = kExitNetmailTossed;
    } else if (ctx.run.echoTossed) {
      exitCode = kExitEchomailTossed;
    }
  }

  ctx.run.messageTextAllocated = false;
  Guarded([&] { AbandonUnits(ctx); });
  if (ctx.signatures.open) {
    ctx.signatures.open = false;
    int failed = 0;
    try {
      CloseKeyedFile(ctx.signatures.file);
    } catch (const RunTermination& termination) {
      failed = termination.code;
    } catch (const std::exception&) {
      failed = kInvalidPointerCode;
    }
    if (failed != 0) {
      // The last commits may be lost or wait in the journal: a run that
      // went well must not report success.
      Guarded([&] {
        LogLine(ctx, 1, "Signature file not closed: " + ctx.signatures.file.name + ", " + ErrorText(failed));
      });
      if (exitCode == 0 || (exitCode >= kExitNetmailTossed && exitCode <= kExitBothTossed)) {
        ReportDosError(ctx, failed);
        exitCode = ExitCodeOfWriteError(failed);
      }
    }
  }
  IoResult closed;
  Guarded([&] { closed = CloseMessageBase(ctx); });
  if (!closed.ok()) {
    // Losing MSGINFO.BBS is an I/O error of its own on a run that went well;
    // a run already ending on another error keeps its code.
    if (t == 0) {
      ReportDosError(ctx, closed.code());
      exitCode = ExitCodeOfWriteError(closed.code());
    } else {
      Guarded([&] { LogLine(ctx, 1, "Message base info not written back: " + closed.name + ", " + ErrorText(closed.code())); });
    }
  }
  Guarded([&] {
    std::string probe = BaseFileName(ctx, kSpaceProbeName);
    if (FileExists(ctx.files(), probe)) ctx.files().DeleteFile(probe);
  });
  Guarded([&] { SaveCrashFileAtExit(ctx, t); });
  Guarded([&] { WriteListFileAndReleaseAreas(ctx); });
  Guarded([&] {
    LogLine(ctx, 6, " ");
    LogLine(ctx, 0, "Varno" + ctx.run.version + " --- Run complete");
  });
  if (ctx.run.lockHeld) {
    ctx.run.lockHeld = false;
    ReleaseRunLock(ctx.files(), ctx.platform.system, ctx.settings.quarnPath);
  }
  Guarded([&] { EndOfUnitScreen(ctx); });
  CloseLogFile(ctx);
  return exitCode;
}

int RunVarno(RunContext& ctx) {
  // The disk-space guard frees room by sending the waiting packets.
  OutboundRoomMaker roomMaker;
  if (ctx.roomMaker == nullptr) ctx.roomMaker = &roomMaker;
  // The toss routes what the packet phase reads unless a test brought its own.
  TossRouter tossRouter;
  if (ctx.router == nullptr) ctx.router = &tossRouter;
  // Files attached to netmail and file requests go to the outbound.
  OutboundAttachedFiles attachedFiles;
  if (ctx.attachedFiles == nullptr) ctx.attachedFiles = &attachedFiles;
  ctx.totals = RunTotals{};
  ctx.totals.startMilliseconds = ctx.platform.clock.Milliseconds();
  int t = 0;
  try {
    InitKeyedFiles(ctx.keyedFiles, ctx.files());
    StartUp(ctx);
    ProcessingPhases(ctx);
  } catch (const RunTermination& termination) {
    t = termination.code;
  } catch (const std::bad_alloc&) {
    t = kHeapOverflowCode;
  } catch (const std::exception&) {
    t = kInvalidPointerCode;
  }
  int code = ExitProcedure(ctx, t);
  if (ctx.roomMaker == &roomMaker) ctx.roomMaker = nullptr;
  if (ctx.router == &tossRouter) ctx.router = nullptr;
  if (ctx.attachedFiles == &attachedFiles) ctx.attachedFiles = nullptr;
  return code;
}
