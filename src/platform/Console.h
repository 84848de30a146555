#ifndef VARNO_PLATFORM_CONSOLE_H_
#define VARNO_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>

// Text output to the screen (standard output), and to standard error for the
// lines a cron job must mail.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::string_view text) = 0;
  // A line or a piece of one is complete: a terminal shows it now; a file or
  // a pipe may receive it with the next Drain.
  virtual void Flush() = 0;
  // Everything written so far reaches its file (at a unit's end, before a
  // fatal stop, at the run's end).
  virtual void Drain() { Flush(); }
  // False when standard output is a file or a pipe.
  virtual bool Terminal() const { return true; }
  // True when standard error is another open file than standard output.
  virtual bool ErrorSeparate() const { return false; }
  // One whole line to standard error, written at once.
  virtual void WriteError(std::string_view) {}
};

// Standard output and standard error. On a terminal each completed line is
// written at once; to a file or a pipe lines are held until Drain or until
// the buffer is full, and bells, carriage returns and backspaces are turned
// into what a reader of the file should see.
class StandardConsole : public Console {
 public:
  StandardConsole();
  ~StandardConsole() override;
  StandardConsole(const StandardConsole&) = delete;
  StandardConsole& operator=(const StandardConsole&) = delete;

  void Write(std::string_view text) override;
  void Flush() override;
  void Drain() override;
  bool Terminal() const override { return terminal_; }
  bool ErrorSeparate() const override { return errorSeparate_; }
  void WriteError(std::string_view line) override;

 private:
  static constexpr std::size_t kHeldBytes = 64 * 1024;
  bool terminal_ = true;
  bool errorSeparate_ = false;
  std::string held_;
  bool lineOpen_ = false;  // text since the last line end, perhaps already written
};

// Screen text as it should read in a file: no bells, a carriage return ends
// an unfinished line, a backspace takes back a blank. `lineOpen` carries the
// state from one call to the next.
void AppendForFile(std::string& out, std::string_view text, bool& lineOpen);

// Keeps everything written; tests read it back. By default it behaves as a
// terminal with standard error on the same terminal.
class CapturingConsole : public Console {
 public:
  void Write(std::string_view text) override {
    if (terminal) {
      text_.append(text);
    } else {
      AppendForFile(text_, text, lineOpen_);
    }
  }
  void Flush() override {}
  bool Terminal() const override { return terminal; }
  bool ErrorSeparate() const override { return errorSeparate; }
  void WriteError(std::string_view line) override { errors_.append(line); }
  const std::string& text() const { return text_; }
  const std::string& errors() const { return errors_; }
  void Clear() {
    text_.clear();
    errors_.clear();
  }

  bool terminal = true;
  bool errorSeparate = false;

 private:
  std::string text_;
  std::string errors_;
  bool lineOpen_ = false;
};

#endif  // VARNO_PLATFORM_CONSOLE_H_
