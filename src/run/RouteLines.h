#ifndef VARNO_RUN_ROUTELINES_H_
#define VARNO_RUN_ROUTELINES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Address.h"

// One pattern of a ROUTE line: "2:*", "2:250/*", "2:250/99", "*", each
// optionally ending in ".*" to take the points of what it names as well.
// A "*" in the zone, net or node place matches every value there and every
// point below it.
struct RoutePattern {
  static constexpr std::int32_t kAny = -1;
  std::int32_t zone = kAny;
  std::int32_t net = kAny;
  std::int32_t node = kAny;
  bool points = false;  // ".*": points of the named node(s) too
};

// ROUTE <via-link> <pattern> [<pattern>...]
struct RouteLine {
  NetAddress via;
  std::vector<RoutePattern> patterns;
};

// False (pattern untouched) if the word is no pattern. A pattern without a
// zone takes `defaultZone`.
bool ParseRoutePattern(const std::string& word, std::int16_t defaultZone, RoutePattern& pattern);
bool RoutePatternMatches(const RoutePattern& pattern, const NetAddress& address);
// The via link of the first line with a pattern matching `address`; null if
// none does.
const NetAddress* FirstRouteMatch(const std::vector<RouteLine>& lines, const NetAddress& address);

#endif  // VARNO_RUN_ROUTELINES_H_
