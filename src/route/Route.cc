#include "route/Route.h"

#include "foundation/Address.h"
#include "foundation/Bits.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "message/MessageArea.h"
#include "packet/WorkingPacket.h"
#include "route/EchoToss.h"
#include "route/MessageDirectories.h"
#include "route/NetmailForward.h"
#include "run/Log.h"

namespace {


NetAddress AsNetAddress(const LinkEntry& entry) { return {entry.zone, entry.net, entry.node, entry.point}; }

// The header's net and node, as the echomail rules compare them: point 0,
// any zone.
bool HeaderAddressIn(std::int16_t net, std::int16_t node, const LinkChain& list) {
  return AddressInList(0, net, node, 0, list);
}

// A 4D point's echomail carries its boss's net/node with the point beside
// it (the packet reader put it there): it is judged by its full address. A
// point known by its point net shows that net in the header instead.
bool OriginIn(const MessageRecord& m, const LinkChain& list) {
  const LinkEntry& o = m.origin;
  if (o.point != 0 && m.header.origNet == o.net && m.header.origNode == o.node) {
    return AddressInList(o.zone, o.net, o.node, o.point, list);
  }
  return HeaderAddressIn(m.header.origNet, m.header.origNode, list);
}

// Echomail to one of our 4D point addresses names the boss's net/node in
// its header; the packet reader gave it our point.
bool DestinationIsOwn(const MessageRecord& m, const LinkChain& own) {
  const LinkEntry& d = m.destination;
  if (HeaderAddressIn(m.header.destNet, m.header.destNode, own)) return true;
  return d.point != 0 && AddressInList(d.zone, d.net, d.node, d.point, own);
}

bool RouteEchomail(RunContext& ctx, MessageSource source) {
  MessageRecord& message = ctx.message;
  const RunSettings& s = ctx.settings;
  const bool fromDirectory = source != MessageSource::Packet;
  AreaEntry* area = FindMessageArea(ctx.areas, message);
  if (area == nullptr) {
    LogLine(ctx, 4, " Unknown Area - " + message.areaTag, false);
    return BadMessage(ctx, source);
  }
  StoredMessage& header = message.header;
  if (DestinationIsOwn(message, s.ownAddresses)) {
    // Without EI our own earlier toss put this copy into the netmail
    // directory; tossing it again would only find its own signature.
    if (!s.echoImport && source == MessageSource::NetmailDirectory) return false;
    if (!s.echoSecurity || OriginIn(message, area->links)) {
      CheckAndTossEchomail(ctx, false);
      return fromDirectory;
    }
    LogLine(ctx, 4, " Message failed echo security import check");
    return BadMessage(ctx, source);
  }

  bool ownOrigin = OriginIn(message, s.ownAddresses);
  if (!s.echoForward && !ownOrigin) {
    LogLine(ctx, 4, " Message violates echo message forwarding security", false);
    return BadMessage(ctx, source);
  }
  if (!ownOrigin) header.attribute = SetWordBit(header.attribute, kInTransitBit, true);
  if (s.echoPacket) {
    if (WriteMessageToPacket(ctx, message, s.flavour) == PacketWrite::BadDestination) {
      return BadMessage(ctx, source);
    }
    if (LogLevelShown(ctx, 6)) {
      std::string& line = message.screenText;
      line.assign(" - Packeted (").append(AddressText(AsNetAddress(message.destination))).append(") ");
      LogLine(ctx, 6, line, false);
    }
    return true;
  }
  // A copy of a file in the netmail directory would be written back beside
  // itself, and again on every run.
  if (source == MessageSource::NetmailDirectory) return false;
  WriteToMessageDirectory(ctx, ctx.message, MessageDirectoryKind::Net, "Net Mail");
  return true;
}

bool RouteNetmail(RunContext& ctx, MessageSource source) {
  MessageRecord& message = ctx.message;
  const RunSettings& s = ctx.settings;
  const bool fromDirectory = source != MessageSource::Packet;
  ctx.areas.cursor = nullptr;
  const LinkEntry& to = message.destination;
  if (AddressInList(to.zone, to.net, to.node, to.point, s.ownAddresses)) {
    ctx.run.mailTossed = true;
    if (s.netImport) {
      StoreMessage(ctx, s.netMailBoard);
      ++ctx.totals.netImported;
      return true;
    }
    if (source == MessageSource::Packet) {
      WriteToMessageDirectory(ctx, ctx.message, MessageDirectoryKind::Net, "Net Mail");
      return true;
    }
    return false;
  }
  // The sent bit is ours to set on files; inside a packet it means nothing
  // (every packet writer clears it), so mail from packets is forwarded.
  if (fromDirectory && TestWordBit(message.header.attribute, kSentBit)) return false;
  return ForwardNetmail(ctx, source);
}

}  // namespace

bool RouteMessageInHand(RunContext& ctx, MessageSource source) {
  if (ctx.message.areaTag.empty()) return RouteNetmail(ctx, source);
  return RouteEchomail(ctx, source);
}
