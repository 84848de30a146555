#include "foundation/ToolArguments.h"

bool AnswerHelpOrVersion(const std::vector<std::string>& arguments, const char* usage, const char* version,
                         std::ostream& out) {
  for (const std::string& a : arguments) {
    if (a == "-h" || a == "--help") {
      out << usage;
      return true;
    }
    if (a == "--version") {
      out << version << "\n";
      return true;
    }
  }
  return false;
}
