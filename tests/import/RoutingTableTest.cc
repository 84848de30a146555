// Where each kind of message ends up, under the routing switches, when it
// comes in a packet or lies in a message directory: a whole run of varno on
// the node, reading back only its files ("pkt" counts the packets the run
// hands to the mailer, "mail" the netmail files besides their announcements).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/MailMaker.h"
#include "support/TossNode.h"

namespace {

// The values also index the name array in EveryRowThatChangesAnOutcome, so both have to keep the
// same order.
enum class Source { Packet, MailPath, BadPath };

// Builds the message from parts of the kind's name, so a new row can often combine known parts
// without a change here. For example, "echo-transit-from-us" gets area FIDO.TEST from its prefix,
// our address as origin from "from-us" and 2:250/30 as destination from "transit". A name that
// matches nothing gives netmail from the link 2:250/20 to us, which is how "net-for-us" works.
TestMail MailOfKind(const std::string& kind) {
  TestMail mail;
  const MailAddress us{2, 250, 10, 0}, link{2, 250, 20, 0}, stranger{2, 250, 99, 0}, far{2, 250, 30, 0};
  // Searching backwards from position 0 makes this a prefix test. Other kinds keep an empty area,
  // which makes them netmail, except unknown-area just below.
  mail.area = kind.rfind("echo", 0) == 0 ? "FIDO.TEST" : "";
  if (kind == "unknown-area") mail.area = "NO.SUCH.AREA";
  // The stranger is matched by its full name, but "from-us" anywhere in the name is enough, so the
  // "-kill" kind comes from us too. "for-us" does not match and keeps the link as origin.
  mail.origin = kind == "echo-stranger" ? stranger : kind.find("from-us") != std::string::npos ? us : link;
  mail.destination = kind.find("transit") != std::string::npos ? far : us;
  // The attribute bits need the full name, while the addresses of these two kinds still come from
  // the parts matched above.
  if (kind == "net-transit-sent") mail.attribute = 1 << 3;
  if (kind == "net-transit-from-us-kill") mail.attribute = 1 << 7;
  return mail;
}

class RoutingTableTest : public TossNodeFixture {
 protected:
  // Runs one row and condenses what it left on disk into a line that the tables compare character
  // by character. Changing the wording or the order of the counts here means changing every
  // expected string. The switches are taken by value because more are appended below, and the
  // table's row must stay as it is.
  std::string Outcome(const std::string& kind, Source source, std::vector<std::string> switches) {
    // All rows of a table run in one test body on the same node, so files and counts of the
    // previous row have to go first.
    ResetNode();
    TestMail mail = MailOfKind(kind);
    // Stays empty for a packet, and that later decides whether a message file is written and
    // whether its fate is reported.
    std::string placed;
    switch (source) {
      case Source::Packet:
        WriteFile("in/00000001.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mail}));
        break;
      case Source::MailPath:
        placed = "mail/1.MSG";
        break;
      case Source::BadPath:
        placed = "bad/1.MSG";
        // Added here for every message in the bad directory, so the rows do not list it and the
        // failure text does not show it.
        switches.push_back("S");
        break;
    }
    if (!placed.empty()) WriteFile(placed, MessageFileOf(mail));
    switches.push_back("PI");
    int code = Toss(switches);
    // Summed over all boards: a row states how many messages reached the base, not which board
    // took them.
    int base = 0;
    for (const auto& [board, count] : BaseCounts()) base += count;
    std::ostringstream out;
    out << "base " << base << " bad " << Count("bad") << " dup " << Count("dup") << " pkt " << SentPackets().size()
        << " mail " << NetmailFiles();
    // Tells a message that stayed from one that moved. "bad 1 ... left" for BadPath means the file
    // was not taken out, while "bad 1 ... gone" for MailPath means it went from mail to bad. A
    // packet row has neither word.
    if (!placed.empty()) out << (FileThere(placed) ? " left" : " gone");
    out << " exit " << code;
    return out.str();
  }
};

// Rows for messages lying in a directory. The same kind and switches can end differently by
// source: net-transit with NF stays where it is in mail ("mail 1 left"), but moves from bad to
// mail ("mail 1 gone").
TEST_F(RoutingTableTest, EveryRowThatChangesAnOutcome) {
  const struct {
    const char* kind;
    Source source;
    std::vector<std::string> switches;
    const char* expected;
  } kRows[] = {
      // Echomail for us: base and the area's two other links (21, crash 30).
      {"echo-for-us", Source::MailPath, {"EP", "EF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 left exit 0"},
      {"echo-for-us", Source::MailPath, {"EI", "EP"}, "base 1 bad 0 dup 0 pkt 2 mail 0 gone exit 5"},
      {"echo-for-us", Source::BadPath, {"EI", "EP"}, "base 1 bad 0 dup 0 pkt 2 mail 0 gone exit 5"},
      {"echo-stranger", Source::BadPath, {"EI", "EP", "ES"}, "base 0 bad 1 dup 0 pkt 0 mail 0 left exit 0"},
      {"unknown-area", Source::BadPath, {"EI"}, "base 0 bad 1 dup 0 pkt 0 mail 0 left exit 0"},
      // Echomail for another system.
      {"echo-transit", Source::MailPath, {"EF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 left exit 0"},
      {"echo-transit", Source::BadPath, {"EF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 gone exit 0"},
      {"echo-transit-from-us", Source::MailPath, {"EI", "EP"}, "base 0 bad 0 dup 0 pkt 1 mail 0 gone exit 0"},
      // Netmail for us.
      {"net-for-us", Source::MailPath, {"NI"}, "base 1 bad 0 dup 0 pkt 0 mail 0 gone exit 4"},
      {"net-for-us", Source::MailPath, {"NF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 left exit 4"},
      // Netmail for another system.
      {"net-transit", Source::MailPath, {"NF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 left exit 0"},
      {"net-transit", Source::MailPath, {"NI"}, "base 0 bad 1 dup 0 pkt 0 mail 0 gone exit 0"},
      {"net-transit-sent", Source::MailPath, {"NF", "NP"}, "base 0 bad 0 dup 0 pkt 0 mail 1 left exit 0"},
      {"net-transit", Source::BadPath, {"NF", "NP"}, "base 0 bad 0 dup 0 pkt 1 mail 0 gone exit 0"},
      {"net-transit", Source::BadPath, {"NF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 gone exit 0"},
      {"net-transit", Source::BadPath, {"NP"}, "base 0 bad 1 dup 0 pkt 0 mail 0 left exit 0"},
      // Our own netmail: kept as sent unless kill/sent asks for its deletion.
      {"net-transit-from-us", Source::MailPath, {"NF", "NP"}, "base 0 bad 0 dup 0 pkt 1 mail 1 left exit 0"},
      {"net-transit-from-us-kill", Source::MailPath, {"NF", "NP"}, "base 0 bad 0 dup 0 pkt 1 mail 0 gone exit 0"},
      {"net-transit-from-us", Source::MailPath, {"NI"}, "base 0 bad 0 dup 0 pkt 0 mail 1 left exit 0"},
  };
  for (const auto& row : kRows) {
    std::string switches;
    for (const std::string& s : row.switches) switches += s + " ";
    // Indexed by the numeric value of Source, so the order must follow the enum.
    const char* sources[] = {"packet", "mail", "bad"};
    EXPECT_EQ(row.expected, Outcome(row.kind, row.source, row.switches))
        << row.kind << " from " << sources[static_cast<int>(row.source)] << " with " << switches;
  }
}

// Rows for messages arriving in a packet, whose expected strings lack "left" or "gone". For
// echo-for-us, EI with EP gives base 1 and pkt 2; without EP the two copies stay as mail 2, and
// without EI the base stays at 0 and one netmail file appears instead. A net-transit-sent message
// is forwarded from here, although the same message in the mail directory stays unsent.
TEST_F(RoutingTableTest, RowsOfMailFromPackets) {
  const struct {
    const char* kind;
    Source source;
    std::vector<std::string> switches;
    const char* expected;
  } kRows[] = {
      {"echo-for-us", Source::Packet, {"EI", "EP"}, "base 1 bad 0 dup 0 pkt 2 mail 0 exit 5"},
      {"echo-for-us", Source::Packet, {"EI"}, "base 1 bad 0 dup 0 pkt 0 mail 2 exit 5"},
      {"echo-for-us", Source::Packet, {"EP"}, "base 0 bad 0 dup 0 pkt 2 mail 1 exit 5"},
      {"echo-stranger", Source::Packet, {"EI", "EP", "ES"}, "base 0 bad 1 dup 0 pkt 0 mail 0 exit 0"},
      {"echo-stranger", Source::Packet, {"EI", "EP"}, "base 1 bad 0 dup 0 pkt 2 mail 0 exit 5"},
      {"unknown-area", Source::Packet, {"EI"}, "base 0 bad 1 dup 0 pkt 0 mail 0 exit 0"},
      {"echo-transit", Source::Packet, {"EP"}, "base 0 bad 1 dup 0 pkt 0 mail 0 exit 0"},
      {"echo-transit", Source::Packet, {"EF", "EP"}, "base 0 bad 0 dup 0 pkt 1 mail 0 exit 0"},
      {"echo-transit", Source::Packet, {"EF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 exit 0"},
      {"net-for-us", Source::Packet, {"NI"}, "base 1 bad 0 dup 0 pkt 0 mail 0 exit 4"},
      {"net-for-us", Source::Packet, {}, "base 0 bad 0 dup 0 pkt 0 mail 1 exit 4"},
      {"net-transit", Source::Packet, {"NP"}, "base 0 bad 1 dup 0 pkt 0 mail 0 exit 0"},
      {"net-transit", Source::Packet, {"NF", "NP"}, "base 0 bad 0 dup 0 pkt 1 mail 0 exit 0"},
      {"net-transit", Source::Packet, {"NF"}, "base 0 bad 0 dup 0 pkt 0 mail 1 exit 0"},
      {"net-transit-sent", Source::Packet, {"NF", "NP"}, "base 0 bad 0 dup 0 pkt 1 mail 0 exit 0"},
  };
  for (const auto& row : kRows) {
    std::string switches;
    // Collected just for the failure message; Outcome gets the row's own list.
    for (const std::string& s : row.switches) switches += s + " ";
    EXPECT_EQ(row.expected, Outcome(row.kind, row.source, row.switches)) << row.kind << " with " << switches;
  }
}

}  // namespace
