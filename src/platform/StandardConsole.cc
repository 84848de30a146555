#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/Console.h"

namespace {

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a screen that cannot be written loses its text
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool SameOpenFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Bell, backspace, line feed and carriage return: one bit each of a word.
bool IsScreenControl(char c) {
  constexpr std::uint32_t kControls = 1u << '\a' | 1u << '\b' | 1u << '\n' | 1u << '\r';
  const auto u = static_cast<unsigned char>(c);
  return u < 32 && ((kControls >> u) & 1) != 0;
}

}  // namespace

void AppendForFile(std::string& out, std::string_view text, bool& lineOpen) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Plain text goes in runs: nearly every line holds none of the four.
    const char* run = p;
    while (run < end && !IsScreenControl(*run)) ++run;
    if (run != p) {
      out.append(p, run);
      lineOpen = true;
      p = run;
      continue;
    }
    switch (*p++) {
      case '\a':
        break;
      case '\r':
        if (lineOpen) out.push_back('\n');
        lineOpen = false;
        break;
      case '\b':
        // Blanks written to be overwritten by what follows.
        if (lineOpen && !out.empty() && out.back() == ' ') out.pop_back();
        break;
      default:  // '\n'
        out.push_back('\n');
        lineOpen = false;
    }
  }
}

StandardConsole::StandardConsole() {
  terminal_ = ::isatty(STDOUT_FILENO) == 1;
  errorSeparate_ = !SameOpenFile(STDOUT_FILENO, STDERR_FILENO);
  if (!terminal_) held_.reserve(kHeldBytes);
}

StandardConsole::~StandardConsole() { Drain(); }

void StandardConsole::Write(std::string_view text) {
  if (terminal_) {
    held_.append(text);
  } else {
    AppendForFile(held_, text, lineOpen_);
  }
}

void StandardConsole::Flush() {
  if (terminal_ || held_.size() >= kHeldBytes) Drain();
}

void StandardConsole::Drain() {
  if (held_.empty()) return;
  WriteAll(STDOUT_FILENO, held_.data(), held_.size());
  held_.clear();
}

void StandardConsole::WriteError(std::string_view line) { WriteAll(STDERR_FILENO, line.data(), line.size()); }
