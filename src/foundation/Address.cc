/*
 * Turns address text into numbers and back, and compares addresses. Parsing runs left to right:
 * each separator cuts one number off the front and the remainder is searched again, so a missing
 * zone, net or point keeps the zero set at the start. The chain search stops at its first match.
 */
#include "foundation/Address.h"

#include <tuple>

#include "foundation/Numbers.h"
#include "foundation/Text.h"

// For "2:280/5.1000/3" the remainder shrinks to "280/5.1000/3", "5.1000/3" and "1000/3", giving
// zone 2, net 280, node 5, point net 1000 and point 3.
void ParseAddress(const std::string& text, NetAddress& address, std::int16_t& pointNet) {
  address = NetAddress{};
  pointNet = 0;
  std::string rest = text;

  // A ":" first or last separates nothing, so "1:" stays one (bad) number.
  std::size_t colon = rest.find(':');
  if (colon != std::string::npos && colon > 0 && colon + 1 < rest.size()) {
    address.zone = TextToInt(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }

  // A "/" after the "." belongs to the point net, not to the net.
  std::size_t slash = rest.find('/');
  std::size_t dot = rest.find('.');
  if (slash != std::string::npos && slash > 0 && (dot == std::string::npos || slash < dot)) {
    address.net = TextToInt(rest.substr(0, slash));
    rest = rest.substr(slash + 1);
  }

  dot = rest.find('.');
  if (dot == std::string::npos) {
    address.node = TextToInt(rest);
    return;
  }
  address.node = TextToInt(rest.substr(0, dot));
  rest = rest.substr(dot + 1);

  slash = rest.find('/');
  // With a slash at either end the whole remainder is read as the point and the point net stays 0.
  if (slash != std::string::npos && slash >= 1 && slash + 1 < rest.size()) {
    pointNet = TextToInt(rest.substr(0, slash));
    address.point = TextToInt(rest.substr(slash + 1));
  } else if (!rest.empty()) {
    address.point = TextToInt(rest);
  }
}

void ParseNetNode(const std::string& text, std::int16_t& net, std::int16_t& node) {
  net = 0;
  node = 0;
  std::string t = TrimSpaces(text);
  std::size_t slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= t.size()) return;
  net = TextToInt(t.substr(0, slash));
  node = TextToInt(t.substr(slash + 1));
}

bool AddressGreater(const NetAddress& a, const NetAddress& b) {
  // Tuples compare zone first, then net, node and point, so 2:1/1.0 is greater than 1:999/9.9.
  return std::tie(a.zone, a.net, a.node, a.point) > std::tie(b.zone, b.net, b.node, b.point);
}

bool AddressEqual(const NetAddress& a, const NetAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

bool AddressInList(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point,
                   const LinkChain& chain) {
  bool found = false;
  ForEachLink(chain, [&](const LinkEntry& entry) {
    // Zone 0 in the query matches entries of every zone.
    if (zone != 0 && entry.zone != zone) return true;
    // A point is also known as pointNet/point, the form SEEN-BY lines carry.
    if (entry.pointNet == net) {
      // An entry with point net 1000 and point 3 is found as 1000/3, whatever point the caller
      // passed.
      found = entry.point == node;
    } else {
      found = entry.net == net && entry.node == node && entry.point == point;
    }
    return !found;
  });
  return found;
}

std::string AddressText(const NetAddress& address) {
  return IntToText(address.zone) + ":" + IntToText(address.net) + "/" + IntToText(address.node) + "." +
         IntToText(address.point);
}

void ParseAddress(const std::string& text, LinkEntry& entry) {
  NetAddress address;
  ParseAddress(text, address, entry.pointNet);
  entry.zone = address.zone;
  entry.net = address.net;
  entry.node = address.node;
  entry.point = address.point;
}
