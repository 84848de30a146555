// varno EE NE on a node whose board left echomail and netmail waiting, read
// by Debian's crashmail as the links would read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/ScanFixture.h"
#include "foundation/Bits.h"
#include "foundation/LittleEndian.h"
#include "support/PeerProgram.h"
#include "support/ProcessRunner.h"
#include "support/SampleNode.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packets anywhere under `root`: type-2 headers, with or without the end
// word, whatever the outbound made of our working packets.
std::map<std::string, std::string> PacketsUnder(const std::string& root) {
  std::map<std::string, std::string> packets;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string bytes = Slurp(e.path().string());
    // The length is tested first, so the word at offset 18 is inside the buffer. A type-2 header
    // is 58 bytes with the packet type at 18, and 60 leaves room for the two bytes after it.
    if (bytes.size() >= 60 && GetUInt16Le(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 18) == 2) {
      // Keeps the full bytes under the path, so comparing two such maps finds changed packets as
      // well as new or missing ones.
      packets[e.path().string()] = bytes;
    }
  }
  return packets;
}

// Destination node of a packet header.
int PacketDestinationNode(const std::string& packet) {
  // The destination node is the word at offset 2 of the header. The packet has to be at least 4
  // bytes long, which those from PacketsUnder are.
  return GetInt16Le(reinterpret_cast<const std::uint8_t*>(packet.data()) + 2);
}

class ExportEndToEndTest : public ScanFixture {
 protected:

  // A crashmail node `node` of net 250 that takes our packets in its
  // inbound and tosses them into *.MSG areas under peer<node>/.
  std::string PeerToss(int node, const std::vector<std::string>& packets) {
    std::string peer = MakeDir("peer" + std::to_string(node));
    for (const char* d : {"in", "out", "tmp", "pkt", "netmail", "bad", "fido"}) fs::create_directories(peer + d);
    int n = 0;
    // Taken by value, because the end word may be appended and the caller's packets must stay as
    // they were.
    for (std::string packet : packets) {
      // Working packets have no end word yet; the outbound adds it.
      if (packet.size() < 2 || packet.compare(packet.size() - 2, 2, std::string(2, '\0')) != 0 ||
          PackedCopies(packet).empty()) {
        // Added when the packet does not already end in two zero bytes or when no copies can be
        // read from it. The length test comes first and keeps the subtraction from wrapping on a
        // shorter packet.
        packet += std::string(2, '\0');
      }
      // The stream is a temporary that closes at the end of the statement, so the packet is
      // complete on disk before crashmail starts. Names count up from 10000000.pkt, which keeps
      // them eight digits long.
      std::ofstream(peer + "in/" + std::to_string(10000000 + n++) + ".pkt", std::ios::binary) << packet;
    }
    // Our node is the peer's only link, and FIDO.TEST its only echo area. BAD collects mail that
    // crashmail will not accept, so the test can require it to be empty.
    std::ofstream(peer + "prefs") << "SYSOP \"Peer Sysop\"\n"
                                  << "LOGFILE \"" << peer << "cm.log\"\nLOGLEVEL 5\n"
                                  << "DUPEFILE \"" << peer << "dupes\" 200\n"
                                  << "INBOUND \"" << peer << "in\"\nOUTBOUND \"" << peer << "out\"\n"
                                  << "TEMPDIR \"" << peer << "tmp\"\nCREATEPKTDIR \"" << peer << "tmp\"\n"
                                  << "PACKETDIR \"" << peer << "pkt\"\nSTATSFILE \"" << peer << "stats\"\n"
                                  << "IMPORTSEENBY\nAKA 2:250/" << node << "\nNODE 2:250/10 \"\" \"\"\n"
                                  << "NETMAIL \"NETMAIL\" 2:250/" << node << " MSG \"" << peer << "netmail\"\n"
                                  << "AREA \"BAD\" 2:250/" << node << " MSG \"" << peer << "bad\"\n"
                                  << "AREA \"FIDO.TEST\" 2:250/" << node << " MSG \"" << peer << "fido\"\n"
                                  << "EXPORT 2:250/10\n";
    EXPECT_EQ(0, RunPeer("/usr/bin/crashmail", {"SETTINGS", peer + "prefs", "TOSS"}, peer, peer + "output", 60))
        << Slurp(peer + "output");
    return peer;
  }

  // Bodies of the *.MSG files of a crashmail area, by file name.
  static std::vector<std::string> AreaBodies(const std::string& area) {
    std::vector<std::string> bodies;
    for (const auto& e : fs::directory_iterator(area)) {
      std::string bytes = Slurp(e.path().string());
      // A *.MSG file starts with a 190-byte header and the text follows it, so a file no longer
      // than that has no body and is left out.
      if (bytes.size() > 190) bodies.push_back(bytes.substr(190));
    }
    return bodies;
  }

  // Runs the real program in the node's directory. The test calls it twice with the same
  // parameters, so differences come only from what the first run changed.
  ProcessResult Varno() { return RunProgram(VARNO_BINARY, {"EE", "NE", "EP", "NP"}, dir); }
};

TEST_F(ExportEndToEndTest, WaitingMailReachesCrashmailOnceAndTheWriterPays) {
  if (!PeerInstalled("/usr/bin/crashmail")) GTEST_SKIP() << "crashmail is not installed";
  const char kOrigin[] = "--- test\r * Origin: The sample node (2:250/10)\r";
  WriteSampleNode(dir);
  // Records 0 and 2 are echomail and record 1 is netmail to node 20 with a cost of 5. The two
  // index files below list the same numbers.
  WriteLocalBase(dir + "bbs/", {LocalEcho(2, "First echo", std::string("One.\r") + kOrigin),
                                LocalNet(1, 2, 250, 20, "Jane Sysop", 5),
                                LocalEcho(2, "Second echo", std::string("Two.\r") + kOrigin)});
  WriteFile("bbs/USERS.BBS", UsersFile({{"Jane Sysop", 100}}));
  WriteFile("bbs/ECHOMAIL.BBS", IndexFile({0, 2}));
  WriteFile("bbs/NETMAIL.BBS", IndexFile({1}));

  ProcessResult first = Varno();
  EXPECT_EQ(6, first.exitCode) << first.output;
  EXPECT_FALSE(FileThere("bbs/ECHOMAIL.BBS"));
  EXPECT_FALSE(FileThere("bbs/NETMAIL.BBS"));
  for (std::size_t r : {0u, 2u}) EXPECT_FALSE(TestByteBit(StoredHeader(r).msgAttr, kMsgAttrEchomailWaiting));
  EXPECT_FALSE(TestByteBit(StoredHeader(1).msgAttr, kMsgAttrNetmailWaiting));
  EXPECT_TRUE(TestByteBit(StoredHeader(1).netAttr, kNetAttrSent));
  // The writer started with a credit of 100 and the netmail cost 5, which leaves 95.
  EXPECT_EQ(95, CreditOf(ReadFile("bbs/USERS.BBS"), 0));

  std::map<std::string, std::string> packets = PacketsUnder(dir + "out");
  std::map<int, std::vector<std::string>> byNode;
  for (const auto& [name, bytes] : packets) byNode[PacketDestinationNode(bytes)].push_back(bytes);
  // Both links and no other node may have packets, and the indexing by node below relies on it.
  // The parentheses around the set keep the comma in its braces from splitting the macro's
  // arguments.
  ASSERT_EQ((std::set<int>{20, 21}), [&] {
    std::set<int> nodes;
    for (const auto& [node, list] : byNode) nodes.insert(node);
    return nodes;
  }());

  for (int node : {20, 21}) {
    std::string peer = PeerToss(node, byNode[node]);
    std::vector<std::string> echo = AreaBodies(peer + "fido");
    // Exactly two, so neither message was lost on the way nor tossed twice.
    ASSERT_EQ(2u, echo.size()) << "node " << node;
    for (const std::string& body : echo) {
      EXPECT_NE(std::string::npos, body.find("SEEN-BY: 250/10 20 21")) << body;
      EXPECT_NE(std::string::npos, body.find("PATH: 250/10")) << body;
      EXPECT_NE(std::string::npos, body.find("(2:250/10.0)")) << body;
    }
    EXPECT_TRUE(AreaBodies(peer + "bad").empty()) << "node " << node;
    // Only node 20 was addressed; node 21 must not see the netmail at all.
    std::vector<std::string> net = AreaBodies(peer + "netmail");
    if (node == 20) {
      ASSERT_EQ(1u, net.size());
      // The literal is split because E is a hexadecimal digit, and "\x01E" would be read as one
      // escape.
      EXPECT_NE(std::string::npos, net[0].find("\x01" "Exported: VarnoH 1.16@ 2:250/10.0")) << net[0];
    } else {
      EXPECT_TRUE(net.empty());
    }
  }

  // Nothing waits any more.
  ProcessResult second = Varno();
  EXPECT_EQ(0, second.exitCode) << second.output;
  EXPECT_EQ(packets, PacketsUnder(dir + "out"));
  EXPECT_EQ(95, CreditOf(ReadFile("bbs/USERS.BBS"), 0));
}

}  // namespace
