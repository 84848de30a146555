#ifndef VARNO_VARNO_CONFIGCHECK_H_
#define VARNO_VARNO_CONFIGCHECK_H_

#include <string>
#include <vector>

#include "run/RunContext.h"

// The check of a configuration without a run (varno --check), and the
// findings a run logs at its start.

enum class FindingKind {
  Stop,     // a run stops at start-up with exit code 2
  Fault,    // a run meets it every time and goes on
  Note,     // a form allowed on purpose
};

struct ConfigFinding {
  FindingKind kind;
  std::string where;  // "file:line", "command line:N", or a file alone
  std::string message;
  bool loggedByParser = false;  // a run already logs it while reading the settings
};

// The faults and notes of the configuration that ctx.settings was read
// from: every control-file line and parameter, the area file and the
// password file, each read again. Reads only; logs nothing. Stops found
// here are those a line can be blamed for (missing directories, a missing
// password file).
std::vector<ConfigFinding> FindConfigurationFaults(RunContext& ctx);

// Logs the faults (not the notes, not what the parser already logged) at
// level 2, as "where: message"; the run goes on.
void LogConfigurationFaults(RunContext& ctx);

// Checks the configuration a run with ctx.run.parameters would read and
// prints every finding as "file:line: kind: message", then a count; writes
// no file. Returns 0 (clean), 8 (warnings only), 2 (a run would stop at
// start-up) or 1 (the check could not read what it needs).
int CheckVarno(RunContext& ctx);

#endif  // VARNO_VARNO_CONFIGCHECK_H_
