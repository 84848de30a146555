/*
 * Runs the echomail or the netmail scan, chosen by the test parameter, over small bases paired
 * with good and bad index files. Each case builds a base from a list of kinds, writes the index,
 * scans, stops the run and then inspects screen text, packet and leftover files. Subjects S0, S1
 * and so on carry the record number through to the packet, so the copies of each record can be
 * counted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "export/EchomailScan.h"
#include "export/NetmailScan.h"
#include "export/ScanFixture.h"

namespace {

enum class Kind { Waiting, Exported, Deleted };

// Both scans over a real base: which index cases fall back to the full
// scan, and every waiting message leaves exactly once.
class ScanIndexTest : public ScanFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool echomail() const { return GetParam(); }

  LocalMessage Message(std::size_t n, Kind kind) const {
    std::string subject = "S" + std::to_string(n);
    // Both kinds of message end up in the packet for 2:250/20, so one PacketFor call serves either
    // scan.
    LocalMessage m = echomail() ? LocalEcho(2, subject, "Text.\r * Origin: here (2:250/10)\r")
                                : LocalNet(1, 2, 250, 20, "Joe", 0);
    m.subject = subject;
    // Exported replaces the whole attribute byte, which drops any waiting flag the builder set;
    // Deleted only adds its bit to the flags already there.
    if (kind == Kind::Exported) m.msgAttr = 1u << kMsgAttrLocal;
    if (kind == Kind::Deleted) m.msgAttr |= 1u << kMsgAttrDeleted;
    return m;
  }
};

TEST_P(ScanIndexTest, IndexCasesFallBackToTheFullScanAndExportEachMessageOnce) {
  const Kind W = Kind::Waiting, E = Kind::Exported, D = Kind::Deleted;
  // Entries are record numbers counted from 0. In "entry past the end" the base has records 0 to
  // 3, so 4 is bad; record 1 is listed before it and must still leave once, while 0 and 3 can only
  // be found by the full scan.
  const struct {
    const char* label;
    bool withIndex;
    std::vector<int> entries;
    std::vector<Kind> base;
    bool fullScan;
  } kCases[] = {
      {"valid list", true, {1, 3}, {E, W, D, W}, false},
      {"empty file", true, {}, {E, D}, false},
      {"entry past the end", true, {1, 4}, {W, W, D, W}, true},
      {"negative entry", true, {-1, 1}, {W, W}, true},
      {"entry listed twice", true, {1, 1, 2}, {E, W, W}, true},
      {"deleted message", true, {0, 1}, {W, D, W}, true},
      {"already exported", true, {1, 0}, {W, E, W}, true},
      {"no index", false, {}, {W, D, W}, true},
  };
  const std::string index = echomail() ? "bbs/ECHOMAIL.BBS" : "bbs/NETMAIL.BBS";
  const std::string fullScanLine = echomail() ? "Scanning Hudson Message Base for Outgoing EchoMail ...\n"
                                              : "Scanning Hudson Message Base for Outgoing Net Mail ...\n";
  for (const auto& c : kCases) {
    std::vector<LocalMessage> messages;
    for (std::size_t n = 0; n < c.base.size(); ++n) messages.push_back(Message(n, c.base[n]));
    // The cases share one directory, so old packets would be counted again and old signatures
    // would carry over into the next case.
    std::filesystem::remove_all(dir + "out");
    std::filesystem::create_directories(dir + "out");
    std::filesystem::remove(dir + "quarn/VN_Dups.Sig");
    StartNode(messages);
    if (c.withIndex) WriteFile(index, IndexFile(c.entries));
    // Keeps only this scan's output, since the full-scan line is searched for in the screen text.
    console.Clear();
    RunContext& r = run();
    r.settings.echoPacket = r.settings.netPacket = true;
    if (echomail()) {
      EchomailScan(r);
    } else {
      NetmailScan(r);
    }
    StopNode();

    EXPECT_EQ(c.fullScan, Screen().find(fullScanLine) != std::string::npos) << c.label;
    std::map<std::string, int> sent;
    for (const PackedCopy& copy : PacketFor(2, 250, 20)) ++sent[copy.subject];
    for (std::size_t n = 0; n < c.base.size(); ++n) {
      // A subject that was never sent reads as 0 from the map, which is what exported and deleted
      // records need.
      EXPECT_EQ(c.base[n] == W ? 1 : 0, sent["S" + std::to_string(n)]) << c.label << ", record " << n;
    }
    EXPECT_FALSE(FileThere(index)) << c.label;
    // Names belonging to both scans are checked in either mode, so a leftover under the other
    // scan's name fails too.
    EXPECT_FALSE(FileThere("bbs/VN_ECHO.IDX") || FileThere("bbs/VN_NET.IDX")) << c.label;
    EXPECT_FALSE(FileThere("quarn/VN_ECHO.FUL") || FileThere("quarn/VN_NET.FUL")) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(BothScans, ScanIndexTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Echomail" : "Netmail"; });

}  // namespace
