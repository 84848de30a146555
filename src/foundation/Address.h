#ifndef VARNO_FOUNDATION_ADDRESS_H_
#define VARNO_FOUNDATION_ADDRESS_H_

#include <cstdint>
#include <string>

#include "foundation/LinkChunk.h"

// FidoNet addresses: the four-part address, parsing and printing them, and
// asking whether a SEEN-BY or PATH chain names one.

// A FidoNet address. 0 in zone or net means "not given" to the callers that
// fill in defaults.
struct NetAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::int16_t point = 0;
};

// Parses zone:net/node.point, with an optional point net written as
// node.pointnet/point. Missing pieces are 0; nothing is reported.
void ParseAddress(const std::string& text, NetAddress& address, std::int16_t& pointNet);
// The same into the address fields of a link entry (zone, net, node, point,
// point net); its flag bytes are left alone.
void ParseAddress(const std::string& text, LinkEntry& entry);
// net/node of a trimmed text; both 0 unless it has that form.
void ParseNetNode(const std::string& text, std::int16_t& net, std::int16_t& node);
bool AddressGreater(const NetAddress& a, const NetAddress& b);
bool AddressEqual(const NetAddress& a, const NetAddress& b);  // pointNet not compared
// True if an entry of the chain names the address, directly or as the
// two-dimensional form pointNet/point of a point.
bool AddressInList(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point,
                   const LinkChain& chain);
// "zone:net/node.point", the point written also when 0.
std::string AddressText(const NetAddress& address);

#endif  // VARNO_FOUNDATION_ADDRESS_H_
