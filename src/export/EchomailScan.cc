#include "export/EchomailScan.h"

#include "export/ExportWalk.h"
#include "foundation/Bits.h"
#include "foundation/Numbers.h"
#include "hudson/HeaderRecords.h"
#include "hudson/LoadMessage.h"
#include "hudson/RunBase.h"
#include "route/EchoToss.h"
#include "run/Log.h"

void EchomailScan(RunContext& ctx) {
  // A run that ends during the scan must not resume a packet.
  ctx.crash.packetName.clear();
  RunExportScan(ctx, EchomailScanFiles(ctx), ctx.base.messages,
                [&ctx](std::int32_t record, bool fullScan) { return ExportEchomailMessage(ctx, record, fullScan); });
}

bool ExportEchomailMessage(RunContext& ctx, std::int32_t record, bool fullScan) {
  RunLog log(ctx);
  const MessageBaseHandle base = RunMessageBase(ctx, log);
  HudsonHeader header;
  ReadHeaderRecord(base, record, header);
  if (fullScan) LogLine(ctx, 6, "(" + IntToText(header.msgNumber) + ")", false);
  if (!EchomailWaiting(header)) return false;

  MessageRecord& message = ctx.message;
  // A damaged header is reported by the loader; the message stays waiting so
  // that the sysop can repair it, and the scan goes on.
  if (!LoadMessage(base, message, record, header)) return true;
  message.packedSize = static_cast<std::uint16_t>(message.text.length + 1);
  if (message.areaTag.empty()) {
    LogLine(ctx, 3, "No Area declared for message board # " + IntToText(header.board));
    ResetMessage(message);
    return true;
  }
  message.header.attribute = AttributeWordFromBase(header.msgAttr, header.netAttr);
  if (!fullScan) LogLine(ctx, 6, "(" + IntToText(header.msgNumber) + ") ", false);
  CheckAndTossEchomail(ctx, true);

  // The copies, their signature and this mark belong to one unit: a stop
  // before its done mark undoes all three.
  header.msgAttr = SetByteBit(header.msgAttr, kMsgAttrEchomailWaiting, false);
  header.netAttr = static_cast<std::uint8_t>(header.netAttr & (1u << kNetAttrSent));
  WriteHeaderRecord(base, record, header);
  LogLine(ctx, 6, " ");
  ResetMessage(message);
  return true;
}
