#ifndef VARNO_TESTS_SUPPORT_LINKTEXT_H_
#define VARNO_TESTS_SUPPORT_LINKTEXT_H_

#include <string>

#include "foundation/LinkChunk.h"

// "zone:net/node.point", then "~pointnet" if it is set, "*" for via message
// and the flavour letter ("C" 1, "H" 9, "?" any other non-zero value).
inline std::string LinkText(const LinkEntry& e) {
  std::string text = std::to_string(e.zone) + ":" + std::to_string(e.net) + "/" + std::to_string(e.node) +
                     "." + std::to_string(e.point);
  if (e.pointNet != 0) text += "~" + std::to_string(e.pointNet);
  if (e.viaMessage) text += "*";
  if (e.flavour != 0) text += e.flavour == 1 ? "C" : e.flavour == 9 ? "H" : "?";
  return text;
}

// The entries of a chain as LinkText, each followed by one blank.
inline std::string ChainText(const LinkChain& chain) {
  std::string text;
  ForEachLink(chain, [&](const LinkEntry& e) {
    text += LinkText(e) + " ";
    return true;
  });
  return text;
}

#endif  // VARNO_TESTS_SUPPORT_LINKTEXT_H_
