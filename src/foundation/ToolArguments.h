#ifndef VARNO_FOUNDATION_TOOLARGUMENTS_H_
#define VARNO_FOUNDATION_TOOLARGUMENTS_H_

#include <ostream>
#include <string>
#include <vector>

// The options every tool of the package answers the same way, wherever they
// stand on its command line.

// Writes `usage` for -h or --help, or `version` and a line end for
// --version, and says whether it did (the tool then ends with 0).
bool AnswerHelpOrVersion(const std::vector<std::string>& arguments, const char* usage, const char* version,
                         std::ostream& out);

#endif  // VARNO_FOUNDATION_TOOLARGUMENTS_H_
