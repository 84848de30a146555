#ifndef VARNO_RUN_RUNTOTALS_H_
#define VARNO_RUN_RUNTOTALS_H_

#include <cstdint>
#include <vector>

#include "foundation/Address.h"

// What one link was sent in this run.
struct LinkTotals {
  NetAddress link;
  std::int32_t packets = 0;
  std::int32_t bundles = 0;
};

// The counts of the run summary, kept where the work happens. Per-area
// counts live in the area entries.
struct RunTotals {
  std::int64_t startMilliseconds = 0;
  std::int32_t packetsRead = 0;
  std::int32_t bundlesRead = 0;
  std::int32_t messagesRead = 0;  // from packets and message files
  std::int32_t echoImported = 0;
  std::int32_t echoDuplicates = 0;
  std::int32_t echoBad = 0;
  std::int32_t echoForwarded = 0;  // copies for links
  std::int32_t netImported = 0;
  std::int32_t netForwarded = 0;
  std::int32_t netBad = 0;
  std::int32_t exported = 0;  // local messages of the scans
  std::vector<LinkTotals> links;  // grows by one entry per link, not per message
};

// The entry of a link, made on its first packet or bundle.
LinkTotals& TotalsFor(RunTotals& totals, std::int16_t zone, std::int16_t net, std::int16_t node);

#endif  // VARNO_RUN_RUNTOTALS_H_
