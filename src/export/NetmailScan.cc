#include "export/NetmailScan.h"

#include "export/ExportWalk.h"
#include "foundation/Address.h"
#include "foundation/Bits.h"
#include "foundation/Dates.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "hudson/HeaderRecords.h"
#include "hudson/LoadMessage.h"
#include "hudson/RunBase.h"
#include "hudson/UsersFile.h"
#include "message/AddressLines.h"
#include "message/OwnAddress.h"
#include "route/Forward.h"
#include "run/Log.h"
#include "run/PointNetMap.h"

void NetmailScan(RunContext& ctx) {
  ctx.crash.packetName.clear();
  // Measured once, when the first netmail is about to be charged.
  bool usersChecked = false;
  bool usersUsable = false;
  RunLog log(ctx);
  const MessageBaseHandle base = RunMessageBase(ctx, log);
  RunExportScan(ctx, NetmailScanFiles(ctx), ctx.base.messages, [&](std::int32_t record, bool fullScan) {
    HudsonHeader header;
    ReadHeaderRecord(base, record, header);
    if (fullScan) LogLine(ctx, 6, "(" + IntToText(header.msgNumber) + ")", false);
    if (!NetmailWaiting(header)) return false;
    if (!fullScan) {
      if (ctx.settings.screenLogLevel >= 6) ctx.platform.console.Write("\r");
      LogLine(ctx, 6, "(" + IntToText(header.msgNumber) + ") - Exported - ", false);
    } else {
      LogLine(ctx, 6, " - Exported - ", false);
    }
    if (!usersChecked) {
      usersUsable = UsersFileUsable(base);
      usersChecked = true;
    }
    ExportNetmailMessage(ctx, record, header, usersUsable);
    return true;
  });
}

bool ExportNetmailMessage(RunContext& ctx, std::int32_t record, HudsonHeader& header, bool usersUsable) {
  MessageRecord& message = ctx.message;
  RunLog log(ctx);
  const MessageBaseHandle base = RunMessageBase(ctx, log);
  if (!LoadMessage(base, message, record, header)) return false;
  ctx.run.mailTossed = true;
  ++ctx.totals.exported;
  message.packedSize = static_cast<std::uint16_t>(message.text.length + 1);
  std::uint16_t& attribute = message.header.attribute;
  attribute = AttributeWordFromBase(header.msgAttr, header.netAttr);

  // The board leaves the zone 0 when the writer gave none: that is our own
  // zone, as a missing zone is everywhere else.
  LinkEntry destination;
  destination.zone = header.destZone != 0 ? header.destZone : ctx.settings.ownAddresses->entries[0].zone;
  destination.net = header.destNet;
  destination.node = header.destNode;
  // The packet's flavour follows the crash and hold bits; the low byte of
  // the attribute word would make every private netmail crash.
  destination.flavour = FlavourOfAttribute(attribute, kFlavourNormal);
  // The base has no point field: mail that the board writes to one of our 4D
  // points names our node and gives the point on a TOPT line.
  if (AddressInList(destination.zone, destination.net, destination.node, 0, ctx.settings.ownAddresses)) {
    std::size_t p = FindLineStart(message.text, "\x01TOPT", 1);
    if (p != 0) destination.point = TakeKludgeNumber(message.text, p);
  }
  FromPointNet(ctx, destination);
  message.destination = destination;
  message.origin = ChooseOwnAddress(ctx, NetAddress{destination.zone, destination.net, destination.node,
                                                    destination.point});

  if (ctx.settings.netPacket && TestWordBit(attribute, kFileAttachedBit)) {
    if (ctx.attachedFiles != nullptr) ctx.attachedFiles->SendAttachedFiles(ctx, destination, destination.flavour, true);
    // The files are announced once the scan's unit is done; a copy still
    // marked as an attach would land in MailPath and announce the bare
    // names again on the next run.
    attribute = SetWordBit(attribute, kFileAttachedBit, false);
  }

  std::string note = message.noteLine;
  note += "\r\n\x01";
  note += "Exported: Varno" + ctx.run.version + "@ " + AddressText({message.origin.zone, message.origin.net, message.origin.node, message.origin.point}) + " ";
  ClockReading now = ctx.platform.clock.Now();
  note += DateText(now) + " " + TimeText(now);
  message.noteLine = CutText(note, 255);

  SendCopyToLink(ctx, destination, TestWordBit(attribute, kLocalBit));

  // Back to the form the base stores points in.
  LinkEntry& to = message.destination;
  LinkEntry& from = message.origin;
  std::int16_t key = to.point > 0 && IsOwnPointNet(ctx.settings.ownAddresses, to.pointNet) ? to.pointNet : from.pointNet;
  ToPointNet(to, key);
  ToPointNet(from, to.net);

  // The mark and the charge are rewrites of the unit the copy belongs to:
  // undone with it or kept with it, never one without the other.
  header.origNet = from.net;
  header.origNode = from.node;
  header.origZone = static_cast<std::uint8_t>(from.zone);
  header.destNet = to.net;
  header.destNode = to.node;
  header.destZone = static_cast<std::uint8_t>(to.zone);
  header.msgAttr = SetByteBit(header.msgAttr, kMsgAttrNetmailWaiting, false);
  header.netAttr = SetByteBit(header.netAttr, kNetAttrSent, true);
  if (TestByteBit(header.netAttr, kNetAttrKillSent)) header.msgAttr = SetByteBit(header.msgAttr, kMsgAttrDeleted, true);
  WriteHeaderRecord(base, record, header);
  std::int64_t user = 0;
  std::int16_t credit = 0;
  if (usersUsable && FindUser(base, header.fromName.view(), user, credit)) {
    LogLine(ctx, 6, " Debiting " + std::string(header.fromName.view()) + " for " + IntToText(header.cost) + " credits");
    WriteUserCredit(base, user, CreditAfterCost(credit, header.cost));
  } else {
    LogLine(ctx, 6, " ");
  }
  ResetMessage(message);
  return true;
}
