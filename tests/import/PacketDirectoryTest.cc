#include "import/PacketDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "import/TossFixture.h"
#include "packet/PacketBytes.h"
#include "support/FaultFileSystems.h"

namespace {

class PacketDirectoryTest : public TossFixture {
 protected:
  // The log entries at level 4 and above ("* text" etc.), without the
  // "Processing:" lines.
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (const std::string& e : LogEntries()) {
      // rfind with position 0 can match at the start of the entry alone, so an entry that has this
      // text further on is kept.
      if (e.rfind("  Processing: ", 0) != 0) out.push_back(e);
    }
    return out;
  }
};

// Ours keeps the header as Header() builds it. The other two change the product code, and TwoPlus
// also fills in the capability words, zones and point of a type 2+ header.
enum Product { Ours, Other, TwoPlus };

// One row of the security table. The flags ps and pf go to pktSecurity and pktForward of the run,
// own says whether the packet is addressed to us, and the password is written into the packet
// header.
struct SecurityCase {
  const char* what;
  Product product;
  bool own;
  bool ps, pf;
  std::string password;
  const char* outcome;  // "tossed", "forwarded", "BadPkt"
  const char* line;     // the level-4 line, if any
};

TEST_F(PacketDirectoryTest, HeaderAndSecurityTable) {
  const char* kSecurity = ":  Bad Packet - Packet failed import security check";
  const char* kPassword = ":  Bad Packet - Packet failed password check";
  const SecurityCase kCases[] = {
      {"no checks", Ours, true, false, false, "", "tossed", nullptr},
      {"no checks, foreign", Ours, false, false, false, "WRONG", "tossed", nullptr},
      {"PS right", Ours, true, true, false, "SECRET", "tossed", nullptr},
      {"PS wrong", Ours, true, true, false, "WRONG", "BadPkt", kPassword},
      {"PS none", Ours, true, true, false, "", "BadPkt", kPassword},
      {"PS foreign", Ours, false, true, false, "SECRET", "BadPkt", kSecurity},
      {"PF foreign", Ours, false, false, true, "WRONG", "forwarded", nullptr},
      {"PS PF foreign", Ours, false, true, true, "WRONG", "forwarded", nullptr},
      {"PS PF own wrong", Ours, true, true, true, "WRONG", "BadPkt", kPassword},
      // Other products are password-checked too, on net/node/point.
      {"other PS right", Other, true, true, false, "SECRET", "tossed", nullptr},
      {"other PS wrong", Other, true, true, false, "WRONG", "BadPkt", kPassword},
      {"other PS none", Other, true, true, false, "", "BadPkt", kPassword},
      {"other PS foreign", Other, false, true, false, "SECRET", "BadPkt", kSecurity},
      {"other PF foreign", Other, false, false, true, "WRONG", "tossed", nullptr},
      {"other PS PF foreign right", Other, false, true, true, "SECRET", "tossed", nullptr},
      {"other PS PF foreign wrong", Other, false, true, true, "WRONG", "BadPkt", kPassword},
      // A type 2+ header names the sending point and the zones.
      {"2+ point PS right", TwoPlus, true, true, false, "PNT", "tossed", nullptr},
      {"2+ point PS wrong", TwoPlus, true, true, false, "SECRET", "BadPkt", kPassword},
      {"2+ foreign zone PS", TwoPlus, false, true, false, "PNT", "BadPkt", kSecurity},
  };
  const std::vector<std::string> texts = {"First\r", "Second\r"};
  for (const SecurityCase& c : kCases) {
    std::filesystem::remove_all(in);
    MakeDir("in");
    WriteFile("Varno.log", "");
    PacketHeader h = Header();
    if (!c.own) h.destNode = 99;
    SetPacketPasswordText(h, c.password);
    if (c.product != Ours) {
      h.productCode = 0x1A;
      // Bytes another product may put where ours has zones and points.
      h.origZone = 7;
      h.destZone = 7;
      h.origPoint = 3;
      h.destPoint = 3;
    }
    if (c.product == TwoPlus) {
      // From the point 2:250/30.1 (its password is PNT); a foreign
      // destination is the right node in the wrong zone.
      h.origNode = 30;
      h.destPoint = 0x0100;  // the capability word, byte-swapped
      h.fill[2] = 0x01;      // 44: capability word 0x0001
      h.fill[4] = 2;         // 46: origin zone
      h.fill[6] = c.own ? 2 : 3;  // 48: destination zone
      h.fill[8] = 1;         // 50: origin point
    }
    std::string bytes = HeaderBytes(h) + Packed(texts[0]) + Packed(texts[1]) + Word(0);
    WriteFile("in/00000001.PKT", bytes);
    RecordingRouter router;
    auto run = NewRun(files);
    run->settings.passwordFile = ctx.settings.passwordFile;
    run->settings.pktSecurity = c.ps;
    run->settings.pktForward = c.pf;
    run->router = &router;
    router.baseFile = Path("base.txt");
    TossPacketDirectory(*run, in, true);

    std::string outcome = !router.routed.empty() ? "tossed" : !router.forwarded.empty() ? "forwarded" : "BadPkt";
    EXPECT_EQ(c.outcome, outcome) << c.what;
    if (outcome == "tossed") {
      EXPECT_EQ(texts, router.routed) << c.what;
    }
    if (outcome == "forwarded") {
      EXPECT_EQ(std::vector<std::string>{in + "00000001.PKT"}, router.forwarded);
    }
    if (outcome == "BadPkt") {
      EXPECT_EQ(bytes, ReadFile("in/BadPkt.000")) << c.what;
    }
    // A forwarded packet goes with its group's end; a bad one was renamed.
    EXPECT_FALSE(FileThere("in/00000001.PKT")) << c.what;
    std::vector<std::string> expected;
    if (c.line != nullptr) expected = {c.line, ": Pkt Renamed - " + in + "BadPkt.000"};
    EXPECT_EQ(expected, Reports()) << c.what;
    EXPECT_EQ(0, run->crash.inProgress);
    EXPECT_FALSE(FileThere("quarn/Varno.CRF")) << c.what;
  }
}

TEST_F(PacketDirectoryTest, BadHeaders) {
  const struct {
    const char* what;
    std::string bytes;
    bool setAside;  // else deleted
    std::string line;
  } kCases[] = {
      {"empty", "", false, ":  Bad Packet - Zero Length - Erased"},
      {"57 bytes", HeaderBytes(Header()).substr(0, 57), true, ":  Bad Packet - Packet Header is Short"},
      {"type 3", [&] {
         PacketHeader h = Header();
         h.packetType = 3;
         return HeaderBytes(h) + Packed("x\r") + Word(0);
       }(),
       true, ":  Bad Packet - Packet is type 3 - Can not process"},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(in);
    MakeDir("in");
    WriteFile("Varno.log", "");
    WriteFile("in/00000001.PKT", c.bytes);
    RecordingRouter router;
    TossRun(files, router);
    EXPECT_TRUE(router.routed.empty()) << c.what;
    std::vector<std::string> expected = {c.line};
    if (c.setAside) expected.push_back(": Pkt Renamed - " + in + "BadPkt.000");
    EXPECT_EQ(expected, Reports()) << c.what;
    EXPECT_EQ(c.setAside ? std::vector<std::string>{"BadPkt.000"} : std::vector<std::string>{}, Names("in"))
        << c.what;
    EXPECT_EQ((std::vector<std::string>{"Varno.CRM", "Varno.UN0", "Varno.UN1"}), Names("quarn")) << c.what;
  }
}

TEST_F(PacketDirectoryTest, FaultsInsideThePacket) {
  const std::string head = HeaderBytes(Header());
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> routed;
    bool setAside;
  } kCases[] = {
      {"no messages", head + Word(0), {}, false},
      {"no end word", head + Packed("a\r") + Packed("b\r"), {"a\r", "b\r"}, false},
      {"bad message type", head + Packed("a\r") + Packed(PackedFields{}, 3) + Packed("c\r"), {"a\r"}, true},
      {"short", head + Packed("a\r") + Packed("b\r").substr(0, 20), {"a\r"}, false},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(in);
    MakeDir("in");
    WriteFile("in/00000001.PKT", c.bytes);
    RecordingRouter router;
    TossRun(files, router);
    EXPECT_EQ(c.routed, router.routed) << c.what;
    EXPECT_EQ(c.setAside ? std::vector<std::string>{"BadPkt.000"} : std::vector<std::string>{}, Names("in"))
        << c.what;
    if (c.setAside) {
      EXPECT_EQ(c.bytes, ReadFile("in/BadPkt.000")) << c.what;
    }
    // The group's after-mark step runs for a packet set aside too: MSGINFO
    // counts what it stored before the fault.
    EXPECT_EQ(1, router.finished) << c.what;
    EXPECT_FALSE(FileThere("quarn/Varno.CRF")) << c.what;
  }
}

TEST_F(PacketDirectoryTest, OnlyRegularFilesAreTossedFromASnapshotOfTheListing) {
  WriteFile("in/00000001.PKT", PacketBytes({"one\r"}));
  MakeDir("in/dir.pkt");
  // Opening a fifo to read normally blocks until there is a writer, so the kind of file must be
  // known before it is opened.
  ASSERT_EQ(0, ::mkfifo(Path("in/fifo.pkt").c_str(), 0600));
  // The link leads to a good packet. If it were followed, "one" would be routed twice.
  std::filesystem::create_symlink(Path("in/00000001.PKT"), Path("in/link.pkt"));
  RecordingRouter router;
  TossRun(files, router);
  EXPECT_EQ(std::vector<std::string>{"one\r"}, router.routed);
  std::vector<std::string> reports;
  for (const std::string& e : Reports()) {
    if (e.find("regular") != std::string::npos) reports.push_back(e);
  }
  EXPECT_EQ((std::vector<std::string>{":  Bad Packet - " + in + "dir.pkt is not a regular file - Skipped",
                                      ":  Bad Packet - " + in + "fifo.pkt is not a regular file - Skipped",
                                      ":  Bad Packet - " + in + "link.pkt is not a regular file - Skipped"}),
            [&] {
              // The directory listing has no fixed order, so the entries are sorted before they
              // are compared.
              std::sort(reports.begin(), reports.end());
              return reports;
            }());
}

// Drops a new packet into the inbound directory while the first is tossed.
class ArrivingRouter : public RecordingRouter {
 public:
  // Full path of the packet to create; empty means none. It is cleared after use, so a later
  // packet does not create the file again.
  std::string arrival;
  void FinishPacket(RunContext& ctx) override {
    RecordingRouter::FinishPacket(ctx);
    if (!arrival.empty()) {
      // The new file is empty. A pass that did pick it up would erase it as zero length, and the
      // test would find the directory empty.
      FileHandle handle = kNoFile;
      ctx.files().CreateFile(arrival, handle);
      ctx.files().CloseFile(handle);
      arrival.clear();
    }
  }
};

TEST_F(PacketDirectoryTest, APacketArrivingDuringThePassWaitsForTheNext) {
  WriteFile("in/00000001.PKT", PacketBytes({"one\r"}));
  ArrivingRouter router;
  router.arrival = in + "00000002.PKT";
  TossRun(files, router);
  EXPECT_EQ(1, router.finished);
  EXPECT_EQ(std::vector<std::string>{"00000002.PKT"}, Names("in"));
}

// Logs forcing and deleting, to check their order.
class OrderFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::vector<std::string> log;
  std::string root;  // directories are logged below it
  IoResult ForceWrittenFiles() override {
    log.push_back("force all");
    return base_.ForceWrittenFiles();
  }
  IoResult ForceFile(FileHandle handle) override {
    const std::string name = base_.NameOf(handle);
    log.push_back("force " + name.substr(name.find_last_of('/') + 1));
    return base_.ForceFile(handle);
  }
  IoResult ForceDirectory(const std::string& directory) override {
    std::string name = directory.back() == '/' ? directory : directory + "/";
    log.push_back("force " + (name.size() > root.size() ? name.substr(root.size()) : "./"));
    return base_.ForceDirectory(directory);
  }
  IoResult DeleteFile(const std::string& path) override {
    log.push_back("delete " + path.substr(path.find_last_of('/') + 1));
    return base_.DeleteFile(path);
  }
};

TEST_F(PacketDirectoryTest, APacketIsDeletedOnlyAfterItsEffectsAreForced) {
  WriteFile("in/00000001.PKT", PacketBytes({"one\r", "two\r"}));
  OrderFileSystem order(files);
  order.root = dir;
  RecordingRouter router;
  TossRun(order, router);
  // The open manifest and the record of the base's first growth force
  // themselves alone (a new slot its directory too). The forcing round
  // forces the written file, the manifest with the group's input and the
  // directory that got a new name; then the done mark (here without a
  // signature file, in the manifest), and only then does the packet go,
  // its directory forced before the idle manifest. The crash record and
  // the log are never forced.
  EXPECT_EQ((std::vector<std::string>{"delete Varno.CRF", "force Varno.UN0", "force quarn/", "force Varno.UN1",
                                      "force quarn/", "delete Varno.CRF", "force base.txt", "force Varno.UN0",
                                      "force ./", "force Varno.UN1", "delete 00000001.PKT", "force in/",
                                      "force Varno.UN0"}),
            order.log);
  EXPECT_EQ(1, router.finished);
}

// Refuses to open packets.
class LockedFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    // Just names ending in .PKT are refused, so the log and the crash files still work during the
    // pass.
    if (path.ends_with(".PKT")) return IoFail(DosError::AccessDenied, path);
    return base_.OpenFile(path, mode, handle);
  }
};

TEST_F(PacketDirectoryTest, APacketThatCannotBeOpenedIsReported) {
  WriteFile("in/00000001.PKT", PacketBytes({"one\r"}));
  LockedFileSystem locked(files);
  RecordingRouter router;
  TossRun(locked, router);
  // The packet stays in the directory under its own name, so a later run can try it again.
  EXPECT_EQ(":  Bad Packet - Can not be opened - File access denied", Reports().back());
  EXPECT_TRUE(FileThere("in/00000001.PKT"));
  EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
}

}  // namespace
