#include "support/TossNode.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "hudson/BaseFiles.h"
#include "run/PointNetMap.h"
#include "run/Settings.h"
#include "support/SampleNode.h"
#include "varno/RunSequence.h"

TossNodeFixture::TossNodeFixture() {
  WriteSampleNode(dir, "ARCHIVEPATH " + dir + "arc\r\nDUPPATH " + dir + "dup\r\n");
  MakeDir("arc");
  MakeDir("dup");
  WriteFile("AREAS.BBS",
            "Origin line of the sample node\r\n"
            "2 FIDO.TEST 2:250/20 21 C30\r\n"
            "3 LOCAL.CHAT\r\n"
            "0 PASS.THRU 2:250/20 *21\r\n");
}

void TossNodeFixture::ResetNode() {
  for (const char* d : {"in", "mail", "bad", "dup", "arc", "quarn"}) {
    std::filesystem::remove_all(dir + d);
    MakeDir(d);
  }
  std::filesystem::remove(dir + "Varno.log");
  WriteEmptyBase(dir + "bbs/");
}

void TossNodeFixture::StartUpIn(RunContext& run, const std::vector<std::string>& switches) {
  run.run.parameters = switches;
  run.run.logFile = dir + "Varno.log";
  ReadSettings(run);
  OpenMessageBase(run);
  BuildPointNetMap(run);
}

int TossNodeFixture::Toss(const std::vector<std::string>& switches, FileSystem* fs) {
  auto run = std::make_unique<RunContext>(
      Platform{fs != nullptr ? *fs : files, clock, console, userBreak, system});
  run->run.logFile = dir + "Varno.log";
  run->run.parameters = switches;
  return RunVarno(*run);
}

std::map<int, int> TossNodeFixture::BaseCounts() const {
  std::map<int, int> counts;
  std::string index = Read("bbs/MSGIDX.BBS");
  for (std::size_t i = 0; i + 3 <= index.size(); i += 3) {
    int number = static_cast<std::uint8_t>(index[i]) | static_cast<std::uint8_t>(index[i + 1]) << 8;
    if (number != 0xFFFF) ++counts[static_cast<std::uint8_t>(index[i + 2])];
  }
  return counts;
}

std::vector<std::string> TossNodeFixture::Names(const std::string& directory) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir + directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
