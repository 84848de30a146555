/*
 * Builds packets byte by byte and parses them back, so tests can judge a pass by message texts
 * without using the program's own packet code. Prepare puts a packet where a pass looks for work,
 * and Messages reads what the pass made of it. The offsets in Packet and Messages describe one
 * layout and must change together.
 */
#include "outbound/OutboundFixture.h"

#include <algorithm>
#include <filesystem>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"

namespace {

// Stores the low byte first: 250 becomes FA 00. Both bytes must already exist in the string.
void PutWord(std::string& bytes, std::size_t offset, std::int16_t value) {
  bytes[offset] = static_cast<char>(value & 0xff);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xff);
}

// The casts to unsigned matter where char is signed: a byte FA would otherwise extend its sign
// over the high byte.
std::uint16_t WordAt(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                    static_cast<std::uint8_t>(bytes[offset + 1]) << 8);
}

}  // namespace

OutboundFixture::OutboundFixture() {
  out = MakeDir("out");
  arc = MakeDir("arc");
  mail = MakeDir("mail");
  in = MakeDir("in");
  // Comes last, since Configure copies the directory paths set above.
  Configure(ctx);
}

void OutboundFixture::Configure(RunContext& c) const {
  c.run.logFile = dir + "Varno.log";
  RunSettings& s = c.settings;
  s.outboundPath = out;
  s.archivePath = arc;
  s.mailPath = mail;
  s.filesPath = in;
  s.quarnPath = dir;
  LinkEntry& own = AddLinkEntry(s.ownAddresses);
  own.zone = 2;
  own.net = 250;
  own.node = 10;
}

std::string OutboundFixture::Packet(std::int16_t zone, std::int16_t net, std::int16_t node, int messages,
                                    const std::string& tag, bool endWord) {
  // The header is 58 bytes, and fields not set below stay zero.
  std::string bytes(58, '\0');
  PutWord(bytes, 0, 10);
  PutWord(bytes, 2, node);
  PutWord(bytes, 4, 2007);
  PutWord(bytes, 18, 2);
  PutWord(bytes, 20, 250);
  PutWord(bytes, 22, net);
  bytes[24] = 53;
  PutWord(bytes, 34, 2);
  PutWord(bytes, 36, zone);
  for (int i = 1; i <= messages; ++i) {
    std::string fixed(14, '\0');
    PutWord(fixed, 0, 2);
    PutWord(fixed, 2, 10);
    PutWord(fixed, 4, node);
    PutWord(fixed, 6, 250);
    PutWord(fixed, 8, net);
    bytes += fixed;
    // Each NUL is added as a char, because a string literal would end at it.
    bytes += std::string("05 Mar 07  14:02:33") + '\0' + "All" + '\0' + "Sysop" + '\0' + "Subject" + '\0';
    bytes += tag + std::to_string(i) + "\r" + '\0';
  }
  // Prepared packets go without the end word, as messages may still be appended to them.
  if (endWord) bytes += std::string(2, '\0');
  return bytes;
}

std::string OutboundFixture::Prepare(std::int16_t zone, std::int16_t net, std::int16_t node, int messages,
                                     const std::string& tag, std::uint8_t flavour) {
  std::string name = DestinationFileName(zone, net, node, flavour);
  WriteFile("arc/VN_Pkts/" + name, Packet(zone, net, node, messages, tag));
  return name;
}

// Walks from message to message. With one message "a1" the header ends at 58, the fixed part at
// 72, the four strings at 110 and the text at 114, where the end word must be the last two bytes
// of 116.
std::vector<std::string> OutboundFixture::Messages(const std::string& packet) {
  std::vector<std::string> texts;
  std::size_t at = 58;
  if (packet.size() < at) return {"torn"};
  for (;;) {
    if (at + 2 > packet.size()) return texts.push_back("torn"), texts;
    std::uint16_t type = WordAt(packet, at);
    if (type == 0) {
      // Bytes behind the end word count as torn too.
      if (at + 2 != packet.size()) texts.push_back("torn");
      return texts;
    }
    if (type != 2) return texts.push_back("torn"), texts;
    // This may step past the end of a cut packet; find then returns npos, which reports it as
    // torn.
    at += 14;
    for (int field = 0; field < 4; ++field) {
      std::size_t nul = packet.find('\0', at);
      if (nul == std::string::npos) return texts.push_back("torn"), texts;
      at = nul + 1;
    }
    std::size_t nul = packet.find('\0', at);
    if (nul == std::string::npos) return texts.push_back("torn"), texts;
    std::string text = packet.substr(at, nul - at);
    // Drops the one CR that Packet adds.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    texts.push_back(text);
    at = nul + 1;
  }
}

std::vector<std::string> OutboundFixture::Listing(const std::string& directory) const {
  std::vector<std::string> names;
  // With the error code a missing directory gives an empty list instead of an exception.
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(Path(directory), error)) {
    names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified, and tests compare whole lists or pick names by index.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> OutboundFixture::LogWith(const std::string& part) const {
  std::vector<std::string> lines;
  for (const std::string& line : LogEntries()) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}
