#include "foundation/OutboundFileNames.h"

#include "foundation/Dates.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"

namespace {

char FlavourLetter(std::uint8_t flavour) {
  if (flavour == kFlavourCrash) return 'C';
  if (flavour == kFlavourHold) return 'H';
  return 'Z';
}

std::string Part(const std::string& text, std::size_t from, std::size_t count) {
  return from >= text.size() ? std::string() : text.substr(from, count);
}

std::int16_t SignedOf(std::uint16_t value) { return static_cast<std::int16_t>(value); }

}  // namespace

std::string DestinationFileName(std::int16_t zone, std::int16_t net, std::int16_t node, std::uint8_t flavour,
                                std::int16_t point) {
  auto digits = [](std::int16_t value) { return Base32Of(static_cast<std::uint16_t>(value)); };
  return std::string(1, FlavourLetter(flavour)) + "_" + digits(net) + digits(node) +
         (point != 0 ? digits(point) : std::string()) + "." + digits(zone);
}

void ParseDestinationFileName(const std::string& name, std::int16_t& zone, std::int16_t& net,
                              std::int16_t& node, std::uint8_t& flavour, std::int16_t* point) {
  const bool ofPoint = name.size() == 15 && name[11] == '.';
  std::string n = UpperText(CutText(name, ofPoint ? 15 : 12));
  char letter = n.empty() ? ' ' : n[0];
  flavour = letter == 'C' ? kFlavourCrash : letter == 'H' ? kFlavourHold : kFlavourNormal;
  net = SignedOf(ParseBase32(Part(n, 2, 3)));
  node = SignedOf(ParseBase32(Part(n, 5, 3)));
  zone = SignedOf(ParseBase32(Part(n, ofPoint ? 12 : 9, 3)));
  if (point != nullptr) *point = ofPoint ? SignedOf(ParseBase32(Part(n, 8, 3))) : std::int16_t{0};
}

std::string PacketFileName(const ClockReading& now) {
  std::string time = TimeText(now);  // HH:MM:SS
  std::string dayDigit = Base32Of(static_cast<std::uint16_t>(now.day)).substr(2);
  return "Z" + dayDigit + time.substr(0, 2) + time.substr(3, 2) + time.substr(6, 2);
}
