// Full working packets are handed over between messages: the unit of the
// inbound packet ends before the message that would take a packet past
// MAXPKT, and no copy ever does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/OutboundFileNames.h"
#include "packet/PacketHeader.h"
#include "run/UnitManifest.h"
#include "support/FaultFileSystems.h"
#include "support/MailMaker.h"
#include "support/PowerLossFileSystem.h"
#include "support/TossNode.h"

namespace {

constexpr std::int64_t kLimit = 1024;  // MAXPKT 1

// Dies where the group's end deletes the tossed packet: the manifest then
// lists every unit of the group.
class DyingAtDeletion : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  IoResult DeleteFile(const std::string& path) override {
    if (path.ends_with("00000001.PKT")) throw ProcessKilled{};
    return base_.DeleteFile(path);
  }
};

class HandOverTest : public TossNodeFixture {
 protected:
  HandOverTest() { WriteFile("VARNO.CTL", ReadFile("VARNO.CTL") + "MAXPKT 1\r\nLOGLEVEL 6\r\n"); }

  // Echomail of FIDO.TEST from 2:250/20: its copies go to 21 and, crash, 30.
  std::vector<TestMail> Mails() const {
    std::vector<TestMail> mails;
    for (int i = 0; i < 14; ++i) {
      TestMail m;
      m.area = "FIDO.TEST";
      m.subject = "Msg " + std::to_string(100 + i);
      m.text = std::string(static_cast<std::size_t>(120 + (i * 197) % 560), 'a' + static_cast<char>(i)) + "\r";
      mails.push_back(m);
    }
    return mails;
  }

  // The packets of one link in arc/: queued ones in order, then the working one.
  std::vector<std::string> PacketsOf(std::int16_t node, std::uint8_t flavour) const {
    const std::string name = DestinationFileName(2, 250, node, flavour);
    std::vector<std::string> packets;
    for (const std::string& q : Names("arc/VN_Queue")) {
      if (q.rfind(name + ".", 0) == 0) packets.push_back(Read("arc/VN_Queue/" + q));
    }
    if (FileThere("arc/VN_Pkts/" + name)) packets.push_back(Read("arc/VN_Pkts/" + name));
    return packets;
  }

  // The index of the first of `mails` each packet holds, by its subject.
  static int FirstIn(const std::string& packet, const std::vector<TestMail>& mails) {
    std::size_t best = std::string::npos;
    int first = -1;
    for (std::size_t i = 0; i < mails.size(); ++i) {
      const std::size_t at = packet.find(mails[i].subject);
      if (at < best) best = at, first = static_cast<int>(i);
    }
    return first;
  }
};

TEST_F(HandOverTest, APacketIsHandedOverBeforeTheMessageThatWouldPassIt) {
  const std::vector<TestMail> mails = Mails();
  const std::string inbound = PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, mails);
  WriteFile("in/00000001.PKT", inbound);
  std::map<int, std::int64_t> offsetOf;
  for (std::size_t i = 0; i < mails.size(); ++i) {
    std::vector<TestMail> before(mails.begin(), mails.begin() + static_cast<std::ptrdiff_t>(i));
    offsetOf[static_cast<int>(i)] = static_cast<std::int64_t>(PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, before).size()) - 2;
  }
  DyingAtDeletion dying(files);
  EXPECT_THROW(Toss({"PI", "EI", "EF", "EP", "ES"}, &dying), ProcessKilled);

  // Where a packet after a link's first begins, a unit begins.
  std::set<std::int64_t> newPackets;
  for (const auto& [node, flavour] : {std::pair<std::int16_t, std::uint8_t>{21, kFlavourNormal}, {30, kFlavourCrash}}) {
    const std::vector<std::string> packets = PacketsOf(node, flavour);
    ASSERT_GT(packets.size(), 3u) << node;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const bool queued = i + 1 < packets.size();
      EXPECT_LE(static_cast<std::int64_t>(packets[i].size()), kLimit + (queued ? 2 : 0)) << node << " packet " << i;
      if (queued) {
        EXPECT_EQ(packets[i].substr(packets[i].size() - 2), std::string(2, '\0'));
      }
      if (i > 0) newPackets.insert(offsetOf[FirstIn(packets[i], mails)]);
    }
  }
  // And before the first copy of that message.
  std::istringstream log(ReadFile("Varno.log"));
  std::string previous;
  int handOvers = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find("handed over") == std::string::npos) {
      previous = line;
      continue;
    }
    ++handOvers;
    EXPECT_TRUE(previous.find("[FIDO.TEST]") != std::string::npos || previous.find("handed over") != std::string::npos)
        << line << "\n after " << previous;
    previous = line;
  }
  EXPECT_GT(handOvers, 6);

  UnitManifest manifest;
  int slot = 0;
  ASSERT_TRUE(ReadManifest(files, dir + "quarn/", manifest, slot));
  std::set<std::int64_t> unitStarts;
  for (std::size_t i = 1; i < manifest.inputs.size(); ++i) {
    EXPECT_EQ(manifest.inputs[i].path, manifest.inputs[0].path);
    EXPECT_EQ(manifest.inputs[i].start, manifest.inputs[i - 1].next) << "unit " << i;
    unitStarts.insert(manifest.inputs[i].start);
  }
  EXPECT_EQ(unitStarts, newPackets);
  EXPECT_EQ(manifest.inputs.size(), newPackets.size() + 1) << "a unit ends only for a hand-over";

  // The next run finishes the group: each message once in each link's packets.
  EXPECT_EQ(0, Toss({"PI"}));
  EXPECT_FALSE(FileThere("in/00000001.PKT"));
  for (const auto& [node, flavour] : {std::pair<std::int16_t, std::uint8_t>{21, kFlavourNormal}, {30, kFlavourCrash}}) {
    std::string all;
    for (const std::string& p : PacketsOf(node, flavour)) all += p;
    for (const TestMail& m : mails) {
      const std::size_t at = all.find(m.subject);
      EXPECT_NE(at, std::string::npos) << node << " " << m.subject;
      EXPECT_EQ(all.find(m.subject, at + 1), std::string::npos) << node << " " << m.subject;
    }
  }
}

// A group that begins with a working packet an earlier group left (the
// netmail directory's pass forwards a netmail before the inbound packet is
// tossed) hands it over while open: a name listed at the group's start is
// renamed away and made again. Stopped dead or losing power at any change
// of the run, the next run leaves every message once in its link's packets.
TEST_F(HandOverTest, APacketLeftByAnEarlierGroupIsHandedOverOnceWhateverStopsTheRun) {
  const std::vector<std::string> kSwitches = {"PI", "EI", "EF", "NF", "EP", "NP", "ES"};
  std::vector<TestMail> mails = Mails();
  mails.resize(4);
  TestMail net;
  net.subject = "Routed netmail";
  net.destination = {2, 250, 21, 0};
  net.text = std::string(800, 'n') + "\r";
  const std::vector<std::pair<std::int16_t, std::uint8_t>> links = {{21, kFlavourNormal}, {30, kFlavourCrash}};
  auto lay = [&] {
    ResetNode();
    WriteFile("mail/1.MSG", MessageFileOf(net));
    WriteFile("in/00000001.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, mails));
  };
  auto expectOnce = [&](const std::string& what) {
    EXPECT_EQ(0, Count("in")) << what;
    for (const auto& [node, flavour] : links) {
      std::string all = SentTo(250, node);
      for (const std::string& p : PacketsOf(node, flavour)) all += p;
      std::vector<std::string> subjects;
      for (const TestMail& m : mails) subjects.push_back(m.subject);
      if (node == 21) subjects.push_back(net.subject);
      for (const std::string& subject : subjects) {
        const std::size_t at = all.find(subject);
        EXPECT_NE(at, std::string::npos) << what << ": " << node << " " << subject;
        EXPECT_EQ(all.find(subject, at + 1), std::string::npos) << what << ": " << node << " " << subject;
      }
    }
  };

  // The disk's own forcing costs time and shows nothing here.
  UnforcedFileSystem quick(files);
  // Stopped past the toss's done mark: its manifest holds the hand-over.
  lay();
  DyingAtDeletion dying(quick);
  EXPECT_THROW(Toss(kSwitches, &dying), ProcessKilled);
  UnitManifest manifest;
  int slot = 0;
  ASSERT_TRUE(ReadManifest(files, dir + "quarn/", manifest, slot));
  const std::string left = dir + "arc/VN_Pkts/" + DestinationFileName(2, 250, 21, kFlavourNormal);
  EXPECT_TRUE(std::any_of(manifest.renames.begin(), manifest.renames.end(),
                          [&](const UnitRename& r) { return r.from == left && r.kind == RenameKind::Rename; }));
  Toss(kSwitches, &quick);
  expectOnce("rolled forward");

  int kills = 0, cuts = 0;
  {
    lay();
    KillingFileSystem counter(quick, 0);
    EXPECT_EQ(5, Toss(kSwitches, &counter));
    kills = counter.changes();
    expectOnce("uncut");
  }
  {
    lay();
    PowerLossFileSystem counter(quick);
    EXPECT_EQ(5, Toss(kSwitches, &counter));
    cuts = counter.changes();
  }
  const int stride = std::getenv("VARNO_SLOW_TESTS") != nullptr ? 1 : 3;
  for (int at = 1; at <= kills; at += stride) {
    lay();
    KillingFileSystem killing(quick, at, at % 2 == 0);
    try {
      Toss(kSwitches, &killing);
    } catch (const ProcessKilled&) {
    }
    const std::string what = "kill at " + std::to_string(at) + " (after " +
                             (killing.log().empty() ? std::string("nothing") : killing.log().back()) + ")";
    Toss(kSwitches, &quick);
    expectOnce(what);
  }
  for (int at = 1; at <= cuts; at += stride) {
    lay();
    {
      PowerLossFileSystem disk(quick);
      disk.CutPowerAt(at);
      try {
        Toss(kSwitches, &disk);
      } catch (const ProcessKilled&) {
      }
      disk.LosePower();
    }
    Toss(kSwitches, &quick);
    expectOnce("power lost at " + std::to_string(at));
  }
}

}  // namespace
