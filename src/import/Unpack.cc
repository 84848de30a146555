/*
 * Runs an external unarchiver on each mail bundle and gives the unpacked packets to a toss
 * callback, one bundle at a time. The unarchiver's output goes to a private directory below the
 * target; only when it holds nothing but packets, all forced to disk, is a done record written
 * there. That record is the turning point: without it leftovers are thrown away and the bundle is
 * kept, with it the packets are moved out and the bundle deleted. FinishUnpack does this second
 * half both in a normal run and for RecoverUnpack, which has to come before a new private
 * directory is made.
 */
#include "import/Unpack.h"

#include <span>
#include <vector>

#include "foundation/Dates.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "packet/BadFiles.h"
#include "run/ChildCommand.h"
#include "run/Log.h"

namespace {

// Lies below the target directory, so packets are moved out by renaming them, not by copying.
constexpr const char* kPrivateDirectory = "VN_Unpack/";
// Kept beside the packets; its name does not match "*.pkt", so FinishUnpack never moves it out
// with them.
constexpr const char* kDoneRecord = "VN_Unpack.Ok";

// Whether files can be made and removed in the bundle's directory.
bool DirectoryWritable(RunContext& ctx, const std::string& bundle) {
  std::size_t slash = bundle.rfind('/');
  std::string probe = (slash == std::string::npos ? std::string() : bundle.substr(0, slash + 1)) + "vnprobe.tmp";
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  IoResult r = files.CreateNewFile(probe, handle);
  // A probe left by an earlier run proves nothing about now: it is deleted and the test made
  // again.
  if (r.error == DosError::FileExists) return files.DeleteFile(probe).ok() && DirectoryWritable(ctx, bundle);
  if (!r.ok()) return false;
  files.CloseFile(handle);
  return files.DeleteFile(probe).ok();
}

// Removes everything below `directory` (ending in "/"), then the directory.
// Links are removed themselves, never followed.
void RemoveTree(FileSystem& files, const std::string& directory) {
  std::vector<DirEntry> found;
  if (!ListFiles(files, directory + "*", found)) return;
  for (const DirEntry& e : found) {
    if (e.isDirectory && !e.isRegular) {
      // Deleting comes first because a link to a directory goes this way; AccessDenied is taken as
      // the sign of a real directory, which is then emptied and removed.
      IoResult removed = files.DeleteFile(directory + e.name);
      if (removed.error == DosError::AccessDenied) {
        RemoveTree(files, directory + e.name + "/");
      } else {
        RequireIo(removed);
      }
    } else {
      RequireIo(files.DeleteFile(directory + e.name));
    }
  }
  RequireIo(files.RemoveDirectory(StripTrailingSlash(directory)));
}

// The bundle as the done record names it: its path, size and time.
std::string BundleIdentity(const std::string& bundle, const DirEntry& entry) {
  // Path "in/a.mo1", size 1200 and time 5000 give "in/a.mo1", a line break, "1200 5000" and a line
  // break. FinishUnpack takes the path back from the first line and compares the whole text.
  return bundle + "\n" + std::to_string(entry.size) + " " + std::to_string(static_cast<long long>(entry.modified)) + "\n";
}


// Returns the record's text, at most 4096 bytes, or an empty string when it cannot be opened;
// FinishUnpack then deletes no bundle.
std::string ReadDone(FileSystem& files, const std::string& path) {
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return "";
  std::vector<std::uint8_t> bytes(4096);
  std::size_t got = ReadFully(files, handle, bytes);
  files.CloseFile(handle);
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
}

// A name in `directory` that no file has, keeping `name` when it is free.
std::string FreeName(FileSystem& files, const std::string& directory, const std::string& name) {
  if (!FileExists(files, directory + name)) return name;
  std::string stem = name.substr(0, name.rfind('.'));
  for (int n = 1;; ++n) {
    // The stem is cut to 8 characters before the number: "0A1B2C3D4E.pkt", when taken, becomes
    // "0A1B2C3D_1.pkt", then "0A1B2C3D_2.pkt".
    std::string candidate = stem.substr(0, 8) + "_" + std::to_string(n) + ".pkt";
    if (!FileExists(files, directory + candidate)) return candidate;
  }
}

// The second half of a good unpack, also run by the recovery: the packets
// go into `directory`, then the bundle goes if it is still the one recorded.
void FinishUnpack(RunContext& ctx, const std::string& directory) {
  FileSystem& files = ctx.files();
  const std::string privateDirectory = directory + kPrivateDirectory;
  std::string record = ReadDone(files, privateDirectory + kDoneRecord);
  std::string bundle = record.substr(0, record.find('\n'));
  std::vector<DirEntry> packets;
  // After an interruption this lists just the packets not yet moved, so the step can be repeated.
  ListFiles(files, privateDirectory + "*.pkt", packets);
  for (const DirEntry& p : packets) {
    for (;;) {
      IoResult moved = files.RenameFile(privateDirectory + p.name, directory + FreeName(files, directory, p.name));
      if (moved.error == DosError::FileExists) continue;  // taken meanwhile
      RequireIo(moved);
      break;
    }
  }
  // The packets' new names must be on disk before the bundle goes, or a power loss could take
  // both.
  RequireIo(files.ForceWrittenFiles());
  DirEntry entry;
  // A bundle that has since been replaced under the same name differs in size or time and is kept.
  if (!bundle.empty() && FindRegularFile(files, bundle, entry) && BundleIdentity(bundle, entry) == record) {
    IoResult deleted = files.DeleteFile(bundle);
    if (!deleted.ok() && deleted.error != DosError::FileNotFound) {
      // Its packets are out already: the done record stays, so that no run
      // unpacks the bundle again before it is gone.
      LogLine(ctx, 1, "Bundle " + bundle + " could not be deleted - DOS Error = " +
                          IntToText(static_cast<std::int16_t>(deleted.code())));
      RequireIo(deleted);
    }
  }
  // The deletion is forced before the done record goes; otherwise the bundle could come back after
  // a power loss with nothing to show that it was unpacked.
  RequireIo(files.ForceWrittenFiles());
  RemoveTree(files, privateDirectory);
}

// What the unarchiver left that is no packet, empty when it left only packets.
std::string Stranger(const std::vector<DirEntry>& found) {
  // A subdirectory counts as a stranger too, whatever its name.
  for (const DirEntry& e : found) {
    if (!e.isRegular || !MatchesDosPattern(e.name, "*.PKT")) return e.name;
  }
  return "";
}

// Logs the reason, with the unarchiver's last output line if it left one, and renames the bundle
// to a bad "Arc" file.
void SetAsideWhole(RunContext& ctx, const std::string& bundle, const std::string& why, const ProgramOutcome& outcome) {
  LogLine(ctx, 2, "Bundle " + bundle + " " + why + " - set aside" +
                      (LastOutputLine(outcome).empty() ? "" : " (unarchiver: " + LastOutputLine(outcome) + ")"));
  RenameBadFile(ctx, "Arc", bundle);
}

}  // namespace

void RecoverUnpack(RunContext& ctx, const std::string& directory) {
  FileSystem& files = ctx.files();
  const std::string privateDirectory = directory + kPrivateDirectory;
  std::vector<DirEntry> found;
  // Without its trailing slash the path lists the private directory itself, not its contents; no
  // entry means there is nothing to recover.
  if (!ListFiles(files, StripTrailingSlash(privateDirectory), found) || found.empty()) return;
  if (FileExists(files, privateDirectory + kDoneRecord)) {
    LogLine(ctx, 5, "Finishing the unpacking of an interrupted run");
    FinishUnpack(ctx, directory);
  } else {
    // No done record: the output may be incomplete, and the bundle has not been deleted on its
    // account, so it can be unpacked afresh.
    RemoveTree(files, privateDirectory);
  }
}

UnpackOutcome UnpackOneBundle(RunContext& ctx, const std::string& bundle, const std::string& directory) {
  FileSystem& files = ctx.files();
  const std::string& commandText = ctx.settings.unArcCommand;
  ChildCommand command = SplitChildCommand(commandText);
  // Without a place for the bundle's path the command cannot work for any bundle, so the run ends
  // instead of skipping this one.
  if (!SubstitutePlaceholder(command, 'A', AbsolutePath(ctx, bundle))) {
    LogLine(ctx, 2, "No Archive location (%A) specified in UnArchiveCommand");
    FatalError(ctx, 2, commandText);
  }
  // Tested before unpacking, since a bundle that cannot be removed would have its packets tossed
  // while it still lies there.
  if (!DirectoryWritable(ctx, bundle)) {
    LogLine(ctx, 1, "Bundle " + bundle + " could not be deleted after unpacking - skipped");
    return UnpackOutcome::Skipped;
  }
  RecoverUnpack(ctx, directory);
  DirEntry before;
  // The recovery may have finished this very bundle: its packets wait now.
  if (!FindRegularFile(files, bundle, before)) return UnpackOutcome::Unpacked;
  const std::string privateDirectory = directory + kPrivateDirectory;
  RequireIo(files.MakeDirectory(StripTrailingSlash(privateDirectory)));
  ProgramOutcome outcome = RunChild(ctx, command, AbsolutePath(ctx, privateDirectory));
  if (!outcome.started) {
    RemoveTree(files, privateDirectory);
    LogLine(ctx, 2, "Error encountered loading UnArchiving utility!");
    LogLine(ctx, 2, "DOS Error = " + IntToText(static_cast<std::int16_t>(outcome.startError)));
    LogLine(ctx, 2, CommandText(command));
    return UnpackOutcome::NotStarted;
  }
  // Has to be tested before the failure branch below, which would rename the bundle as bad
  // although only the run was broken off.
  if (outcome.interrupted) {
    // The bundle stays as it was for the next run.
    RemoveTree(files, privateDirectory);
    return UnpackOutcome::Failed;
  }
  if (outcome.signalled || outcome.exitCode != 0 || outcome.timedOut) {
    if (!outcome.timedOut) {
      LogLine(ctx, 4, outcome.signalled ? "UnArchiving utility ended by signal " + std::to_string(outcome.signal)
                                        : "Archiving utility reports errorlevel " + std::to_string(outcome.exitCode));
    }
    RenameBadFile(ctx, "Arc", bundle);
    RemoveTree(files, privateDirectory);
    LogLine(ctx, 4, "All Pkts extracted from " + bundle + " have been deleted");
    return UnpackOutcome::Failed;
  }
  std::vector<DirEntry> found;
  ListFiles(files, privateDirectory + "*", found);
  std::string stranger = Stranger(found);
  // An empty result is refused as well, even though the unarchiver reported success.
  if (!stranger.empty() || found.empty()) {
    SetAsideWhole(ctx, bundle, found.empty() ? "holds no packet" : "holds " + stranger + ", which is no packet", outcome);
    RemoveTree(files, privateDirectory);
    return UnpackOutcome::Failed;
  }
  // What the unarchiver wrote reaches the disk before the bundle may go.
  for (const DirEntry& p : found) {
    FileHandle handle = kNoFile;
    RequireIo(files.OpenFile(privateDirectory + p.name, OpenMode::Read, handle));
    IoResult forced = files.CommitFile(handle);
    files.CloseFile(handle);
    RequireIo(forced);
  }
  DirEntry entry;
  // The bundle vanished while it was being unpacked: there is no identity to record, so the output
  // is dropped.
  if (!FindRegularFile(files, bundle, entry)) {
    RemoveTree(files, privateDirectory);
    return UnpackOutcome::Failed;
  }
  // From here on an interrupted run is finished by RecoverUnpack; up to here it is undone.
  WriteRecordFile(files, privateDirectory + kDoneRecord, BundleIdentity(bundle, entry));
  FinishUnpack(ctx, directory);
  return UnpackOutcome::Unpacked;
}

void UnpackBundles(RunContext& ctx, const TossDirectory& toss) {
  const RunSettings& s = ctx.settings;
  std::string unpackTo = s.unArcPath.empty() ? s.filesPath : s.unArcPath;
  struct Source {
    std::string directory;
    bool fromInbound;
    const char* heading;
  };
  std::vector<Source> sources = {{s.filesPath, true, "Examining Net File Path for archived mail packets"}};
  if (s.expressMail) {
    sources.push_back({s.expressPath, false, "Examining Express Mail Path for archived mail packets"});
  }
  // Done even when no bundle is waiting, so that what an interrupted run left is settled in any
  // case.
  RecoverUnpack(ctx, unpackTo);
  int today = DayOfWeek(DateText(ctx.platform.clock.Now()));
  for (const Source& source : sources) {
    LogLine(ctx, 6, source.heading);
    for (int step = 1; step <= 7; ++step) {
      // Starts with tomorrow's weekday and ends with today's, so bundles named for the days
      // longest past come first: with today 3 the order is 4, 5, 6, 0, 1, 2, 3.
      int day = (today + step) % 7;
      std::vector<DirEntry> bundles;
      if (!ListFiles(ctx.files(), source.directory + "*." + DayCode(day) + "?", bundles)) continue;
      for (const DirEntry& b : bundles) {
        CheckUserBreak(ctx);
        if (!b.isRegular) continue;
        LogLine(ctx, 5, "Extracting " + source.directory + b.name);
        // Whatever the other outcome, the bundle is passed over and the next one tried.
        if (UnpackOneBundle(ctx, source.directory + b.name, unpackTo) != UnpackOutcome::Unpacked) continue;
        ++ctx.totals.bundlesRead;
        // Tossed before the next bundle is opened. The packets now lie in the shared target
        // directory, so the flag has to carry which source they came from.
        toss(ctx, unpackTo, source.fromInbound);
      }
    }
  }
}
