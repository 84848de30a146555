// New *.MSG files of a toss under a kill at every change: each message ends
// up in its directory exactly once, nothing numbered is ever taken away, and
// no numbered file is ever seen half written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FaultFileSystems.h"
#include "support/MailMaker.h"
#include "support/TossNode.h"

namespace {

// Without NI our netmail goes to the netmail directory, where the next
// run's pass over it leaves it alone.
const std::vector<std::string> kSwitches = {"PI", "EI", "EF", "EP"};
const char* const kDirectories[] = {"mail", "dup", "bad"};

class MessageFilesFaultTest : public TossNodeFixture {
 protected:
  void DropPackets() {
    Toss({});
    // Another program's message: never ours to touch.
    WriteFile("mail/1.MSG", MessageFileOf(Mail("", "An editor's message")));
    WriteFile("in/00000001.PKT",
              PacketOf({2, 250, 20, 0}, {2, 250, 10, 0},
                       {Mail("", "Net Alpha"), Mail("FIDO.TEST", "Echo Bravo"), Mail("NOT.HERE", "Bad Charlie")}));
    WriteFile("in/00000002.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0},
                                          {Mail("", "Net Delta"), Mail("FIDO.TEST", "Echo Bravo")}));
  }

  static TestMail Mail(const std::string& area, const std::string& subject) {
    TestMail mail;
    mail.area = area;
    mail.subject = subject;
    return mail;
  }

  // "dir/name" -> bytes of every numbered message file but the outbound's
  // file-attach messages (they name packets by the time).
  std::map<std::string, std::string> Numbered() const {
    std::map<std::string, std::string> files;
    for (const char* directory : kDirectories) {
      for (const std::string& name : Names(directory)) {
        const std::size_t dot = name.find('.');
        if (dot == std::string::npos || name.substr(dot) != ".MSG") continue;
        if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot), ::isdigit)) continue;
        std::string bytes = Read(std::string(directory) + "/" + name);
        if (bytes.rfind("ARCmail", 0) != 0) files[std::string(directory) + "/" + name] = bytes;
      }
    }
    return files;
  }

  // Directory and subject of each; the subject names the message.
  static std::vector<std::string> Contents(const std::map<std::string, std::string>& files) {
    std::vector<std::string> contents;
    for (const auto& [name, bytes] : files) contents.push_back(Label(name, bytes));
    std::sort(contents.begin(), contents.end());
    return contents;
  }
  static std::string Label(const std::string& name, const std::string& bytes) {
    return name.substr(0, name.find('/')) + ":" + std::string(bytes.c_str() + 72);
  }
};

TEST_F(MessageFilesFaultTest, KilledAtEveryChangeEachMessageFileIsWrittenOnceAndNoneIsTakenAway) {
  ResetNode();
  DropPackets();
  KillingFileSystem counter(files, 0);
  ASSERT_EQ(6, Toss(kSwitches, &counter));
  const std::map<std::string, std::string> whole = Numbered();
  Toss(kSwitches);
  const std::vector<std::string> reference = Contents(Numbered());
  // The editor's, two netmail, the echomail's duplicate, the bad one.
  ASSERT_EQ((std::vector<std::string>{"bad:Bad Charlie", "dup:Echo Bravo", "mail:An editor's message",
                                      "mail:Net Alpha", "mail:Net Delta"}),
            reference);
  ASSERT_GT(counter.changes(), 20);

  for (int killAt = 1; killAt <= counter.changes(); ++killAt) {
    SCOPED_TRACE("kill at " + std::to_string(killAt));
    ResetNode();
    DropPackets();
    KillingFileSystem killing(files, killAt, killAt % 2 == 0);
    try {
      Toss(kSwitches, &killing);
    } catch (const ProcessKilled&) {
    }
    const std::map<std::string, std::string> seen = Numbered();
    // A mailer looking now finds whole messages only.
    for (const auto& [name, bytes] : seen) {
      bool known = false;
      for (const auto& [wholeName, wholeBytes] : whole) known = known || wholeBytes == bytes;
      EXPECT_TRUE(known) << name << " is not a whole message";
    }
    Toss(kSwitches);
    const std::map<std::string, std::string> after = Numbered();
    for (const auto& [name, bytes] : seen) {
      auto kept = after.find(name);
      EXPECT_TRUE(kept != after.end() && kept->second == bytes) << name << " was taken away";
    }
    Toss(kSwitches);
    EXPECT_EQ(reference, Contents(Numbered()));
    EXPECT_FALSE(std::filesystem::exists(dir + "mail/VN_NEW")) << "waiting directory left";
  }
}

}  // namespace
