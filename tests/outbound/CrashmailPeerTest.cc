/*
 * Checks our outbound against a second implementation: three passes produce files in out/, the
 * test moves them to cm/in under names crashmail accepts, and Toss runs crashmail on them. Stored
 * then reads back the message texts, which must match those prepared. Every move has to happen
 * before Toss, because crashmail sees just what lies in its inbound at that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"
#include "support/ProcessRunner.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* kCrashmail = "/usr/bin/crashmail";

// Debian's crashmail as the node 2:250/20 tosses what our outbound passes
// left for it: a finished packet with merged messages and a zip bundle,
// which it unpacks itself.
class CrashmailPeerTest : public OutboundFixture {
 protected:
  bool PeerReady() {
    if (std::filesystem::exists(kCrashmail) && std::filesystem::exists("/usr/bin/unzip")) return true;
    // Where VARNO_REQUIRE_PEERS is set, a missing program fails the test instead of merely
    // skipping it.
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "crashmail or unzip is not installed";
    return false;
  }

  // Tosses the files in cm/in and returns crashmail's exit code.
  int Toss() {
    for (const char* d : {"cm/in", "cm/out", "cm/tmp", "cm/msg/NETMAIL", "cm/msg/BAD"}) MakeDir(d);
    std::string root = Path("cm/");
    // `root` ends in a slash, so names are appended directly. The prefs use the real unzip, and
    // "PK" is how zip files begin.
    WriteFile("cm/prefs",
              "SYSOP \"x\"\nLOGFILE \"" + root + "log\"\nLOGLEVEL 6\nDUPEFILE \"" + root +
                  "dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + root + "in\"\nOUTBOUND \"" + root +
                  "out\"\nTEMPDIR \"" + root + "tmp\"\nCREATEPKTDIR \"" + root + "tmp\"\nPACKETDIR \"" + root +
                  "out\"\nSTATSFILE \"" + root + "stats\"\n"
                  "PACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"\n"
                  "AKA 2:250/20.0\nDOMAIN \"FidoNet\"\nNODE 2:250/10.0 \"ZIP\" \"\"\n"
                  "NETMAIL \"NETMAIL\" 2:250/20.0 MSG \"" + root + "msg/NETMAIL\"\n"
                  "AREA \"BAD\" 2:250/20.0 MSG \"" + root + "msg/BAD\"\n");
    return RunProgram(kCrashmail, {"SETTINGS", root + "prefs", "TOSS"}, root).exitCode;
  }

  // The texts of the *.msg files crashmail stored in `area`.
  Texts Stored(const std::string& area) {
    Texts texts;
    for (const std::string& name : Listing("cm/msg/" + area)) {
      std::string message = ReadFile("cm/msg/" + area + "/" + name);
      // The body starts behind a 190-byte message header, so a shorter file has no text.
      if (message.size() <= 190) continue;
      std::string body = message.substr(190);
      body = body.substr(0, body.find('\0'));
      // Keeps just the last line that is not blank, whatever stands before it: in "AB\rp1\r"
      // `last` is 4 and `cr` is 2, which gives "p1".
      std::size_t last = body.find_last_not_of("\r\n");
      std::size_t cr = body.rfind('\r', last);
      texts.push_back(body.substr(cr == std::string::npos ? 0 : cr + 1, last - (cr == std::string::npos ? 0 : cr + 1) + 1));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

TEST_F(CrashmailPeerTest, TossesOurFinishedPacketsAndBundles) {
  if (!PeerReady()) GTEST_SKIP() << "crashmail is not installed";
  ctx.settings.ommmMode = true;
  Prepare(2, 250, 20, 2, "p");
  SendPreparedPackets(ctx);
  Prepare(2, 250, 20, 1, "q");
  SendPreparedPackets(ctx);  // beside the waiting .OUT, under a name of its own
  MakeDir("cm/in");
  std::filesystem::rename(Path("out/00FA0014.OUT"), Path("cm/in/00fa0014.pkt"));
  for (const std::string& name : Listing("out")) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".PKT") {
      std::filesystem::rename(Path("out/" + name), Path("cm/in/" + name));
    }
  }

  // This pass must really run zip, so it gets a context of its own with the real program runner.
  RunContext a(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()});
  Configure(a);
  a.settings.ommmMode = true;
  a.settings.pktArchive = true;
  a.settings.arcCommand = "zip -j -q %A %F";
  Prepare(2, 250, 20, 2, "z");
  SendPreparedPackets(a);
  // The name holds the differences of net and node, ours minus theirs: 250 - 250 is 0000 and 10 -
  // 20 is FFF6. MO is the fixture's Monday.
  std::filesystem::rename(Path("out/0000FFF6.MO0"), Path("cm/in/0000FFF6.MO0"));

  EXPECT_EQ(Toss(), 0) << ReadFile("cm/log");
  // The prepared texts carry no area line, so all five belong in netmail.
  EXPECT_EQ(Stored("NETMAIL"), (Texts{"p1", "p2", "q1", "z1", "z2"})) << ReadFile("cm/log");
  EXPECT_TRUE(Stored("BAD").empty()) << ReadFile("cm/log");
  // "rror" matches both "Error" and "error".
  EXPECT_EQ(ReadFile("cm/log").find("rror"), std::string::npos) << ReadFile("cm/log");
  EXPECT_TRUE(Listing("cm/in").empty()) << ReadFile("cm/log");
}

}  // namespace
