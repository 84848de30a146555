/*
 * Takes one echomail message through split, duplicate check, forwarding and storing. The signature
 * key is checked before a copy goes out and recorded after the last step, both times with the same
 * commit mode. Forwarding runs before storing, so the board or directory gets the message with the
 * attribute bits as forwarding left them.
 */
#include "route/EchoToss.h"

#include <string>
#include <string_view>

#include "foundation/Bits.h"
#include "foundation/MessageAttributes.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "message/SeenByPath.h"
#include "route/Forward.h"
#include "route/MessageDirectories.h"
#include "run/Log.h"
#include "signatures/DuplicateCheck.h"
#include "signatures/SignatureChecksum.h"

namespace {

// Made once: the literal would become a new string for every duplicate.
const std::string kDuplicatesTitle = "Duplicate Messages";

// All N bytes count, also those after a terminator, so the key sees each header field at its full
// width. The view points into the field and must not outlive it.
template <std::size_t N>
std::string_view WholeField(const std::array<std::uint8_t, N>& field) {
  return {reinterpret_cast<const char*>(field.data()), N};
}

}  // namespace

void CheckAndTossEchomail(RunContext& ctx, bool fromBase) {
  MessageRecord& message = ctx.message;
  AreaEntry& area = *ctx.areas.cursor;
  if (LogLevelShown(ctx, 6)) {
    std::string& line = message.screenText;
    line.assign(" [").append(area.tag).append("]");
    LogLine(ctx, 6, line, false);
  }
  SplitTail(ctx, message, fromBase);
  const StoredMessage& h = message.header;
  // A string of its own, so recording it at the end does not depend on what forwarding and storing
  // do to the header.
  const std::string key =
      SignatureKey(area.tag, WholeField(h.date), WholeField(h.from), WholeField(h.to), WholeField(h.subject));

  // Inside a group of units the group's done mark commits.
  const SignatureCommit commit = ctx.units.GroupOpen() ? SignatureCommit::ByGroup : SignatureCommit::Now;
  if (CheckSignature(ctx.signatures.file, ctx.platform.clock, key, commit)) {
    ++ctx.totals.echoDuplicates;
    ++area.duplicates;
    LogLine(ctx, 6, " -- Duplicate", false);
    if (!ctx.settings.dupPath.empty()) {
      WriteToMessageDirectory(ctx, message, MessageDirectoryKind::Dup, kDuplicatesTitle);
    } else {
      LogLine(ctx, 6, " Killed", false);
    }
    ResetMessage(message);
    return;
  }
  ctx.run.echoTossed = true;
  // Attaches, requests and flavour bits belong to netmail; an echomail copy
  // carrying them would be diverted or sent as crash mail.
  for (int bit : {kFileAttachedBit, kHoldBit, kCrashBit, kFileUpdateBit}) message.header.attribute = SetWordBit(message.header.attribute, bit, false);
  // The total runs over all areas, so the area's share is the difference: 40 before and 43 after
  // add 3. Mail from the base adds 0, as its copies are not counted there.
  const std::int32_t copiesBefore = ctx.totals.echoForwarded;
  ForwardEchomailToAreaLinks(ctx, area, fromBase);
  area.forwarded += ctx.totals.echoForwarded - copiesBefore;
  if (fromBase) ++ctx.totals.exported;
  if (!fromBase) {
    // An area without a board only passes mail on; its links already have their copies.
    if (area.board <= 0) {
      LogLine(ctx, 6, " - Killed", false);
    } else if (ctx.settings.echoImport) {
      StoreMessage(ctx, area.board);
      ++ctx.totals.echoImported;
      ++area.imported;
    } else {
      WriteToMessageDirectory(ctx, message, MessageDirectoryKind::Net, "Net Mail");
    }
  }
  RecordSignature(ctx.signatures.file, ctx.platform.clock, key, commit);
}
