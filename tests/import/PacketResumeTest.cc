#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "import/CrashFile.h"
#include "import/CrashMark.h"
#include "import/TossFixture.h"
#include "run/UnitFiles.h"
#include "support/FaultFileSystems.h"

namespace {

const std::vector<std::string> kTexts = {"one\r", "two\r", "three\r"};

class PacketResumeTest : public TossFixture {
 protected:
  PacketResumeTest() { WriteFile("in/00000001.PKT", PacketBytes(kTexts)); }

  std::string Packet() const { return in + "00000001.PKT"; }

  // Writes the state a dead run would leave: the record with name and offset, and the mark with
  // the boot id. With an empty bootId no mark is written, so nothing tells in which boot the
  // record was made.
  void WriteRecord(const std::string& name, std::int32_t offset, const std::string& bootId = "boot-1") {
    std::array<std::uint8_t, kCrashRecordBytes> record{};
    EncodeCrashRecord(CrashRecord{name, offset, 1, 1, {}}, record);
    WriteFile("quarn/Varno.CRF", std::string(record.begin(), record.end()));
    std::array<std::uint8_t, kCrashMarkBytes> mark{};
    EncodeCrashMark(CrashMark{bootId, "", 0}, mark);
    if (!bootId.empty()) WriteFile("quarn/Varno.CRM", std::string(mark.begin(), mark.end()));
  }

  // Reads the mark through a fresh run, as the next start would. An empty name means that no
  // packet is held responsible for a stop.
  std::string MarkedPacket() {
    auto run = NewRun(files);
    CrashMark mark;
    EXPECT_TRUE(ReadCrashMark(*run, mark));
    return mark.packetName;
  }

  std::vector<std::string> ResumeLines() const {
    std::vector<std::string> lines;
    for (const std::string& e : LogEntries()) {
      if (e.find("Resum") != std::string::npos || e.find("Tossed from") != std::string::npos ||
          e.find("twice") != std::string::npos || e.find("again from its start") != std::string::npos) {
        lines.push_back(e);
      }
    }
    return lines;
  }

  std::string AgainLine(std::size_t index) const {
    return "  Tossing " + Packet() + " again from its start, interrupted at offset " +
           std::to_string(MessageOffset(kTexts, index));
  }

  // The end state of a settled packet: inbound name gone, no record to resume from and no packet
  // named in the mark. Something left over would steer the next start wrongly.
  void ExpectClean() {
    EXPECT_FALSE(FileThere("in/00000001.PKT"));
    EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
    EXPECT_EQ("", MarkedPacket());
  }
};

// What a killed run did with the packet is undone by the next, which tosses
// it from its start: every message once, whatever the point of the kill.
TEST_F(PacketResumeTest, AKillAtEveryWriteTossesEachMessageOnce) {
  int kills = 0;
  for (int killAt = 1;; ++killAt) {
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(quarn);
    std::filesystem::remove(Path("base.txt"));
    MakeDir("quarn");
    WriteFile("in/00000001.PKT", PacketBytes(kTexts));
    WriteFile("Varno.log", "");
    KillingFileSystem killing(files, killAt);
    RecordingRouter dying;
    try {
      TossRun(killing, dying);
    } catch (const ProcessKilled&) {
    }
    if (!killing.killed()) break;
    ++kills;
    RecordingRouter fresh;
    TossRun(files, fresh);
    EXPECT_EQ(kTexts, BaseTexts()) << "kill at " << killAt << ": " << killing.log().size() << " changes let through";
    ExpectClean();
    EXPECT_EQ(std::vector<std::string>{}, Names("in")) << "kill at " << killAt;
  }
  EXPECT_GE(kills, 8);
}

TEST_F(PacketResumeTest, TheSameDeathTwiceAtOneMessageSetsThatMessageAside) {
  for (int run = 1; run <= 2; ++run) {
    RecordingRouter dying;
    dying.dieOn = "two\r";
    EXPECT_THROW(TossRun(files, dying), ProcessKilled) << "run " << run;
  }
  EXPECT_EQ(Packet(), MarkedPacket());
  RecordingRouter third;
  TossRun(files, third);
  EXPECT_EQ((std::vector<std::string>{"one\r", "three\r"}), third.routed);
  EXPECT_EQ((std::vector<std::string>{"one\r", "three\r"}), BaseTexts());
  EXPECT_EQ(std::vector<std::string>{"Bad Messages: two\r"}, third.badMessages);
  EXPECT_EQ(std::vector<std::string>{}, Names("in"));
  const std::string offset = std::to_string(MessageOffset(kTexts, 1));
  EXPECT_EQ((std::vector<std::string>{AgainLine(1), ":  Bad Message - " + Packet() + " stopped the run twice at offset " +
                                                       offset + " - set aside"}),
            ResumeLines());
  ExpectClean();
}

// A message that stops a third run while it is read to be set aside takes
// the rest of its packet with it: from its offset on, the packet becomes a
// bad "Pkt" file; what came before stays tossed once.
TEST_F(PacketResumeTest, AMessageThatCannotEvenBeSetAsideTakesTheRestOfThePacketAside) {
  for (int run = 1; run <= 3; ++run) {
    RecordingRouter dying;
    dying.dieOn = "two\r";
    dying.dieOnBad = run == 3;
    EXPECT_THROW(TossRun(files, dying), ProcessKilled) << "run " << run;
  }
  RecordingRouter fourth;
  TossRun(files, fourth);
  EXPECT_EQ(std::vector<std::string>{"one\r"}, BaseTexts());
  EXPECT_EQ(std::vector<std::string>{"BadPkt.000"}, Names("in"));
  const std::string whole = PacketBytes(kTexts);
  const std::size_t second = static_cast<std::size_t>(MessageOffset(kTexts, 1));
  EXPECT_EQ(whole.substr(0, 58) + whole.substr(second), ReadFile("in/BadPkt.000"));
  const std::string line = ":  Bad Packet - " + Packet() + " stopped the run reading offset " +
                           std::to_string(second) + " - set aside from there";
  const std::vector<std::string> entries = LogEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), line), entries.end());
  ExpectClean();
}

TEST_F(PacketResumeTest, EndsThroughTheExitProcedureResumeTheSameWay) {
  const struct {
    int code;
    bool setAside;
  } kCases[] = {
      {255, false},  // user break
      {210, false},  // no disk space
      {209, false},  // configuration fault
      {101, false},  // disk full
      {5, true},     // another I/O error points at the message
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(in);
    std::filesystem::remove(Path("base.txt"));
    WriteFile("in/00000001.PKT", PacketBytes(kTexts));
    for (int run = 1; run <= 2; ++run) {
      RecordingRouter stopping;
      stopping.stopOn = "two\r";
      stopping.stopCode = c.code;
      EXPECT_EQ(c.code, TossRunToExit(files, stopping)) << c.code;
    }
    RecordingRouter last;
    EXPECT_EQ(0, TossRunToExit(files, last));
    if (c.setAside) {
      EXPECT_EQ((std::vector<std::string>{"one\r", "three\r"}), BaseTexts()) << c.code;
      EXPECT_EQ(std::vector<std::string>{"Bad Messages: two\r"}, last.badMessages) << c.code;
      EXPECT_EQ(std::vector<std::string>{}, Names("in")) << c.code;
    } else {
      EXPECT_EQ(kTexts, BaseTexts()) << c.code;
      EXPECT_EQ(std::vector<std::string>{}, Names("in")) << c.code;
    }
    ExpectClean();
  }
}

// The boot the crash record was written in no longer matters: what the disk
// holds of the interrupted run is undone either way.
TEST_F(PacketResumeTest, AfterARestartOfTheMachineNothingIsTossedTwice) {
  RecordingRouter dying;
  dying.dieOn = "three\r";
  EXPECT_THROW(TossRun(files, dying), ProcessKilled);
  system.bootId = "boot-2";
  RecordingRouter fresh;
  TossRun(files, fresh);
  EXPECT_EQ(kTexts, BaseTexts());
  EXPECT_EQ(std::vector<std::string>{AgainLine(2)}, ResumeLines());
  ExpectClean();
}

// The crash record only records: whatever offset it names, with no group of
// units that left the packet there the packet is tossed from its start (a
// stale record must never skip mail of a packet that took its name).
TEST_F(PacketResumeTest, ACrashRecordAloneNeverMovesTheStart) {
  const std::int32_t size = static_cast<std::int32_t>(PacketBytes(kTexts).size());
  const std::int32_t second = MessageOffset(kTexts, 1);
  const struct {
    const char* what;
    std::string name;
    std::int32_t offset;
    std::string bootId;
  } kCases[] = {
      {"the message in hand", Packet(), second, "boot-1"}, {"at the end", Packet(), size, "boot-1"},
      {"past the end", Packet(), size + 1, "boot-1"},     {"inside the header", Packet(), 30, "boot-1"},
      {"from its start", Packet(), 0, "boot-1"},          {"no side file", Packet(), second, ""},
      {"packet gone", in + "gone.PKT", second, "boot-1"}, {"a directory", dir + "in", second, "boot-1"},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(quarn);
    MakeDir("quarn");
    WriteFile("in/00000001.PKT", PacketBytes(kTexts));
    WriteFile("Varno.log", "");
    WriteRecord(c.name, c.offset, c.bootId);
    RecordingRouter router;
    TossRun(files, router);
    EXPECT_EQ(kTexts, router.routed) << c.what;
    EXPECT_EQ(std::vector<std::string>{}, ResumeLines()) << c.what;
    EXPECT_EQ(std::vector<std::string>{}, Names("in")) << c.what;
    EXPECT_FALSE(FileThere("quarn/Varno.CRF")) << c.what;
  }
}

// A group is full after 5,000 messages or 8 MiB of input: the unit ends at
// that message boundary and the rest of the packet goes on in a new group.
// A kill in the second group undoes only that group, and the next run goes
// on from the boundary: every message once.
TEST_F(PacketResumeTest, AFullGroupEndsBetweenTwoMessagesAndAKillAfterItUndoesOnlyTheRest) {
  auto bytesOf = [](const std::string& text) { return MessageOffset({text}, 1) - MessageOffset({}, 0); };
  std::vector<std::string> many, large;
  for (int i = 0; i < kGroupMessages + 2; ++i) many.push_back("m" + std::to_string(i) + "\r");
  // Messages of 12 KB: the group fills by its bytes long before 5,000.
  std::int64_t input = 0;
  std::size_t full = 0;  // the first message of the second group
  while (full == 0 || large.size() < full + 2) {
    large.push_back("l" + std::to_string(large.size()) + std::string(12000, 'x') + "\r");
    input += bytesOf(large.back());
    if (full == 0 && input >= kGroupInputBytes) full = large.size();
  }
  for (const std::vector<std::string>* texts : {&many, &large}) {
    const std::size_t boundary = texts == &many ? static_cast<std::size_t>(kGroupMessages) : full;
    const std::string what = texts == &many ? "5,000 messages" : "8 MiB";
    std::filesystem::remove_all(dir + "in");
    std::filesystem::remove_all(dir + "quarn");
    std::filesystem::remove(dir + "base.txt");
    MakeDir("quarn");
    WriteFile("Varno.log", "");
    WriteFile("in/00000001.PKT", PacketBytes(*texts));
    RecordingRouter dying;
    dying.dieOn = (*texts)[boundary + 1];
    EXPECT_THROW(TossRun(files, dying), ProcessKilled) << what;
    RecordingRouter next;
    TossRun(files, next);
    EXPECT_EQ((std::vector<std::string>{(*texts)[boundary], (*texts)[boundary + 1]}), next.routed) << what;
    EXPECT_EQ(*texts, BaseTexts()) << what;
    const std::string at = std::to_string(MessageOffset(*texts, boundary));
    std::vector<std::string> lines;
    for (const std::string& e : LogEntries()) {
      if (e.find("offset") != std::string::npos) lines.push_back(e);
    }
    EXPECT_EQ((std::vector<std::string>{"  Tossing " + Packet() + " again from offset " + at +
                                            ", interrupted at offset " +
                                            std::to_string(MessageOffset(*texts, boundary + 1)),
                                        "  Resuming " + Packet() + " at offset " + at}),
              lines)
        << what;
    ExpectClean();
  }
}

TEST_F(PacketResumeTest, AShortRecordIsDroppedAndThePacketTossedFromItsStart) {
  // There is no mark file either, yet no line about a restart is expected, unlike the row without
  // a side file above. A record of the wrong length counts as no record at all.
  WriteFile("quarn/Varno.CRF", std::string(100, 'x'));
  RecordingRouter router;
  TossRun(files, router);
  EXPECT_EQ(kTexts, router.routed);
  EXPECT_EQ(std::vector<std::string>{}, ResumeLines());
  ExpectClean();
}

TEST_F(PacketResumeTest, ARecordNamingAFileOutsideThePacketDirectoriesIsIgnored) {
  MakeDir("elsewhere");
  const struct {
    const char* what;
    std::string name;
  } kCases[] = {
      {"a packet in another directory", dir + "elsewhere/00000002.PKT"},
      {"a file that is no packet", dir + "elsewhere/notes.txt"},
      {"a way out of the inbound", in + "../elsewhere/00000002.PKT"},
  };
  for (const auto& c : kCases) {
    WriteFile("elsewhere/00000002.PKT", PacketBytes(kTexts));
    WriteFile("elsewhere/notes.txt", "private");
    std::filesystem::remove_all(in);
    MakeDir("in");
    WriteFile("Varno.log", "");
    WriteRecord(c.name, MessageOffset(kTexts, 1));
    RecordingRouter router;
    TossRun(files, router);
    EXPECT_EQ(std::vector<std::string>{}, router.routed) << c.what;
    EXPECT_TRUE(FileThere("elsewhere/00000002.PKT")) << c.what;
    EXPECT_EQ("private", ReadFile("elsewhere/notes.txt")) << c.what;
    EXPECT_EQ(std::vector<std::string>{}, Names("in")) << c.what;
    std::vector<std::string> lines;
    for (const std::string& e : LogEntries()) {
      if (e.find("Crash record") != std::string::npos) lines.push_back(e);
    }
    EXPECT_EQ(std::vector<std::string>{": Crash record names " + c.name + " outside the packet directories - ignored"},
              lines) << c.what;
    EXPECT_FALSE(FileThere("quarn/Varno.CRF")) << c.what;
  }
}

TEST_F(PacketResumeTest, AUserBreakInsideAMessageIsActedOnAfterIt) {
  RecordingRouter router;
  router.breakOn = "two\r";
  router.breakTo = &userBreak;
  EXPECT_EQ(TossRunToExit(files, router), 255);
  // The message in hand was finished, not cut off inside a log line.
  EXPECT_EQ((std::vector<std::string>{"one\r", "two\r"}), BaseTexts());
  userBreak.requested = false;
  RecordingRouter next;
  TossRun(files, next);
  EXPECT_EQ(kTexts, BaseTexts());
  ExpectClean();
}

}  // namespace
