/*
 * Builds the run's settings in layers, where a later layer replaces single values but adds to
 * lists such as NODE and ROUTE. Command line and control file entries both go through
 * ParseSetting, and validation runs only on the finished result.
 */
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "run/Log.h"
#include "run/ReadSettings.h"

namespace {

constexpr std::int32_t kDefaultMaxArchiveKB = 1024;

void ReadControlFile(RunContext& ctx) {
  const std::string name = ctx.settings.controlFile;
  std::vector<std::string> lines;
  if (IoResult read = ReadTextLines(ctx.files(), name, lines); !read.ok()) FatalOpenError(ctx, name, read);
  LogLine(ctx, 5, "Reading Control File " + name);
  const std::string path = FullPath(ctx, name);
  // The lines are already in memory, so an FC entry among them changes the setting but opens no
  // second file.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    std::size_t comment = line.find(';');
    // A semicolon cuts the line wherever it stands, so no value in the file can contain one.
    if (comment != std::string::npos) line.erase(comment);
    line = TrimSpaces(line);
    if (!line.empty()) ParseSetting(ctx, line, kControlFilePrefix, path + ":" + std::to_string(i + 1));
  }
}

}  // namespace

void ReadSettings(RunContext& ctx) {
  ctx.settings = RunSettings{};
  const std::vector<std::string>& parameters = ctx.run.parameters;
  // The control file's name must be known before it is opened; only the
  // upper-case form acts this early.
  for (const std::string& parameter : parameters) {
    // If several are given, the last one names the file that is read.
    if (parameter.size() > 2 && parameter.compare(0, 2, "FC") == 0) {
      ParseSetting(ctx, parameter, kCommandLinePrefix);
    }
  }
  ReadControlFile(ctx);
  // Parameters come after the file so that the batch file overrides it.
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    ParseSetting(ctx, parameters[i], kCommandLinePrefix, "command line:" + std::to_string(i + 1));
  }
  // Done after both passes, so an explicit size of 0 gets the default as well.
  if (ctx.settings.maxPacketKB == 0) ctx.settings.maxPacketKB = kDefaultMaxPacketKB;
  if (ctx.settings.maxArchiveKB == 0) ctx.settings.maxArchiveKB = kDefaultMaxArchiveKB;
  ValidateSettings(ctx);
  ShowSettingsBanner(ctx);
}
