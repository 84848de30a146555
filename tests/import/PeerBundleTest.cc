#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "import/Unpack.h"
#include "outbound/OutboundFixture.h"
#include "support/MailMaker.h"
#include "support/PeerProgram.h"

namespace {

using Texts = std::vector<std::string>;
using Packets = std::map<std::string, std::string>;  // lower-case name -> bytes

// An LZH archive (header level 0, method -lh0-, stored) holding `members`,
// as a DOS packer writes one; lhasa only unpacks, so the bundle is made here.
std::string LzhArchive(const Packets& members) {
  auto crc16 = [](const std::string& data) {
    std::uint16_t crc = 0;
    for (unsigned char b : data) {
      crc ^= b;
      for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
  };
  auto dword = [](std::size_t v) { return Word(static_cast<std::uint16_t>(v)) + Word(static_cast<std::uint16_t>(v >> 16)); };
  std::string archive;
  for (const auto& [name, data] : members) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string body = "-lh0-" + dword(data.size()) + dword(data.size()) + Word(0x7000) + Word(0x3665) +
                       std::string{'\x20', '\0', static_cast<char>(upper.size())} + upper + Word(crc16(data));
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    archive += std::string{static_cast<char>(body.size()), static_cast<char>(sum & 0xFF)} + body + data;
  }
  return archive + std::string(1, '\0');
}

struct Unarchiver {
  const char* name;
  const char* packer;    // in /usr/bin; empty: the bundle is LzhArchive's
  std::vector<std::string> packArguments;  // in front of the bundle and the packets
  const char* unpacker;  // in /usr/bin
  const char* unArcCommand;
};

// Bundles as a peer sends them, made by Debian's archivers themselves (two
// packets, one with an upper-case name; lhasa's LZH made by hand since it
// only unpacks), are unpacked by our unpacking phase with UNARCCOMMAND set to
// the counterpart.
class PeerBundleTest : public OutboundFixture, public ::testing::WithParamInterface<Unarchiver> {
 protected:
  PeerBundleTest() : run(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()}) {
    Configure(run);
    unarc = MakeDir("unarc");
    run.settings.unArcPath = unarc;
    run.settings.unArcCommand = GetParam().unArcCommand;
    MailAddress peer{2, 250, 20, 0}, us{2, 250, 10, 0};
    TestMail echo;
    echo.area = "FIDO.TEST";
    packets["0000000a.pkt"] = PacketOf(peer, us, {echo, TestMail{}});
    TestMail other;
    other.subject = "Second";
    other.text = std::string(3000, 'x') + "\r";
    packets["5d1e2f30.pkt"] = PacketOf(peer, us, {other});
  }

  bool Ready() {
    const Unarchiver& u = GetParam();
    bool packer = *u.packer == '\0' || PeerInstalled(std::string("/usr/bin/") + u.packer);
    return PeerInstalled(std::string("/usr/bin/") + u.unpacker) && packer;
  }

  // Makes the bundle in/`name` from the packets (the first one under an
  // upper-case name).
  void MakeBundle(const std::string& name) {
    const Unarchiver& u = GetParam();
    std::string source = MakeDir("peer");
    Packets members = {{"0000000A.PKT", packets["0000000a.pkt"]}, {"5d1e2f30.pkt", packets["5d1e2f30.pkt"]}};
    if (*u.packer == '\0') {
      WriteFile("in/" + name, LzhArchive(members));
      return;
    }
    std::vector<std::string> arguments = u.packArguments;
    arguments.push_back(dir + "peer/bundle.tmp");
    for (const auto& [member, bytes] : members) {
      WriteFile("peer/" + member, bytes);
      arguments.push_back(source + member);
    }
    int code = RunPeer(std::string("/usr/bin/") + u.packer, arguments, source, dir + "peer.log", 30);
    ASSERT_EQ(0, code) << ReadFile("peer.log");
    std::filesystem::rename(dir + "peer/bundle.tmp", dir + "in/" + name);
  }

  // Unpacks and notes what each toss found in the unpacking directory.
  std::vector<Packets> Unpack() {
    std::vector<Packets> tossed;
    UnpackBundles(run, [&](RunContext&, const std::string& directory, bool) {
      EXPECT_EQ(directory, unarc);
      tossed.push_back(InUnarc());
    });
    return tossed;
  }

  Packets InUnarc() {
    Packets found;
    for (const std::string& name : Listing("unarc")) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      found[lower] = ReadFile("unarc/" + name);
    }
    return found;
  }

  RunContext run;
  std::string unarc;
  Packets packets;
};

TEST_P(PeerBundleTest, UnpacksEveryPacketOfAPeersBundle) {
  if (!Ready()) GTEST_SKIP() << GetParam().name << " is not installed";
  MakeBundle("00fa0014.th3");
  std::vector<Packets> tossed = Unpack();
  ASSERT_EQ(tossed.size(), 1u) << GetParam().name << "\n" << ReadFile("Varno.log");
  EXPECT_EQ(tossed[0], packets) << GetParam().name;
  EXPECT_EQ(Listing("in"), Texts{}) << GetParam().name;  // the bundle is gone, nothing set aside
}

TEST_P(PeerBundleTest, TornBundleIsSetAsideAndItsPartialPacketsRemoved) {
  if (!Ready()) GTEST_SKIP() << GetParam().name << " is not installed";
  MakeBundle("00fa0014.th3");
  // Cut inside the second packet: some unarchivers write the first whole and
  // a part of the second before they fail.
  std::string bundle = ReadFile("in/00fa0014.th3");
  WriteFile("in/00fa0014.th3", bundle.substr(0, bundle.size() * 3 / 4));
  WriteFile("unarc/waiting.pkt", "a packet left from before");
  std::vector<Packets> tossed = Unpack();
  EXPECT_TRUE(tossed.empty()) << GetParam().name;
  EXPECT_EQ(InUnarc(), (Packets{{"waiting.pkt", "a packet left from before"}})) << GetParam().name;
  EXPECT_EQ(Listing("in"), Texts{"BadArc.000"}) << GetParam().name;
  EXPECT_EQ(LogWith("All Pkts extracted from").size(), 1u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Debian, PeerBundleTest,
    ::testing::Values(Unarchiver{"zip", "zip", {"-j", "-q"}, "unzip", "unzip -o -qq %A"},
                      Unarchiver{"arc", "arc", {"a"}, "arc", "arc x %A"},
                      Unarchiver{"arj", "arj", {"a", "-e", "-y"}, "arj", "arj e -y %A"},
                      Unarchiver{"lhasa", "", {}, "lhasa", "lhasa xf %A"}),
    [](const auto& info) { return std::string(info.param.name); });

// Debian's crashmail as our uplink 2:250/20 tosses echomail from 2:250/30
// and packs what it forwards to us into a zip bundle of its own naming with
// a flow file; the bundle, as its mailer would deliver it, is
// unpacked by our unpacking phase into packets of those messages.
class CrashmailBundleToUsTest : public OutboundFixture {};

TEST_F(CrashmailBundleToUsTest, ItsBundleIsUnpackedIntoItsPackets) {
  const bool crashmail = PeerInstalled("/usr/bin/crashmail") && PeerInstalled("/usr/bin/crashwrite");
  if (!(PeerInstalled("/usr/bin/zip") && PeerInstalled("/usr/bin/unzip") && crashmail)) {
    GTEST_SKIP() << "crashmail or zip is not installed";
  }
  const std::string p = MakeDir("cm");
  for (const char* d : {"cm/in", "cm/out", "cm/tmp", "cm/echo", "cm/net", "cm/bad"}) MakeDir(d);
  WriteFile("cm/prefs",
            "SYSOP \"Peer Sysop\"\nLOGFILE \"" + p + "log\"\nLOGLEVEL 6\nDUPEFILE \"" + p + "dupes\" 200\n"
            "DUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + p + "in\"\nOUTBOUND \"" + p + "out\"\nTEMPDIR \"" + p +
            "tmp\"\nCREATEPKTDIR \"" + p + "tmp\"\nPACKETDIR \"" + p + "out\"\nSTATSFILE \"" + p + "stats\"\n"
            "WEEKDAYNAMING\nPACKER \"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -o -j %a\" \"PK\"\n"
            "AKA 2:250/20\nDOMAIN \"FidoNet\"\nNODE 2:250/10 \"ZIP\" \"\"\nNODE 2:250/30 \"\" \"\"\n"
            "NETMAIL \"NETMAIL\" 2:250/20 MSG \"" + p + "net\"\nAREA \"BAD\" 2:250/20 MSG \"" + p + "bad\"\n"
            "AREA \"OUR.ECHO\" 2:250/20 MSG \"" + p + "echo\"\nEXPORT 2:250/10 2:250/30\n");
  WriteFile("cm/text.txt", "Hello from thirty\nSecond line\n");
  const std::vector<std::vector<std::string>> writes = {
      {"TONAME", "All", "AREA", "OUR.ECHO", "SUBJECT", "First", "ORIGIN", "Node thirty"},
      {"TONAME", "All", "AREA", "OUR.ECHO", "SUBJECT", "Second", "ORIGIN", "Node thirty"}};
  for (std::vector<std::string> arguments : writes) {
    arguments.insert(arguments.begin(), {"DIR", p + "in", "FROMNAME", "Writer", "FROMADDR", "2:250/30"});
    for (const char* a : {"TEXT", "text.txt", "PKTTOADDR", "2:250/20"}) arguments.push_back(a);
    ASSERT_EQ(0, RunPeer("/usr/bin/crashwrite", arguments, p, p + "output", 30)) << ReadFile("cm/output");
  }
  ASSERT_EQ(0, RunPeer("/usr/bin/crashmail", {"SETTINGS", p + "prefs", "TOSS"}, p, p + "output", 60))
      << ReadFile("cm/output") << ReadFile("cm/log");
  std::string flow = ReadFile("cm/out/00fa000a.flo");
  ASSERT_FALSE(flow.empty()) << ReadFile("cm/log");
  // Its flow line names the bundle, behind a truncate-or-delete prefix.
  std::size_t slash = flow.rfind('/');
  std::string bundle = flow.substr(slash + 1, flow.find_first_of("\r\n", slash) - slash - 1);
  ASSERT_EQ(bundle.size(), 12u) << flow;
  std::filesystem::copy_file(p + "out/" + bundle, in + bundle);

  RunContext run(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()});
  Configure(run);
  run.settings.unArcPath = MakeDir("unarc");
  run.settings.unArcCommand = "unzip -o -qq %A";
  // Our clock says Monday; its bundle is of the real day: all seven are searched.
  std::vector<std::string> tossed;
  UnpackBundles(run, [&](RunContext&, const std::string& directory, bool) { tossed.push_back(directory); });
  EXPECT_EQ(tossed, Texts{run.settings.unArcPath}) << ReadFile("Varno.log");
  Texts texts;
  for (const std::string& name : Listing("unarc")) {
    for (const std::string& t : Messages(ReadFile("unarc/" + name))) texts.push_back(t);
  }
  ASSERT_EQ(texts.size(), 2u) << ReadFile("cm/log");
  for (const std::string& t : texts) EXPECT_NE(t.find("Hello from thirty\rSecond line\r"), std::string::npos) << t;
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("AREA:OUR.ECHO\r", 0) == 0; }), 2);
  EXPECT_TRUE(Listing("in").empty());
}

}  // namespace
