#ifndef VARNO_PLATFORM_CONSOLE_H_
#define VARNO_PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

// Text output to the screen (standard output).
class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void Flush() = 0;
};

class StandardConsole : public Console {
 public:
  void Write(std::string_view text) override;
  void Flush() override;
};

// Keeps everything written; tests read it back.
class CapturingConsole : public Console {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void Flush() override {}
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

#endif  // VARNO_PLATFORM_CONSOLE_H_
