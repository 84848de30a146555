#ifndef VARNO_BENCH_BENCHSUPPORT_H_
#define VARNO_BENCH_BENCHSUPPORT_H_

#include <sys/resource.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "platform/Console.h"

// Screen output thrown away: a benchmark measures the run, not a test
// double keeping its text.
class DiscardingConsole : public Console {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
};

// Peak resident memory of this process so far.
inline double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Appends lines of random words ending in CR until `body` reaches `size` bytes.
inline void AppendFillerLines(std::mt19937& random, std::string& body, std::size_t size) {
  static const char kWords[][8] = {"the ", "mail ", "moves ", "node ", "echo ", "point ", "net ", "fido "};
  std::string line;
  while (body.size() < size) {
    line += kWords[random() % 8];
    if (line.size() > 70) {
      body += line + "\r";
      line.clear();
    }
  }
}

#endif  // VARNO_BENCH_BENCHSUPPORT_H_
