#ifndef VARNO_OUTBOUND_BUNDLESTEP_H_
#define VARNO_OUTBOUND_BUNDLESTEP_H_

#include <cstdint>
#include <string>

#include "outbound/Bundles.h"
#include "run/RunContext.h"

// The last step of adding a work packet to a bundle as a record a killed
// run can finish: from the moment the temporary bundle replaces the bundle,
// the packet's messages live in the bundle, so the work packet must go and
// the bundle must be announced, each exactly once. The record lives beside
// the work packet ("VN_Work/<stem>.ARC"), written whole under another name
// and renamed into place, one line per field.
struct BundleStep {
  std::string workPacket;
  std::string bundle;
  std::string temporary;
  std::int64_t temporarySize = 0;  // of the temporary bundle after the archiver
  std::int64_t temporaryTime = 0;
  std::uint8_t flavour = 0;
  OutboundNode node;
  bool announceFlowLine = false;  // OMMM: a "#" line in the node's flow file is still owed
};

// Writes the record and forces it; I/O errors end the run.
void WriteBundleStep(RunContext& ctx, const BundleStep& step);

// After the replacing rename: forces the bundle, deletes the work packet,
// writes the flow line if owed and not already there, and drops the record.
// The caller holds the node's busy flag.
void FinishBundleStep(RunContext& ctx, const BundleStep& step);

// For each record a killed run left: when its temporary bundle is still
// there the rename never happened and only the record goes (the work packet
// goes back as any work packet does); otherwise the rename happened, and the
// step is finished under the node's busy flag. A node that is busy keeps its
// record for a later run.
void RecoverBundleSteps(RunContext& ctx);

#endif  // VARNO_OUTBOUND_BUNDLESTEP_H_
