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

#endif  // VARNO_RUN_CHILDCOMMAND_H_
