/*
 * Turns a configured command line into a program and separate arguments, fills in values and
 * formats the result for the log. Splitting has to come before substitution, so that a value with
 * blanks stays inside one argument.
 */
#include "run/ChildCommand.h"

ChildCommand SplitChildCommand(const std::string& command) {
  ChildCommand result;
  std::vector<std::string> words;
  std::string word;
  for (char c : command + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {  // the stored trailing blank makes no empty word
      words.push_back(word);
      word.clear();
    }
  }
  if (words.empty()) return result;
  result.program = words.front();
  result.arguments.assign(words.begin() + 1, words.end());
  return result;
}

// Scans only the arguments, not the program, and returns after one replacement; a second "%A"
// needs another call. With letter 'A' and value "x.zip", "-o%a" becomes "-ox.zip". A "%" at the
// end of a word never matches.
bool SubstitutePlaceholder(ChildCommand& command, char letter, const std::string& value) {
  // Control files were upper-cased once, so "%a" has always worked.
  const char upper = static_cast<char>(letter & ~0x20);
  for (std::string& word : command.arguments) {
    for (std::size_t i = 0; i + 1 < word.size(); ++i) {
      if (word[i] == '%' && static_cast<char>(word[i + 1] & ~0x20) == upper) {
        word.replace(i, 2, value);
        return true;
      }
    }
  }
  return false;
}

std::string AbsolutePath(RunContext& ctx, const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string current;
  // If the current directory cannot be read, the path goes back unchanged and still relative.
  if (!ctx.files().CurrentDirectory(current).ok()) return path;
  if (current.empty() || current.back() != '/') current += '/';
  return current + path;
}

std::string CommandText(const ChildCommand& command) {
  std::string text = command.program;
  for (const std::string& a : command.arguments) text += " " + a;
  return text;
}
