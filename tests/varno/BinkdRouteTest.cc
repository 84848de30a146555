// Netmail through a hub over real binkd: A (2:250/10) links only B
// (2:250/20), B links A and C (2:250/30). A writes netmail to C on its board;
// its ROUTE line sends it to B, whose toss forwards it to its link C. Each
// node is a real varno with its own directories; each hop is one binkd
// session on 127.0.0.1 with session and packet passwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export/LocalBase.h"
#include "support/PeerProgram.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* kBinkd = "/usr/sbin/binkd";
constexpr const char* kPython = "/usr/bin/python3";

// Exchange carries mail over one hop and Varno processes it at a node; a test alternates the two.
// All state between steps lies in the files below each node's root, which Names, BaseOf and Read
// inspect.
class BinkdRouteTest : public RunFixture {
 protected:
  struct Node {
    // Ends in "/", since file names are appended directly.
    std::string root;
    std::string address;
    Texts links;
    // Zero until Exchange picks one; chosen anew on each attempt.
    int port = 0;
  };

  BinkdRouteTest() {
    a = {dir + "a/", "2:250/10", {"2:250/20"}};
    b = {dir + "b/", "2:250/20", {"2:250/10", "2:250/30"}};
    c = {dir + "c/", "2:250/30", {"2:250/20"}};
    for (Node* n : {&a, &b, &c}) {
      // Only A gets a ROUTE line, which sends all of zone 2 by way of B. B needs none for C, which
      // is its own link.
      WriteSampleNode(n->root, "ARCHIVEPATH " + n->root + "arc\r\nPASSWORDFILE " + n->root + "passwords\r\nOMMM\r\n" +
                                   (n == &a ? "ROUTE 2:250/20 2:*\r\n" : ""));
      for (const char* d : {"arc", "binkd-tmp", "insecure"}) std::filesystem::create_directories(n->root + d);
      std::string control = Read(n->root + "VARNO.CTL");
      // The 13 is the length of "NODE 2:250/10". That text must be in the sample control file, or
      // replace throws on the failed find.
      control.replace(control.find("NODE 2:250/10"), 13, "NODE " + n->address);
      Write(n->root + "VARNO.CTL", control);
      std::string links, passwords;
      for (const std::string& l : n->links) {
        links += " " + l;
        passwords += l + " " + PasswordOf(n->address, l) + "\r\n";
      }
      Write(n->root + "AREAS.BBS", "Origin line of " + n->address + "\r\n2 FIDO.TEST" + links + "\r\n");
      Write(n->root + "passwords", passwords);
    }
  }

  // Ordering the two addresses gives both ends the same password: 2:250/10 and 2:250/20 yield
  // "P1020" whichever comes first. The cut at 6 drops "2:250/", so addresses must have that prefix
  // length.
  static std::string PasswordOf(const std::string& x, const std::string& y) {
    return "P" + std::min(x, y).substr(6) + std::max(x, y).substr(6);
  }
  // A file that cannot be opened reads as empty, so Logs and ListenLines also work before binkd
  // has written a log.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  int Varno(const Node& n, const std::vector<std::string>& parameters) {
    return RunPeer(VARNO_BINARY, parameters, n.root, n.root + "varno.out", 60);
  }

  // Both ports must be set before this is called. The file is replaced each time and names a
  // single peer, so B knows only A in the first session and only C in the second. The session
  // password is the same one the nodes use for packets.
  void WriteBinkdConfig(const Node& n, const Node& peer) {
    Write(n.root + "binkd.cfg",
          "domain fidonet " + n.root + "out 2\naddress " + n.address + "@fidonet\nsysname " + n.address +
              "\nsysop x\nlocation x\nnodeinfo 9600,TCP,BINKP\ninbound " + n.root + "in\ninbound-nonsecure " +
              n.root + "insecure\ntemp-inbound " + n.root + "binkd-tmp\nlog " + n.root + "binkd.log\nloglevel 5\n" +
              "iport " + std::to_string(n.port) + "\noport " + std::to_string(n.port) + "\nnode " + peer.address +
              "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " " + PasswordOf(n.address, peer.address) + " -\n");
  }

  int ListenLines(const Node& n) {
    const std::string log = Read(n.root + "binkd.log");
    int count = 0;
    for (std::size_t at = log.find("listen on"); at != std::string::npos; at = log.find("listen on", at + 1)) ++count;
    return count;
  }

  // `listener` listens, `poller` polls it once; both send what they hold.
  int Exchange(Node& poller, Node& listener) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      poller.port = FreeLocalPort();
      listener.port = FreeLocalPort();
      WriteBinkdConfig(poller, listener);
      WriteBinkdConfig(listener, poller);
      // The log keeps lines from earlier attempts, so the count is taken before the server starts
      // and only a higher one means that this server is listening.
      const int listening = ListenLines(listener);
      PeerProcess server(kBinkd, {"-s", listener.root + "binkd.cfg"}, listener.root, listener.root + "binkd.out");
      if (!server.started()) break;
      bool up = false;
      // Waits at most 400 times 25 ms, about 10 seconds, and gives up early if the server ends,
      // for example because its port was taken meanwhile. The next attempt then picks new ports.
      for (int i = 0; i < 400 && !(up = ListenLines(listener) > listening) && server.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (!up) continue;
      const int code = RunPeer(kBinkd, {"-p", "-P", listener.address + "@fidonet", poller.root + "binkd.cfg"},
                               poller.root, poller.root + "binkd.out", 30);
      // The listener's session ends after the poller's and only then
      // deletes what it sent.
      EXPECT_TRUE(server.WaitUntilAlone(30)) << "the listener's binkd session did not end\n" << Logs();
      // This is the poller's exit code; the listener's end is checked only by the expectation
      // above.
      return code;
    }
    ADD_FAILURE() << "binkd did not listen\n" << Logs();
    return -1;
  }

  Texts BaseOf(const Node& n) {
    const std::string listing = n.root + "list-base.out";
    EXPECT_EQ(0, RunPeer(kPython, {VARNO_SOURCE_DIR "/tools/list-base", n.root + "bbs"}, dir, listing, 30));
    Texts lines;
    std::istringstream in(Read(listing));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("MSGINFO", 0) == 0) continue;
      std::istringstream words(line);
      std::string board, number, rest;
      words >> board >> number;
      std::getline(words, rest);
      // Finds the third " | ", the one after the subject, by starting each search 3 characters
      // past the previous bar. What is left is from, to and subject; the substr from 1 drops the
      // blank that follows the message number.
      std::size_t dateBar = rest.find(" | ", rest.find(" | ", rest.find(" | ") + 3) + 3);
      lines.push_back(board + " " + rest.substr(1, dateBar - 1));
    }
    return lines;
  }

  static Texts Names(const std::string& directory) {
    Texts names;
    // A missing directory gives an empty list, so an empty result does not prove that the
    // directory exists.
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(directory, error)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Logs() {
    std::string text;
    for (const Node* n : {&a, &b, &c}) {
      text += "--- varno " + n->address + ":\n" + Read(n->root + "Varno.log") + "--- binkd " + n->address + ":\n" +
              Read(n->root + "binkd.log");
    }
    return text;
  }

  Node a, b, c;
};

TEST_F(BinkdRouteTest, NetmailFromAReachesCThroughB) {
  if (!(PeerInstalled(kBinkd) && PeerInstalled(kPython))) GTEST_SKIP() << "binkd or python3 is not installed";
  LocalMessage netmail = LocalNet(1, 2, 250, 30, "Jane Sysop", 0);
  netmail.subject = "Through the hub";
  netmail.text = "For C, by way of B.\r";
  WriteLocalBase(a.root + "bbs/", {netmail});
  ASSERT_EQ(4, Varno(a, {"NE", "NP"})) << Logs();
  // Nothing for C itself at A: the packet is B's.
  ASSERT_EQ(Names(a.root + "out"), Texts{"00FA0014.OUT"}) << Logs();

  // The node holding the mail polls each time, first A to B, then B to C. B must toss in between,
  // because that run makes the packet for C.
  ASSERT_EQ(0, Exchange(a, b)) << Logs();
  EXPECT_TRUE(Names(a.root + "out").empty()) << Logs();
  ASSERT_EQ(Names(b.root + "in").size(), 1u) << Logs();
  EXPECT_EQ(0, Varno(b, {"PI", "PS", "NI", "NF", "NP"})) << Logs();
  // B only passes the netmail on, so its own base stays empty. The packet is named for C in hex:
  // net 250 is 00FA, node 30 is 001E.
  EXPECT_TRUE(BaseOf(b).empty()) << Logs();
  ASSERT_EQ(Names(b.root + "out"), Texts{"00FA001E.OUT"}) << Logs();

  ASSERT_EQ(0, Exchange(b, c)) << Logs();
  ASSERT_EQ(Names(c.root + "in").size(), 1u) << Logs();
  EXPECT_EQ(4, Varno(c, {"PI", "PS", "NI"})) << Logs();
  // The subject was written as "Through the hub"; at C it is expected with every word capitalised.
  EXPECT_EQ(BaseOf(c), Texts{"1 Jane Sysop | Joe User | Through The Hub"}) << Logs();
  for (const Node* n : {&a, &b, &c}) {
    EXPECT_TRUE(Names(n->root + "bad").empty()) << n->address << Logs();
    // Files here would mean that a session ran without its password being accepted.
    EXPECT_TRUE(Names(n->root + "insecure").empty()) << n->address << Logs();
  }
  // B's Via line went along with the message.
  const std::string text = Read(c.root + "bbs/MSGTXT.BBS");
  // BaseOf does not return message text, so the Via line is looked for in the raw text file of C's
  // base.
  EXPECT_NE(text.find("Via: Varno"), std::string::npos) << text;
  EXPECT_NE(text.find("@2:250/20.0"), std::string::npos) << text;
}

}  // namespace
