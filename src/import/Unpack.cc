#include "import/Unpack.h"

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

std::set<std::string> PacketNames(RunContext& ctx, const std::string& directory) {
  std::vector<DirEntry> found;
  std::set<std::string> names;
  if (!ListFiles(ctx.files(), directory + "*.Pkt", found)) return names;
  for (const DirEntry& e : found) names.insert(e.name);
  return names;
}

// Whether files can be made and removed in the bundle's directory.
bool DirectoryWritable(RunContext& ctx, const std::string& bundle) {
  std::size_t slash = bundle.rfind('/');
  std::string probe = (slash == std::string::npos ? std::string() : bundle.substr(0, slash + 1)) + "vnprobe.tmp";
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  IoResult r = files.CreateNewFile(probe, handle);
  if (r.error == DosError::FileExists) return files.DeleteFile(probe).ok() && DirectoryWritable(ctx, bundle);
  if (!r.ok()) return false;
  files.CloseFile(handle);
  return files.DeleteFile(probe).ok();
}

}  // namespace

UnpackOutcome UnpackOneBundle(RunContext& ctx, const std::string& bundle, const std::string& directory) {
  FileSystem& files = ctx.files();
  const std::string& commandText = ctx.settings.unArcCommand;
  ChildCommand command = SplitChildCommand(commandText);
  if (!SubstitutePlaceholder(command, 'A', AbsolutePath(ctx, bundle))) {
    LogLine(ctx, 2, "No Archive location (%A) specified in UnArchiveCommand");
    FatalError(ctx, 2, commandText);
  }
  if (!DirectoryWritable(ctx, bundle)) {
    LogLine(ctx, 1, "Bundle " + bundle + " could not be deleted after unpacking - skipped");
    return UnpackOutcome::Skipped;
  }
  std::set<std::string> before = PacketNames(ctx, directory);
  ProgramOutcome outcome = RunChild(ctx, command, AbsolutePath(ctx, directory));
  if (!outcome.started) {
    LogLine(ctx, 2, "Error encountered loading UnArchiving utility!");
    LogLine(ctx, 2, "DOS Error = " + IntToText(static_cast<std::int16_t>(outcome.startError)));
    LogLine(ctx, 2, CommandText(command));
    return UnpackOutcome::NotStarted;
  }
  if (outcome.signalled || outcome.exitCode != 0) {
    LogLine(ctx, 4, outcome.signalled ? "UnArchiving utility ended by signal " + std::to_string(outcome.signal)
                                      : "Archiving utility reports errorlevel " + std::to_string(outcome.exitCode));
    RenameBadFile(ctx, "Arc", bundle);
    for (const std::string& name : PacketNames(ctx, directory)) {
      if (before.count(name) == 0) RequireIo(files.DeleteFile(directory + name));
    }
    LogLine(ctx, 4, "All Pkts extracted from " + bundle + " have been deleted");
    return UnpackOutcome::Failed;
  }
  IoResult deleted = files.DeleteFile(bundle);
  if (!deleted.ok()) {
    LogLine(ctx, 1, "Bundle " + bundle + " could not be deleted - DOS Error = " +
                        IntToText(static_cast<std::int16_t>(deleted.code())));
  }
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
  int today = DayOfWeek(DateText(ctx.platform.clock.Now()));
  for (const Source& source : sources) {
    LogLine(ctx, 6, source.heading);
    for (int step = 1; step <= 7; ++step) {
      int day = (today + step) % 7;
      std::vector<DirEntry> bundles;
      if (!ListFiles(ctx.files(), source.directory + "*." + DayCode(day) + "?", bundles)) continue;
      for (const DirEntry& b : bundles) {
        if (!b.isRegular) continue;
        LogLine(ctx, 5, "Extracting " + source.directory + b.name);
        if (UnpackOneBundle(ctx, source.directory + b.name, unpackTo) != UnpackOutcome::Unpacked) continue;
        toss(ctx, unpackTo, source.fromInbound);
      }
    }
  }
}
