/*
 * Lays out a node on disk, runs varno on it and reads the results back from the files the run
 * leaves. The readers go to the disk afresh on each call, so they show the state after the last
 * run. Outbound mail takes two forms, which SentPackets and SentTo both gather, while NetmailFiles
 * counts the other message files. Those files are read at fixed offsets: subject 72, destination
 * node 166, destination net 174, attribute 186.
 */
#include "support/TossNode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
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
  // Each directory is removed whole, so nothing nested survives. AREAS.BBS and directories a test
  // made itself, such as up/, stay.
  for (const char* d : {"in", "mail", "bad", "dup", "arc", "out", "quarn"}) {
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
  // A new context for each call: one run's settings and state cannot leak into the next.
  auto run = std::make_unique<RunContext>(
      Platform{fs != nullptr ? *fs : files, clock, console, userBreak, system});
  run->run.logFile = dir + "Varno.log";
  run->run.parameters = switches;
  return RunVarno(*run);
}

std::map<int, int> TossNodeFixture::BaseCounts() const {
  std::map<int, int> counts;
  std::string index = Read("bbs/MSGIDX.BBS");
  // Each record is a message number, low byte first, then a board: 05 00 02 is message 5 on board
  // 2. Number FFFF marks a deleted message, and a cut-off tail is ignored.
  for (std::size_t i = 0; i + 3 <= index.size(); i += 3) {
    int number = static_cast<std::uint8_t>(index[i]) | static_cast<std::uint8_t>(index[i + 1]) << 8;
    if (number != 0xFFFF) ++counts[static_cast<std::uint8_t>(index[i + 2])];
  }
  return counts;
}

namespace {

// Low byte first: FA 00 gives 250. The caller must make sure that at + 1 is inside bytes.
int Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// The attach message's subject names the packet it announces.
bool IsOutboundAttach(const std::string& file, const std::string& outbound) {
  // The size test must come first, as Word does not check its range. Callers also rely on it for
  // the words at 166 and 174.
  return file.size() >= 190 && (Word(file, 186) & (1 << 4)) != 0 && file.compare(72, outbound.size(), outbound) == 0;
}

}  // namespace

std::vector<std::string> TossNodeFixture::SentPackets() const {
  std::vector<std::string> sent;
  for (const std::string& name : Names("out")) {
    std::string upper = Upper(name);
    // Eight hex digits, a dot and an extension: 00FA001E.CUT becomes "250/30 crash". Flow files
    // like 00FA001E.FLO pass here and drop out by extension.
    if (upper.size() != 12 || upper[8] != '.') continue;
    std::string ext = upper.substr(9);
    if (ext != "OUT" && ext != "CUT" && ext != "HUT") continue;
    int net = std::stoi(upper.substr(0, 4), nullptr, 16);
    int node = std::stoi(upper.substr(4, 4), nullptr, 16);
    sent.push_back(std::to_string(net) + "/" + std::to_string(node) +
                   (ext == "CUT" ? " crash" : ext == "HUT" ? " hold" : ""));
  }
  for (const std::string& name : Names("mail")) {
    std::string file = Read("mail/" + name);
    if (!IsOutboundAttach(file, dir + "out/")) continue;
    int attribute = Word(file, 186);
    sent.push_back(std::to_string(Word(file, 174)) + "/" + std::to_string(Word(file, 166)) +
                   ((attribute & (1 << 9)) != 0 ? " hold" : (attribute & (1 << 1)) != 0 ? " crash" : ""));
  }
  std::sort(sent.begin(), sent.end());
  return sent;
}

std::string TossNodeFixture::SentTo(std::int16_t net, std::int16_t node) const {
  std::string bytes;
  std::string stem = Hex4(net) + Hex4(node);
  for (const std::string& name : Names("out")) {
    std::string upper = Upper(name);
    if (upper.rfind(stem + ".", 0) == 0) bytes += Read("out/" + name);
  }
  for (const std::string& name : Names("mail")) {
    std::string file = Read("mail/" + name);
    if (!IsOutboundAttach(file, dir + "out/") || Word(file, 174) != net || Word(file, 166) != node) continue;
    std::string subject = file.substr(72, 72);
    // The subject is a full path padded with NULs, but Read takes a path below dir, so the prefix
    // is cut off.
    bytes += Read(subject.substr(dir.size(), subject.find('\0') - dir.size()));
  }
  return bytes;
}

int TossNodeFixture::NetmailFiles() const {
  int count = 0;
  for (const std::string& name : Names("mail")) {
    if (!IsOutboundAttach(Read("mail/" + name), dir + "out/")) ++count;
  }
  return count;
}

std::vector<std::string> TossNodeFixture::Names(const std::string& directory) const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code a missing directory gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir + directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
