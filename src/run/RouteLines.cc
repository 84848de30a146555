/*
 * Turns the words of a ROUTE line into patterns and finds the via link for an address. Parsing
 * goes from zone to net to node and leaves kAny from the first wildcard down; matching walks the
 * same order and accepts at the first kAny, so a value set below one would be ignored.
 */
#include "run/RouteLines.h"

#include "foundation/Numbers.h"

namespace {

// A whole decimal number in 0..32767, or "*" as kAny.
bool ParsePart(const std::string& text, std::int32_t& value) {
  if (text == "*") {
    value = RoutePattern::kAny;
    return true;
  }
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  if (!IsNumber(text)) return false;  // beyond 32767
  value = TextToInt(text);
  return true;
}

}  // namespace

bool ParseRoutePattern(const std::string& word, std::int16_t defaultZone, RoutePattern& pattern) {
  RoutePattern p;
  std::string rest = word;
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, ".*") == 0) {
    p.points = true;
    rest.resize(rest.size() - 2);
  }
  // Tested before the default zone applies, so a bare "*" covers every zone, not just
  // `defaultZone`.
  if (rest == "*") {
    pattern = p;
    return true;
  }
  std::size_t colon = rest.find(':');
  if (colon == std::string::npos) {
    p.zone = defaultZone;
  } else {
    if (!ParsePart(rest.substr(0, colon), p.zone)) return false;
    rest = rest.substr(colon + 1);
    if (p.zone == RoutePattern::kAny) {
      if (rest != "*") return false;
      pattern = p;
      return true;
    }
    if (rest == "*") {
      pattern = p;
      return true;
    }
  }
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  if (!ParsePart(rest.substr(0, slash), p.net)) return false;
  std::string node = rest.substr(slash + 1);
  if (p.net == RoutePattern::kAny) {
    if (node != "*") return false;
  } else if (!ParsePart(node, p.node)) {
    return false;
  }
  pattern = p;
  return true;
}

bool RoutePatternMatches(const RoutePattern& p, const NetAddress& a) {
  if (p.zone == RoutePattern::kAny) return true;
  if (p.zone != a.zone) return false;
  if (p.net == RoutePattern::kAny) return true;
  if (p.net != a.net) return false;
  if (p.node == RoutePattern::kAny) return true;
  if (p.node != a.node) return false;
  // Reached only with zone, net and node all named: "2:250/99" takes that node but not its point
  // 3, which needs "2:250/99.*".
  return a.point == 0 || p.points;
}

const NetAddress* FirstRouteMatch(const std::vector<RouteLine>& lines, const NetAddress& address) {
  for (const RouteLine& line : lines) {
    for (const RoutePattern& p : line.patterns) {
      // Order decides, not the closest fit: "2:*" listed before "2:250/99" takes that node too.
      // The pointer leads into `lines`.
      if (RoutePatternMatches(p, address)) return &line.via;
    }
  }
  return nullptr;
}
