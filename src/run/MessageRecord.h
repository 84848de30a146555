#ifndef VARNO_RUN_MESSAGERECORD_H_
#define VARNO_RUN_MESSAGERECORD_H_

#include <cstdint>
#include <string>

#include "foundation/LinkChunk.h"
#include "foundation/MessageText.h"
#include "run/StoredMessage.h"

// The one message in hand. The packet reader, the *.MSG reader and the scans
// fill it; routing, the duplicate check, forwarding, the writers and the base
// import use it; ResetMessage empties it before and after every message.
struct MessageRecord {
  LinkEntry origin;       // zone, net, node, point, point net; flags unused
  LinkEntry destination;
  StoredMessage header;   // names, date, nodes, nets, cost, attribute
  MessageText text;       // the body
  std::string tail;       // origin line with its CR, split off by the duplicate check (max 255)
  LinkChain seenBy;
  LinkChain path;
  LinkChain spareChunks;  // chunks of earlier messages' lists, for the next ones
  // The trimmed, upper-cased tag of the AREA line; empty for netmail. Longer
  // than kAreaTagMax it names no area but is kept for log lines and
  // bad-message files.
  std::string areaTag;
  std::string oldFormAreaTag;  // the first 21 bytes of the tag, for FindMessageArea
  std::string noteLine;        // "Via" line or file-attach notice (max 255)
  std::string screenText;      // a screen line about the message being built; storage kept
  // True when the reader skipped the message (too large, forged origin):
  // nothing of it is routed. An empty text alone means an empty message.
  bool skipped = false;
  // Bytes the text took in its packet, with its NUL (for the disk-space guard).
  std::uint16_t packedSize = 0;
};

// Puts both chains' chunks aside for reuse; empties text, tail, tags and note line; zeroes the
// header and clears `skipped`. The addresses stay. Keeps the strings' storage.
void ResetMessage(MessageRecord& message);

#endif  // VARNO_RUN_MESSAGERECORD_H_
