#include "route/Forward.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <tuple>

#include "foundation/Address.h"
#include "foundation/Bits.h"
#include "foundation/MessageAttributes.h"
#include "message/OwnAddress.h"
#include "message/SeenByPath.h"
#include "packet/WorkingPacket.h"
#include "route/MessageDirectories.h"
#include "route/NetmailForward.h"
#include "route/NetmailRoute.h"
#include "run/Log.h"

namespace {


NetAddress AddressOf(const LinkEntry& e) { return NetAddress{e.zone, e.net, e.node, e.point}; }

bool SameAddress(const LinkEntry& a, const LinkEntry& b) { return AddressEqual(AddressOf(a), AddressOf(b)); }

std::uint16_t CopyAttribute(std::uint16_t attribute) {
  return SetWordBit(SetWordBit(attribute, kSentBit, false), kKillSentBit, true);
}

void AppendNumber(std::string& line, std::int16_t value) {
  char digits[8];
  line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

const LinkEntry* LastEntry(const LinkChain& chain) {
  const LinkEntry* last = nullptr;
  ForEachLink(chain, [&](const LinkEntry& e) {
    last = &e;
    return true;
  });
  return last;
}

void SendCopy(RunContext& ctx, const LinkEntry& link, bool fromBase, AddressLineMemo* addressLines);

// Whether the copy to `link` goes into its working packet (not into MailPath).
bool CopyGoesToPacket(const RunContext& ctx, const LinkEntry& link, std::uint16_t attribute, bool echomail) {
  const bool packets = echomail ? ctx.settings.echoPacket : ctx.settings.netPacket;
  const bool ownLink = AddressInList(link.zone, link.net, link.node, link.point, ctx.settings.ownAddresses);
  return packets && !ownLink && !DivertsToNetmailDirectory(ctx, attribute, link);
}

// Before the first copy of echomail: each working packet a copy goes to
// keeps room for it, so that no packet is handed over halfway through the
// message's copies.
void MakeRoomForCopies(RunContext& ctx, const std::vector<LinkEntry>& targets) {
  if (targets.empty() || !ctx.settings.echoPacket) return;
  const std::int64_t bound = CopySizeBound(ctx);
  if (RoomInEveryPacket(ctx, bound)) return;
  const std::uint16_t attribute = CopyAttribute(ctx.message.header.attribute);
  for (const LinkEntry& link : targets) {
    if (CopyGoesToPacket(ctx, link, attribute, true)) MakeRoomForCopyTo(ctx, link, bound);
  }
}

}  // namespace

void ForwardEchomailToAreaLinks(RunContext& ctx, const AreaEntry& area, bool fromBase) {
  MessageRecord& message = ctx.message;
  std::vector<LinkEntry>& targets = ctx.packetWriter.targets;
  targets.clear();
  // SEEN-BY cannot name a point: a 4D point that sent the message is kept
  // from its copy by its address.
  const LinkEntry& from = message.origin;
  // Nor does the link whose packet brought it get it back, whatever zone its
  // SEEN-BY entries were read in (a zone gate's are read in ours).
  const NetAddress& sender = ctx.inbound.packetOrigin;
  ForEachLink(area.links, [&](const LinkEntry& link) {
    if (from.point != 0 && link.point == from.point && !fromBase && SameAddress(link, from)) return true;
    if (!fromBase && (sender.net != 0 || sender.node != 0) && link.net == sender.net && link.node == sender.node &&
        link.point == sender.point && (sender.zone == 0 || link.zone == sender.zone)) {
      InsertSorted(link, message.seenBy, nullptr, &message.spareChunks);  // it has seen the message
      return true;
    }
    if (InsertSorted(link, message.seenBy, nullptr, &message.spareChunks)) targets.push_back(link);
    return true;
  });
  message.header.attribute = SetWordBit(message.header.attribute, kLocalBit, true);
  // A copy leaves the lists alone: it reads only the message. So the copies
  // can share the SEEN-BY and PATH lines they show alike.
  MakeRoomForCopies(ctx, targets);
  AddressLineMemo& addressLines = ctx.packetWriter.addressLines;
  addressLines.used = 0;
  for (const LinkEntry& link : targets) SendCopy(ctx, link, fromBase, &addressLines);
}

void SendCopyToLink(RunContext& ctx, const LinkEntry& link, bool fromBase) { SendCopy(ctx, link, fromBase, nullptr); }

namespace {

void SendCopy(RunContext& ctx, const LinkEntry& link, bool fromBase, AddressLineMemo* addressLines) {
  MessageRecord& message = ctx.message;
  PacketWriterState& state = ctx.packetWriter;
  const bool echomail = !message.areaTag.empty();

  MessageCopy copy = CopyOf(message);
  copy.destination = link;
  copy.origin = ChooseOwnAddress(ctx, AddressOf(link));
  if (fromBase) {
    state.tail = message.tail;
    SetOriginAddress(state.tail, message.header.attribute, AddressOf(copy.origin));
    copy.tail = state.tail;
  }
  if (echomail) {
    // Our addresses in the net of the one we use toward the link join its
    // SEEN-BY; that one ends its PATH, once.
    state.seenByAdded.clear();
    ForEachLink(ctx.settings.ownAddresses, [&](const LinkEntry& own) {
      if (own.zone == copy.origin.zone && own.net == copy.origin.net) state.seenByAdded.push_back(own);
      return true;
    });
    std::sort(state.seenByAdded.begin(), state.seenByAdded.end(), [](const LinkEntry& a, const LinkEntry& b) {
      return std::tie(a.zone, a.net, a.node, a.point) < std::tie(b.zone, b.net, b.node, b.point);
    });
    copy.seenByAdded = state.seenByAdded;
    const LinkEntry* last = LastEntry(message.path);
    copy.pathAdded = (last != nullptr && SameAddress(*last, copy.origin)) ? nullptr : &copy.origin;
  }
  copy.attribute = CopyAttribute(copy.attribute);
  copy.addressLines = addressLines;

  if (CopyGoesToPacket(ctx, link, copy.attribute, echomail)) {
    // Netmail sent this way (the netmail scan) takes its flavour from its
    // bits when the destination has none of its own.
    std::uint8_t flavour = !echomail && link.flavour == 0 ? NetmailFlavour(ctx, copy.attribute) : link.flavour;
    LinkEntry via;
    const bool crashOrHold = TestWordBit(copy.attribute, kCrashBit) || TestWordBit(copy.attribute, kHoldBit) ||
                             link.flavour != kFlavourNormal;
    bool routed = !echomail && ChooseNetmailRoute(ctx, AddressOf(link), copy.attribute, crashOrHold, nullptr, via);
    std::string loop = routed ? NetmailLoopReason(ctx, message.text) : std::string();
    if (!loop.empty()) {
      LogLine(ctx, 4, loop);
      WriteCopyToMessageDirectory(ctx, copy, MessageDirectoryKind::Bad, "Bad Messages");
    } else if (WriteMessageToPacket(ctx, copy, routed ? via.flavour : flavour, routed ? &via : nullptr) ==
               PacketWrite::BadDestination) {
      WriteCopyToMessageDirectory(ctx, copy, MessageDirectoryKind::Bad, "Bad Messages");
    } else if (echomail && !fromBase) {
      ++ctx.totals.echoForwarded;
    }
  } else {
    WriteCopyToMessageDirectory(ctx, copy, MessageDirectoryKind::Net, "");
    if (echomail && !fromBase) ++ctx.totals.echoForwarded;
  }
  if (!LogLevelShown(ctx, 6)) return;
  // The line of a link is the same for every copy it gets: made once.
  const std::uint64_t key = std::uint64_t{static_cast<std::uint16_t>(link.zone)} << 48 |
                            std::uint64_t{static_cast<std::uint16_t>(link.net)} << 32 |
                            std::uint64_t{static_cast<std::uint16_t>(link.node)} << 16 |
                            std::uint64_t{static_cast<std::uint16_t>(link.point)};
  auto [it, fresh] = state.copyLines.try_emplace(key);
  std::string& line = it->second;
  if (fresh) {
    line.assign(" (");
    AppendNumber(line, link.zone);
    line.push_back(':');
    AppendNumber(line, link.net);
    line.push_back('/');
    AppendNumber(line, link.node);
    line.push_back('.');
    AppendNumber(line, link.point);
    line.push_back(')');
  }
  LogLine(ctx, 6, line, false);
}

}  // namespace
