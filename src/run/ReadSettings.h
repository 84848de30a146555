#ifndef VARNO_RUN_READSETTINGS_H_
#define VARNO_RUN_READSETTINGS_H_

#include <string>

#include "run/RunContext.h"

// Reading a run's settings from the command line and the control file, with
// their validation and the banner that shows them.

// The two complaint prefixes of ParseSetting.
inline constexpr const char* kControlFilePrefix = "Unknown Control File Entry: ";
inline constexpr const char* kCommandLinePrefix = "Unknown Command Line Parameter: ";

// Fills ctx.settings: defaults, the "FC" parameters of the command line, the
// control file, every command-line parameter again (so they override the
// file), defaults for zero sizes, validation and the banner on the screen.
// Command-line parameters come from ctx.run.parameters. Every fault ends the
// run through FatalError at level 2.
void ReadSettings(RunContext& ctx);

// Applies one control-file line or command-line parameter. An entry that is
// no setting is logged at level 2 as prefix + entry, followed by a line with
// `where` (file:line, "command line:N" or nothing) and the nearest keyword,
// and otherwise ignored.
void ParseSetting(RunContext& ctx, const std::string& entry, const std::string& prefix,
                  const std::string& where = "");

// Checks the settings in their fixed order and shows the primary address;
// the first fault is fatal at level 2.
void ValidateSettings(RunContext& ctx);

// Fatal at level 2 with `message` if `directory` is empty, with "Directory
// <directory> not found!" if it does not exist. Anything else passes.
void CheckDirectory(RunContext& ctx, const std::string& directory, const std::string& message);

// Shows the switches in force on the screen; fatal at level 2 if a password
// file is named but missing.
void ShowSettingsBanner(RunContext& ctx);

#endif  // VARNO_RUN_READSETTINGS_H_
