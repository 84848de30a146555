// Packets that Debian's crashwrite writes (a type 2+ header of another
// product, its own kludges) are tossed end to end by a whole run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PeerProgram.h"
#include "support/ProcessRunner.h"
#include "support/TossNode.h"

namespace {

constexpr const char* kCrashwrite = "/usr/bin/crashwrite";

class CrashwriteTossTest : public TossNodeFixture {
 protected:
  // One packet from 2:250/20 to us in in/, as crashwrite makes it.
  void Crashwrite(std::vector<std::string> arguments, const std::string& stem) {
    std::string out = MakeDir("cw");
    WriteFile("text.txt", "Written by crashwrite\n");
    arguments.insert(arguments.begin(), {"DIR", out, "FROMNAME", "Peer Sysop", "FROMADDR", "2:250/20"});
    for (const char* a : {"TEXT", "text.txt", "PKTTOADDR", "2:250/10"}) arguments.push_back(a);
    ProcessResult r = RunProgram(kCrashwrite, arguments, dir);
    ASSERT_EQ(0, r.exitCode) << r.output;
    std::vector<std::string> names = Names("cw");
    ASSERT_EQ(1u, names.size());
    std::filesystem::rename(dir + "cw/" + names[0], dir + "in/" + stem + ".PKT");
  }
};

TEST_F(CrashwriteTossTest, EchomailAndNetmailOfCrashwriteAreTossedAndForwarded) {
  if (!PeerInstalled(kCrashwrite)) GTEST_SKIP() << "crashwrite is not installed";
  Crashwrite({"TONAME", "All", "AREA", "FIDO.TEST", "SUBJECT", "From The Peer", "ORIGIN", "Peer origin"}, "00000001");
  Crashwrite({"TONAME", "jane sysop", "TOADDR", "2:250/10", "SUBJECT", "Netmail From The Peer"}, "00000002");
  EXPECT_EQ(6, Toss({"PI", "EI", "NI", "EF", "NF", "EP", "NP", "ES", "PS"}));
  EXPECT_EQ((std::map<int, int>{{1, 1}, {2, 1}}), BaseCounts());
  EXPECT_EQ(0, Count("in"));
  EXPECT_EQ(0, Count("bad"));
  // The echomail went on to the area's other links with our SEEN-BY and PATH.
  std::string toLink = SentTo(250, 21);
  EXPECT_NE(std::string::npos, toLink.find("AREA:FIDO.TEST\r")) << toLink;
  EXPECT_NE(std::string::npos, toLink.find("Written by crashwrite"));
  EXPECT_NE(std::string::npos, toLink.find("SEEN-BY: 250/10 20 21 30\r"));
  EXPECT_NE(std::string::npos, toLink.find("\x01PATH: 250/10\r"));
  EXPECT_NE(std::string::npos, SentTo(250, 30).find("From The Peer"));
  std::string headers = ReadFile("bbs/MSGHDR.BBS");
  EXPECT_NE(std::string::npos, headers.find("Netmail From The Peer"));
  EXPECT_NE(std::string::npos, headers.find("From The Peer"));
}

}  // namespace
