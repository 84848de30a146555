/*
 * Sets up a run context over a real temporary directory with a fixed clock, and turns the log file
 * into lines that tests can compare. The constructor moves the process into the directory and the
 * destructor moves it back.
 */
#include "support/RunFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

ClockReading TestTime() {
  ClockReading reading;
  reading.year = 2007;
  reading.month = 3;
  reading.day = 5;
  reading.dayOfWeek = 1;
  reading.hour = 14;
  reading.minute = 2;
  reading.second = 33;
  return reading;
}

}  // namespace

RunFixture::RunFixture()
    : clock(TestTime()),
      ctx(Platform{files, clock, console, userBreak, RealSystem(), programs}) {
  // Saved before the change, so that the destructor can return there.
  files.CurrentDirectory(startDirectory_);
  EXPECT_TRUE(files.ChangeDirectory(dir).ok()) << dir;
  ctx.run.logFile = dir + "Varno.log";
}

RunFixture::~RunFixture() {
  // Runs before the base class destructor, so the directory is no longer the current one when it
  // is removed.
  files.ChangeDirectory(startDirectory_);
}

std::string RunFixture::MakeDir(const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(Path(name), error);
  EXPECT_FALSE(error) << "cannot create " << Path(name);
  return Path(name) + "/";
}

std::vector<std::string> RunFixture::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile("Varno.log"));
  for (std::string line; std::getline(in, line);) {
    // getline strips only the line feed, so the carriage return of a CRLF ending goes here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> RunFixture::LogEntries() const {
  static const std::string kTag = " VN-H ";
  std::vector<std::string> entries;
  for (const std::string& line : LogLines()) {
    // A line "* 14:02 VN-H Done" becomes "* Done". A line without the tag is kept whole after its
    // level character, and an empty line gives "? ".
    std::size_t tag = line.find(kTag);
    std::string text = tag == std::string::npos ? line : line.substr(tag + kTag.size());
    entries.push_back(std::string(1, line.empty() ? '?' : line[0]) + " " + text);
  }
  return entries;
}
