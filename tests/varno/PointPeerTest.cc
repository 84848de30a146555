// 4D points against Debian's crashmail: a real varno as the point 2:250/20.7
// of a crashmail boss, and a real varno boss 2:250/20 with a crashmail point,
// each way with packet passwords (PS), packets carried by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/LocalBase.h"
#include "support/PeerProgram.h"
#include "support/SampleNode.h"
#include "support/RunFixture.h"

namespace {

using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr const char* kCrashmail = "/usr/bin/crashmail";
constexpr const char* kCrashwrite = "/usr/bin/crashwrite";

std::uint16_t WordAt(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

class PointPeerTest : public RunFixture {
 protected:
  bool PeersReady() { return PeerInstalled(kCrashmail) && PeerInstalled(kCrashwrite); }

  // A varno node in dir + name with `address`, FIDO.TEST on board 2 with
  // `links`, the password file `passwords` and more control lines.
  std::string VarnoNode(const std::string& name, const std::string& address, const std::string& links,
                        const std::string& passwords, const std::string& extra) {
    const std::string root = dir + name + "/";
    WriteSampleNode(root, "PASSWORDFILE " + root + "passwords\r\nOMMM\r\n" + extra);
    std::string control = ReadFile(name + "/VARNO.CTL");
    control.replace(control.find("NODE 2:250/10"), 13, "NODE " + address);
    WriteFile(name + "/VARNO.CTL", control);
    WriteFile(name + "/AREAS.BBS", "Origin line of " + address + "\r\n2 FIDO.TEST " + links + "\r\n");
    WriteFile(name + "/passwords", passwords);
    return root;
  }

  int Varno(const std::string& root, const std::vector<std::string>& parameters) {
    return RunPeer(VARNO_BINARY, parameters, root, root + "varno.out", 60);
  }

  // A crashmail system in dir + "cm/" with `aka`, the NODE lines given and
  // FIDO.TEST exported to `exports`.
  void CrashmailNode(const std::string& aka, const std::string& nodes, const std::string& exports) {
    for (const char* d : {"cm/in", "cm/out", "cm/tmp", "cm/pkt", "cm/echo", "cm/net", "cm/bad"}) MakeDir(d);
    const std::string p = dir + "cm/";
    WriteFile("cm/prefs",
              "SYSOP \"Boss\"\nLOGFILE \"" + p + "log\"\nLOGLEVEL 6\nDUPEFILE \"" + p + "dupes\" 200\n"
              "DUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + p + "in\"\nOUTBOUND \"" + p + "out\"\nTEMPDIR \"" + p +
              "tmp\"\nCREATEPKTDIR \"" + p + "tmp\"\nPACKETDIR \"" + p + "pkt\"\nSTATSFILE \"" + p +
              "stats\"\nIMPORTSEENBY\nAKA " + aka + "\nDOMAIN \"FidoNet\"\n" + nodes +
              "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + p + "net\"\nAREA \"BAD\" " + aka + " MSG \"" + p + "bad\"\n"
              "AREA \"FIDO.TEST\" " + aka + " MSG \"" + p + "echo\"\nEXPORT " + exports + "\n");
  }

  int CrashmailToss() {
    const std::string p = dir + "cm/";
    return RunPeer(kCrashmail, {"SETTINGS", p + "prefs", "TOSS"}, p, p + "toss.out", 60);
  }

  // One packet of crashwrite into `inbound` (a path under dir).
  void Crashwrite(const std::vector<std::string>& arguments, const std::string& inbound, const std::string& name) {
    MakeDir("cw");
    WriteFile("cw-text.txt", "Written at the crashmail side\n");
    std::vector<std::string> all = {"DIR", dir + "cw", "TEXT", dir + "cw-text.txt"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(0, RunPeer(kCrashwrite, all, dir, dir + "cw.out", 30)) << ReadFile("cw.out");
    Texts made = Listing("cw");
    ASSERT_EQ(1u, made.size());
    fs::rename(dir + "cw/" + made[0], dir + inbound + "/" + name);
  }

  Texts Listing(const std::string& name) const {
    Texts names;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(dir + name, error)) {
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir + name).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Bodies of the *.msg files crashmail stored in cm/<area>, up to the NUL.
  Texts Stored(const std::string& area) const {
    Texts texts;
    for (const std::string& name : Listing("cm/" + area)) {
      std::string message = ReadFile("cm/" + area + "/" + name);
      if (message.size() <= 190) continue;
      std::string body = message.substr(190);
      texts.push_back(body.substr(0, body.find('\0')));
    }
    return texts;
  }

  // A base as the independent reader lists it: "board from | to | subject".
  Texts BaseOf(const std::string& root) {
    const std::string listing = root + "list-base.out";
    EXPECT_EQ(0, RunPeer("/usr/bin/python3", {VARNO_SOURCE_DIR "/tools/list-base", root + "bbs"}, dir, listing, 30));
    Texts lines;
    std::istringstream in(ReadFile(fs::relative(listing, dir).string()));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("MSGINFO", 0) == 0) continue;
      std::istringstream words(line);
      std::string board, number, rest;
      words >> board >> number;
      std::getline(words, rest);
      std::size_t dateBar = rest.find(" | ", rest.find(" | ", rest.find(" | ") + 3) + 3);
      lines.push_back(board + " " + rest.substr(1, dateBar - 1));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::string Logs(const std::string& varnoRoot) const {
    return "--- varno:\n" + ReadFile(fs::relative(varnoRoot, dir).string() + "/Varno.log") + "--- crashmail:\n" +
           ReadFile("cm/log");
  }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(PointPeerTest, VarnoPointOfACrashmailBoss) {
  if (!PeersReady()) GTEST_SKIP() << "crashmail is not installed";
  const std::string v =
      VarnoNode("v", "2:250/20.7", "2:250/20", "2:250/20 SECRET\r\n", "PKT2PLUS 2:250/20\r\n");
  CrashmailNode("2:250/20.0", "NODE 2:250/20.7 \"\" \"SECRET\"\nNODE 2:250/30.0 \"\" \"\"\n",
                "2:250/20.7 2:250/30.0");

  // Point to boss: echomail and netmail written on the point's board.
  WriteLocalBase(v + "bbs/", {LocalEcho(2, "From the point", "Echo of the point.\r"),
                              LocalNet(1, 2, 250, 20, "Jane Sysop", 0)});
  ASSERT_EQ(6, Varno(v, {"EE", "NE", "EP", "NP"})) << Logs(v);
  ASSERT_EQ(Listing("v/out"), Texts{"00FA0014.OUT"}) << Logs(v);
  const std::string packet = ReadFile("v/out/00FA0014.OUT");
  EXPECT_EQ(0xFE, static_cast<std::uint8_t>(packet[24]));
  EXPECT_EQ(0xFFFF, WordAt(packet, 20));  // FSC-0048: origin net -1, the net at 38
  EXPECT_EQ(250, WordAt(packet, 38));
  EXPECT_EQ(7, WordAt(packet, 50));
  EXPECT_EQ(0x0001, WordAt(packet, 44));
  EXPECT_EQ(0x0100, WordAt(packet, 40));
  EXPECT_EQ(std::string("SECRET"), packet.substr(26, 6));
  // A point names itself in neither SEEN-BY (which lists only the boss it
  // goes to) nor PATH.
  EXPECT_TRUE(Has(packet, "\rSEEN-BY: 250/20\r")) << packet;
  EXPECT_FALSE(Has(packet, "PATH:")) << packet;
  fs::rename(v + "out/00FA0014.OUT", dir + "cm/in/00000001.pkt");
  EXPECT_EQ(0, CrashmailToss()) << Logs(v);
  ASSERT_EQ(1u, Stored("echo").size()) << Logs(v);
  EXPECT_TRUE(Has(Stored("echo")[0], "Echo of the point.")) << Stored("echo")[0];
  ASSERT_EQ(1u, Stored("net").size()) << Logs(v);
  EXPECT_TRUE(Has(Stored("net")[0], "Hello there.")) << Stored("net")[0];
  EXPECT_TRUE(Stored("bad").empty()) << Logs(v);
  EXPECT_FALSE(Has(ReadFile("cm/log"), "rror")) << Logs(v);

  // Boss to point: echomail from another node forwarded by crashmail, and
  // netmail from the boss.
  for (const std::string& d : Listing("cm/out")) fs::remove(dir + "cm/out/" + d);
  Crashwrite({"FROMNAME", "Far Away", "FROMADDR", "2:250/30", "TONAME", "All", "AREA", "FIDO.TEST", "SUBJECT",
              "From afar", "ORIGIN", "Far origin", "PKTFROMADDR", "2:250/30", "PKTTOADDR", "2:250/20"},
             "cm/in", "00000002.pkt");
  EXPECT_EQ(0, CrashmailToss()) << Logs(v);
  Crashwrite({"FROMNAME", "Boss Sysop", "FROMADDR", "2:250/20", "TONAME", "Jane Sysop", "TOADDR", "2:250/20.7",
              "SUBJECT", "To my point", "PKTFROMADDR", "2:250/20", "PKTTOADDR", "2:250/20.7", "PASSWORD", "SECRET"},
             "v/in", "00000003.PKT");
  // crashmail puts its point's packets behind a flow file in the point's
  // directory of its outbound.
  ASSERT_EQ(Listing("cm/out"), Texts{"00fa0014.pnt/00000007.flo"}) << Logs(v);
  std::string flow = ReadFile("cm/out/00fa0014.pnt/00000007.flo");
  std::string sent = flow.substr(0, flow.find_first_of("\r\n"));
  if (!sent.empty() && (sent[0] == '^' || sent[0] == '#')) sent = sent.substr(1);
  fs::rename(sent, v + "in/00000002.PKT");
  EXPECT_EQ(6, Varno(v, {"PI", "PS", "NI", "EI", "EP", "NP"})) << Logs(v);
  EXPECT_TRUE(Listing("v/bad").empty()) << Logs(v);
  EXPECT_TRUE(Listing("v/in").empty()) << Logs(v);
  // Stored at the point (after the two messages it wrote), nothing sent back
  // to the boss.
  EXPECT_EQ(BaseOf(v), (Texts{"1 Boss Sysop | Jane Sysop | To My Point", "1 Jane Sysop | Joe User | Netmail",
                              "2 Far Away | All | From Afar", "2 Jane Sysop | All | From the point"}))
      << Logs(v);
  EXPECT_TRUE(Listing("v/out").empty()) << ::testing::PrintToString(Listing("v/out")) << Logs(v);
  const std::string log = ReadFile("v/Varno.log");
  EXPECT_FALSE(Has(log, "supposedly")) << log;
}

TEST_F(PointPeerTest, VarnoBossOfACrashmailPoint) {
  if (!PeersReady()) GTEST_SKIP() << "crashmail is not installed";
  const std::string b = VarnoNode("b", "2:250/20", "2:250/20.7 2:250/30", "2:250/20.7 SECRET\r\n",
                                  "PKT2PLUS 2:250/20.7\r\n");
  CrashmailNode("2:250/20.7", "NODE 2:250/20.0 \"\" \"SECRET\"\n", "2:250/20.0");

  // Point to boss: echomail and netmail as crashmail's writer makes them at
  // a point.
  for (const auto& [args, name] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"TONAME", "All", "AREA", "FIDO.TEST", "SUBJECT", "Echo of the point", "ORIGIN", "Point origin"},
            "00000001.PKT"},
           {{"TONAME", "Jane Sysop", "TOADDR", "2:250/20", "SUBJECT", "Netmail of the point"}, "00000002.PKT"}}) {
    std::vector<std::string> all = {"FROMNAME", "Point User", "FROMADDR", "2:250/20.7", "PKTFROMADDR",
                                    "2:250/20.7", "PKTTOADDR", "2:250/20", "PASSWORD", "SECRET"};
    all.insert(all.end(), args.begin(), args.end());
    Crashwrite(all, "b/in", name);
  }
  EXPECT_EQ(6, Varno(b, {"PI", "PS", "NI", "EI", "EF", "ES", "EP", "NP"})) << Logs(b);
  EXPECT_EQ(BaseOf(b), (Texts{"1 Point User | Jane Sysop | Netmail Of The Point",
                              "2 Point User | All | Echo Of The Point"}))
      << Logs(b);
  EXPECT_TRUE(Listing("b/bad").empty()) << Logs(b);
  EXPECT_TRUE(Listing("b/in").empty()) << Logs(b);
  // On to the other link, none back to the point.
  EXPECT_EQ(Listing("b/out"), Texts{"00FA001E.OUT"}) << Logs(b);
  EXPECT_FALSE(Has(ReadFile("b/Varno.log"), "supposedly")) << Logs(b);
  fs::remove(b + "out/00FA001E.OUT");

  // Boss to point: echomail and netmail written on the boss's board, the
  // netmail's point given by a TOPT line.
  LocalMessage netmail = LocalNet(1, 2, 250, 20, "Jane Sysop", 0);
  netmail.to = "Point User";
  netmail.subject = "To my point";
  netmail.text = "\x01TOPT 7\rFor the point.\r";
  WriteLocalBase(b + "bbs/", {LocalEcho(2, "From the boss", "Echo of the boss.\r"), netmail});
  EXPECT_EQ(6, Varno(b, {"EE", "NE", "EP", "NP"})) << Logs(b);
  ASSERT_EQ(Listing("b/out"), (Texts{"00FA001E.OUT", "00fa0014.pnt/00000007.OUT"})) << Logs(b);
  const std::string packet = ReadFile("b/out/00fa0014.pnt/00000007.OUT");
  EXPECT_EQ(0xFE, static_cast<std::uint8_t>(packet[24]));
  EXPECT_EQ(20, WordAt(packet, 2));
  EXPECT_EQ(7, WordAt(packet, 52));
  EXPECT_EQ(0x0001, WordAt(packet, 44));
  EXPECT_EQ(packet.find("\x01TOPT 7\r"), packet.rfind("\x01TOPT 7\r")) << packet;  // one TOPT line, the netmail's
  fs::rename(b + "out/00fa0014.pnt/00000007.OUT", dir + "cm/in/00000003.pkt");
  EXPECT_EQ(0, CrashmailToss()) << Logs(b);
  ASSERT_EQ(1u, Stored("echo").size()) << Logs(b);
  EXPECT_TRUE(Has(Stored("echo")[0], "Echo of the boss.")) << Stored("echo")[0];
  ASSERT_EQ(1u, Stored("net").size()) << Logs(b);
  EXPECT_TRUE(Has(Stored("net")[0], "For the point.")) << Stored("net")[0];
  EXPECT_TRUE(Stored("bad").empty()) << Logs(b);
  EXPECT_FALSE(Has(ReadFile("cm/log"), "rror")) << Logs(b);
}

}  // namespace
