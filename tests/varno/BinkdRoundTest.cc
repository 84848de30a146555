#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "message/SeenByPath.h"
#include "outbound/BusyFlag.h"
#include "packet/WorkingPacket.h"
#include "run/PointNetMap.h"
#include "run/StoredMessage.h"
#include "support/PeerProgram.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* kBinkd = "/usr/sbin/binkd";
constexpr const char* kPython = "/usr/bin/python3";

// The whole round between two nodes, each a real `varno` with its own
// directories: A (2:250/10) and B (2:250/20) have mail for each other,
// prepared by our packet writer, and hand it to their mailers with
// `varno EP NP` in OMMM mode; two binkd on 127.0.0.1 (ports picked free)
// exchange the outbounds in one session; each side's `varno PU PI PS NI EI`
// unpacks and tosses what came in. The binkd session and the packets carry
// passwords both ways. The bases are read back with the independent reader
// tools/list-base.
class BinkdRoundTest : public RunFixture {
 protected:
  struct Node {
    std::string root;        // ends in "/"
    std::string address;     // "2:250/10"
    std::int16_t nodeNumber;
    std::int16_t peerNumber;
  };

  BinkdRoundTest() {
    a = Node{dir + "a/", "2:250/10", 10, 20};
    b = Node{dir + "b/", "2:250/20", 20, 10};
    for (const Node& n : {a, b}) {
      const std::string peer = "2:250/" + std::to_string(n.peerNumber);
      WriteSampleNode(n.root, "ARCHIVEPATH " + n.root + "arc\r\nUNARCPATH " + n.root + "unarc\r\nPASSWORDFILE " +
                                  n.root + "passwords\r\nOMMM\r\nARCCOMMAND zip -j -q %A %F\r\n"
                                  "UNARCCOMMAND unzip -o -qq %A\r\n");
      for (const char* d : {"arc", "unarc", "binkd-tmp", "insecure"}) std::filesystem::create_directories(n.root + d);
      std::string control = Read(n.root + "VARNO.CTL");
      control.replace(control.find("NODE 2:250/10"), 13, "NODE " + n.address);
      Write(n.root + "VARNO.CTL", control);
      Write(n.root + "AREAS.BBS", "Origin line of " + n.address + "\r\n2 FIDO.TEST " + peer + "\r\n");
      // Case differs on purpose: packet passwords are compared in upper case.
      Write(n.root + "passwords", peer + (n.nodeNumber == 10 ? " Secret\r\n" : " SECRET\r\n"));
    }
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  bool PeersReady() {
    bool binkd = PeerInstalled(kBinkd);
    bool zip = PeerInstalled("/usr/bin/zip") && PeerInstalled("/usr/bin/unzip");
    return PeerInstalled(kPython) && binkd && zip;
  }

  // Writes `count` echomail of FIDO.TEST and one netmail from `from` to its
  // peer into its prepared packet, through our packet writer as a toss or a
  // scan of that node does.
  void PrepareMail(const Node& from, const std::string& tag, int count) {
    RunContext prep(Platform{files, clock, console, userBreak});
    prep.run.logFile = from.root + "prepare.log";
    prep.settings.archivePath = from.root + "arc/";
    prep.settings.passwordFile = from.root + "passwords";
    AddLinkEntry(prep.settings.ownAddresses) = LinkEntry{2, 250, from.nodeNumber, 0, 0, false, 0};
    MessageRecord& m = prep.message;
    for (int i = 1; i <= count + 1; ++i) {
      const bool netmail = i > count;
      const std::string name = tag + std::to_string(i);
      ResetMessage(m);
      SetFieldText(m.header.date, "05 Mar 07  14:02:33");
      SetFieldText(m.header.from, "Joe Sender");
      SetFieldText(m.header.subject, (netmail ? "Net " : "Echo ") + name);
      m.origin = MakeAddress(2, 250, from.nodeNumber, 0, 0);
      m.destination = MakeAddress(2, 250, from.peerNumber, 0, 0);
      const std::string msgid = "\x01MSGID: " + from.address + " " + name + "\r";
      if (netmail) {
        SetFieldText(m.header.to, "Jane Sysop");
        m.header.attribute = 1;  // private
        SetMessageText(m.text, msgid + "Netmail " + name + "\r");
      } else {
        m.areaTag = "FIDO.TEST";
        SetFieldText(m.header.to, "All");
        SetMessageText(m.text, msgid + "Echomail " + name + "\r--- x\r * Origin: A node (" + from.address +
                                   ")\rSEEN-BY: 250/10 20\r\x01PATH: 250/" + std::to_string(from.nodeNumber) + "\r");
        SplitTail(prep, m, false);
      }
      ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(prep, m, 0));
    }
    ResetMessage(m);
  }

  // A run of varno in the node's directory; its exit code.
  int Varno(const Node& n, const std::vector<std::string>& parameters) {
    return RunPeer(VARNO_BINARY, parameters, n.root, n.root + "varno.out", 60);
  }

  void WriteBinkdConfigs(const std::string& sessionPasswordAtB) {
    const int bPort = FreeLocalPort();
    const int aPort = FreeLocalPort();
    ASSERT_GT(bPort, 0);
    ASSERT_GT(aPort, 0);
    auto common = [&](const Node& n, int port) {
      return "domain fidonet " + n.root + "out 2\naddress " + n.address + "@fidonet\nsysname " + n.address +
             "\nsysop x\nlocation x\nnodeinfo 9600,TCP,BINKP\ninbound " + n.root + "in\ninbound-nonsecure " +
             n.root + "insecure\ntemp-inbound " + n.root + "binkd-tmp\nlog " + n.root + "binkd.log\nloglevel 5\n" +
             "iport " + std::to_string(port) + "\noport " + std::to_string(port) + "\n";
    };
    Write(a.root + "binkd.cfg", common(a, aPort) + "node 2:250/20@fidonet 127.0.0.1:" + std::to_string(bPort) +
                                    " peerpass -\n");
    Write(b.root + "binkd.cfg", common(b, bPort) + "node 2:250/10@fidonet - " + sessionPasswordAtB + " -\n");
  }

  // B listens, A polls it once; both send what their outbound holds. B's
  // binkd is stopped after, and on every way out of the test.
  int Exchange(const std::string& sessionPasswordAtB = "peerpass") {
    // A port found free can be taken by another test before binkd binds
    // it; then B's binkd ends, and other ports are tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
      WriteBinkdConfigs(sessionPasswordAtB);
      const int listening = ListenLines();
      PeerProcess server(kBinkd, {"-s", b.root + "binkd.cfg"}, b.root, b.root + "binkd.out");
      if (!server.started()) break;
      bool up = false;
      for (int i = 0; i < 400 && !(up = ListenLines() > listening) && server.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (!up) continue;
      const int code = RunPeer(kBinkd, {"-p", "-P", "2:250/20@fidonet", a.root + "binkd.cfg"}, a.root,
                               a.root + "binkd.out", 30);
      // B's session ends after A's and only then deletes and truncates
      // what B sent.
      EXPECT_TRUE(server.WaitUntilAlone(30)) << "B's binkd session did not end\n" << Logs();
      return code;
    }
    ADD_FAILURE() << "B's binkd did not listen\n" << Logs();
    return -1;
  }

  int ListenLines() {
    const std::string log = Read(b.root + "binkd.log");
    int n = 0;
    for (std::size_t at = log.find("listen on"); at != std::string::npos; at = log.find("listen on", at + 1)) ++n;
    return n;
  }

  // A base as the independent reader lists it: board, from | to | subject.
  Texts BaseOf(const Node& n) {
    const std::string listing = n.root + "list-base.out";
    int code = RunPeer(kPython, {VARNO_SOURCE_DIR "/tools/list-base", n.root + "bbs"}, dir, listing, 30);
    EXPECT_EQ(0, code) << Read(listing);
    Texts lines;
    std::istringstream in(Read(listing));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("MSGINFO", 0) == 0) continue;
      std::istringstream words(line);
      std::string board, number;
      words >> board >> number;
      std::string rest;
      std::getline(words, rest);
      std::size_t dateBar = rest.find(" | ", rest.find(" | ", rest.find(" | ") + 3) + 3);
      lines.push_back(board + " " + rest.substr(1, dateBar - 1));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::string Logs() {
    std::string text;
    for (const Node& n : {a, b}) {
      text += "--- varno " + n.address + ":\n" + Read(n.root + "Varno.log") + "--- binkd " + n.address + ":\n" +
              Read(n.root + "binkd.log");
    }
    return text;
  }

  Texts Names(const std::string& directory) {
    Texts names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(directory, error)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // What each side's toss must store of the other's mail: P1, P2 and the
  // netmail P3 of the first pass, Q1 and the netmail Q2 of the second.
  static Texts Tossed() {
    return {"1 Joe Sender | Jane Sysop | Net P3", "1 Joe Sender | Jane Sysop | Net Q2", "2 Joe Sender | All | Echo P1",
            "2 Joe Sender | All | Echo P2", "2 Joe Sender | All | Echo Q1"};
  }

  // Two passes at each node, each over freshly prepared mail.
  void SendTwice(const std::vector<std::string>& parameters) {
    for (const char* tag : {"P", "Q"}) {
      for (const Node& n : {a, b}) {
        PrepareMail(n, tag, tag[0] == 'P' ? 2 : 1);
        ASSERT_EQ(0, Varno(n, parameters)) << Logs();
      }
    }
  }

  Node a, b;
};

TEST_F(BinkdRoundTest, FinishedPacketsOfThePlainPassAreTossedAtThePeer) {
  if (!PeersReady()) GTEST_SKIP() << "binkd, zip or python3 is not installed";
  SendTwice({"EP", "NP"});
  // The second pass's packet goes beside the first's .OUT, with a "^" line.
  for (const Node& n : {a, b}) {
    Texts outbound = Names(n.root + "out");
    ASSERT_EQ(outbound.size(), 3u) << Logs();
    const std::string node = n.nodeNumber == 10 ? "00FA0014" : "00FA000A";
    EXPECT_EQ(outbound[0], node + ".FLO");
    EXPECT_EQ(outbound[1], node + ".OUT");
    EXPECT_EQ(Read(n.root + "out/" + outbound[0]), "^" + n.root + "out/" + outbound[2] + "\r\n");
  }
  EXPECT_EQ(0, Exchange()) << Logs();
  for (const Node& n : {a, b}) {
    EXPECT_TRUE(Names(n.root + "out").empty()) << n.address << Logs();
    EXPECT_TRUE(Names(n.root + "insecure").empty()) << n.address << Logs();  // the session password held
    EXPECT_EQ(2u, Names(n.root + "in").size()) << n.address << Logs();
  }
  for (const Node& n : {a, b}) {
    Varno(n, {"PU", "PI", "PS", "NI", "EI"});
    EXPECT_EQ(BaseOf(n), Tossed()) << n.address << Logs();
    EXPECT_TRUE(Names(n.root + "in").empty()) << n.address << Logs();
    EXPECT_TRUE(Names(n.root + "bad").empty()) << n.address << Logs();
  }
}

TEST_F(BinkdRoundTest, BundlesOfTheArchivePassAreUnpackedAndTossedAtThePeer) {
  if (!PeersReady()) GTEST_SKIP() << "binkd, zip or python3 is not installed";
  SendTwice({"EP", "NP", "PA"});
  std::map<std::string, std::string> bundles;
  for (const Node& n : {a, b}) {
    Texts outbound = Names(n.root + "out");
    ASSERT_EQ(outbound.size(), 2u) << Logs();
    const std::string flow = n.nodeNumber == 10 ? "00FA0014.FLO" : "00FA000A.FLO";
    EXPECT_EQ(outbound[1], flow);
    EXPECT_EQ(Read(n.root + "out/" + flow), "#" + n.root + "out/" + outbound[0] + "\r\n");
    bundles[n.root] = outbound[0];
  }
  EXPECT_EQ(0, Exchange()) << Logs();
  for (const Node& n : {a, b}) {
    // Sent and truncated, as the flow line asked; the flow file is done.
    const std::string& bundle = bundles[n.root];
    EXPECT_EQ(Names(n.root + "out"), Texts{bundle}) << n.address << Logs();
    EXPECT_EQ(Read(n.root + "out/" + bundle), "");
  }
  EXPECT_EQ(Names(b.root + "in"), Texts{bundles[a.root]}) << Logs();
  EXPECT_EQ(Names(a.root + "in"), Texts{bundles[b.root]}) << Logs();
  for (const Node& n : {a, b}) {
    Varno(n, {"PU", "PI", "PS", "NI", "EI"});
    EXPECT_EQ(BaseOf(n), Tossed()) << n.address << Logs();
    EXPECT_TRUE(Names(n.root + "in").empty()) << n.address << Logs();
    EXPECT_TRUE(Names(n.root + "unarc").empty()) << n.address << Logs();
    EXPECT_TRUE(Names(n.root + "bad").empty()) << n.address << Logs();
  }
}

TEST_F(BinkdRoundTest, AWrongSessionPasswordSendsNothingAndTheNextSessionSendsAll) {
  if (!PeersReady()) GTEST_SKIP() << "binkd, zip or python3 is not installed";
  SendTwice({"EP", "NP"});
  Exchange("otherpass");
  EXPECT_NE(Read(a.root + "binkd.log").find("Bad password"), std::string::npos) << Logs();
  // binkd leaves its poll (an empty .dlo) for the next session.
  Texts left = Names(a.root + "out");
  EXPECT_NE(std::find(left.begin(), left.end(), "00FA0014.OUT"), left.end()) << Logs();
  Texts waiting = Names(b.root + "out");
  ASSERT_EQ(waiting.size(), 3u) << Logs();
  EXPECT_EQ(waiting[1], "00FA000A.OUT") << Logs();
  EXPECT_TRUE(Names(b.root + "in").empty()) << Logs();
  EXPECT_TRUE(Names(b.root + "insecure").empty()) << Logs();
  EXPECT_EQ(0, Exchange()) << Logs();
  for (const Node& n : {a, b}) {
    Varno(n, {"PU", "PI", "PS", "NI", "EI"});
    EXPECT_EQ(BaseOf(n), Tossed()) << n.address << Logs();
  }
}

TEST_F(BinkdRoundTest, APacketWithTheWrongPasswordIsSetAsideNotTossed) {
  if (!PeersReady()) GTEST_SKIP() << "binkd, zip or python3 is not installed";
  Write(b.root + "passwords", "2:250/10 OTHER\r\n");
  SendTwice({"EP", "NP"});
  EXPECT_EQ(0, Exchange()) << Logs();
  Varno(b, {"PU", "PI", "PS", "NI", "EI"});
  EXPECT_TRUE(BaseOf(b).empty()) << Logs();
  Texts left = Names(b.root + "in");
  ASSERT_EQ(left.size(), 2u) << Logs();  // the .OUT and the packet beside it
  for (const std::string& name : left) EXPECT_EQ(name.substr(0, 7), "BadPkt.") << Logs();
  EXPECT_NE(Read(b.root + "Varno.log").find("Packet failed password check"), std::string::npos) << Logs();
}

TEST_F(BinkdRoundTest, OurBusyFlagKeepsBinkdAwayFromTheNode) {
  if (!PeersReady()) GTEST_SKIP() << "binkd, zip or python3 is not installed";
  PrepareMail(a, "P", 1);
  ASSERT_EQ(0, Varno(a, {"EP", "NP"})) << Logs();
  {
    RunContext holder(Platform{files, clock, console, userBreak});
    holder.run.logFile = a.root + "holder.log";
    holder.settings.outboundPath = a.root + "out/";
    AddLinkEntry(holder.settings.ownAddresses) = LinkEntry{2, 250, 10, 0, 0, false, 0};
    NodeBusyFlag busy(holder, 2, 250, 20);
    ASSERT_TRUE(busy.held());
    Exchange();
    // binkd leaves a node with a busy flag out of its queue, without a word.
    EXPECT_EQ(Read(a.root + "binkd.log").find("call to"), std::string::npos) << Logs();
    EXPECT_TRUE(Names(b.root + "in").empty()) << Logs();
  }
  Texts left = Names(a.root + "out");
  EXPECT_NE(std::find(left.begin(), left.end(), "00FA0014.OUT"), left.end()) << Logs();
  EXPECT_EQ(std::find(left.begin(), left.end(), "00fa0014.bsy"), left.end()) << Logs();
  Exchange();
  EXPECT_EQ(Names(b.root + "in").size(), 1u) << Logs();
}

}  // namespace
