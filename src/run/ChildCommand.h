#ifndef VARNO_RUN_CHILDCOMMAND_H_
#define VARNO_RUN_CHILDCOMMAND_H_

#include <string>
#include <vector>

#include "run/RunContext.h"

// The archiver and unarchiver command lines of the control file, made into
// an argument list for the child-program runner. The command is split into
// words at blanks before anything is put in, so a path with blanks or shell
// characters stays one argument that nothing interprets. Every word keeps its
// case.
struct ChildCommand {
  std::string program;  // first word; empty when the command is blank
  std::vector<std::string> arguments;
};

ChildCommand SplitChildCommand(const std::string& command);

// Puts `value` in place of the first "%X" (X = `letter`, either case) found in
// the arguments, inside its word. False if no argument holds one.
bool SubstitutePlaceholder(ChildCommand& command, char letter, const std::string& value);

// `path` as an absolute path (the current directory in front of a relative
// one), for arguments of a child that may run elsewhere.
std::string AbsolutePath(RunContext& ctx, const std::string& path);

// The command as one text for log lines.
std::string CommandText(const ChildCommand& command);

// Runs the command in `directory` (empty: ours) under the run's limits: the
// child is killed after CHILDLIMIT minutes, and a user break stops it (its
// process group gets SIGTERM, then SIGKILL); either way the call is a failure
// for the caller, and the break is acted on at the caller's next safe point.
// While it runs, "Varno.CHD" in QuarnPath names its process group and this
// boot, so that a run coming after a kill can end an orphan first. The last
// line of its output goes to the log at level 4 when it fails.
ProgramOutcome RunChild(RunContext& ctx, const ChildCommand& command, const std::string& directory);

// The last non-empty line of a child's output, for log lines.
std::string LastOutputLine(const ProgramOutcome& outcome);

// At start-up, under the run lock: ends the process group a killed run's
// child left running in this boot ("Varno.CHD"), waits until it is gone and
// removes the record. A group it cannot end stops the run at level 2.
void EndOrphanedChild(RunContext& ctx);

#endif  // VARNO_RUN_CHILDCOMMAND_H_
