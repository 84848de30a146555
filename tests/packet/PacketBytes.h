/*
 * Builds packet headers and packed messages as plain strings, so that reader tests do not depend
 * on the code they would be checking. Word supplies the low-byte-first numbers that PacketHead and
 * Packed join; a test puts the pieces together itself.
 */
#ifndef VARNO_TESTS_PACKET_PACKETBYTES_H_
#define VARNO_TESTS_PACKET_PACKETBYTES_H_

#include <cstdint>
#include <string>

// Hand-made packet bytes for reader tests, independent of our encoders.
struct PackedFields {
  std::int16_t origNode = 2, destNode = 1, origNet = 200, destNet = 100;
  std::uint16_t attribute = 0, cost = 0;
  std::string date = "05 Mar 07  14:02:33", to = "All", from = "Sysop", subject = "Test";
  std::string text = "Hello\r";
};

inline std::string Word(std::uint16_t v) {
  // Low byte first: 2007 is 0x07D7 and gives D7 07.
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// A 58-byte header of product 53 from 1:200/2 to 1:100/1.
inline std::string PacketHead() {
  // The month counts from 0, so the 2 behind 2007 is March. The eight zero bytes behind the
  // product are an empty password.
  std::string h = Word(2) + Word(1) + Word(2007) + Word(2) + Word(5) + Word(14) + Word(2) + Word(33) + Word(0) +
                  Word(2) + Word(200) + Word(100) + std::string("\x35\x01", 2) + std::string(8, '\0') + Word(1) +
                  Word(1) + Word(0) + Word(0) + std::string(16, '\0');
  return h;
}

// Another `type` makes a message with a different type word. Strings are not cut to a length, so a
// test can also pass overlong ones.
inline std::string Packed(const PackedFields& f, std::uint16_t type = 2) {
  std::string m = Word(type) + Word(static_cast<std::uint16_t>(f.origNode)) +
                  Word(static_cast<std::uint16_t>(f.destNode)) + Word(static_cast<std::uint16_t>(f.origNet)) +
                  Word(static_cast<std::uint16_t>(f.destNet)) + Word(f.attribute) + Word(f.cost);
  for (const std::string* s : {&f.date, &f.to, &f.from, &f.subject, &f.text}) {
    m += *s;
    // Each string ends in a NUL, the text included.
    m += '\0';
  }
  return m;
}

// Takes the defaults for all fields but the text.
inline std::string Packed(const std::string& text) {
  PackedFields f;
  f.text = text;
  return Packed(f);
}

#endif  // VARNO_TESTS_PACKET_PACKETBYTES_H_
