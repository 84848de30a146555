#ifndef VARNO_TESTS_OUTBOUND_OUTBOUNDFIXTURE_H_
#define VARNO_TESTS_OUTBOUND_OUTBOUNDFIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/RunFixture.h"

// A node at 2:250/10 with its outbound ("out/"), archive ("arc/"), netmail
// ("mail/") and inbound ("in/") directories, on the fixed Monday of
// RunFixture.
class OutboundFixture : public RunFixture {
 protected:
  OutboundFixture();

  // Gives a run the settings of this node (the fixture's own run has them).
  void Configure(RunContext& c) const;

  // A type-2 packet to zone:net/node holding `messages` packed messages
  // whose texts are `tag` + their number, without an end word unless asked.
  static std::string Packet(std::int16_t zone, std::int16_t net, std::int16_t node, int messages,
                            const std::string& tag = "m", bool endWord = false);
  // Writes a prepared packet into the archive directory; returns its name.
  std::string Prepare(std::int16_t zone, std::int16_t net, std::int16_t node, int messages,
                      const std::string& tag = "m", std::uint8_t flavour = 0);

  // The message texts of a finished packet, in order; "torn" as the last
  // entry when it does not end in exactly one end word behind whole messages.
  static std::vector<std::string> Messages(const std::string& packet);
  // Names of the files of a directory below dir, sorted.
  std::vector<std::string> Listing(const std::string& directory) const;
  // LogEntries() that contain `part`.
  std::vector<std::string> LogWith(const std::string& part) const;

  std::string out, arc, mail, in;
};

#endif  // VARNO_TESTS_OUTBOUND_OUTBOUNDFIXTURE_H_
