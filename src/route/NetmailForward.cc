/*
 * Decides what becomes of netmail for another system. ForwardNetmail first refuses mail that may
 * not pass, then picks a route and checks for a loop, and only after that edits the attribute
 * bits, since the bits as they arrived decide the routing. Next it deals with attached files and
 * requests, and last it writes to a packet or to the netmail directory. The flavour and diversion
 * helpers are shared with the forwarding of copies to links.
 */
#include "route/NetmailForward.h"

#include "foundation/Address.h"
#include "foundation/Bits.h"
#include "foundation/Dates.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "message/OwnAddress.h"
#include "route/MessageDirectories.h"
#include "packet/WorkingPacket.h"
#include "foundation/Text.h"
#include "run/AttachedFiles.h"
#include "route/NetmailRoute.h"
#include "run/PacketPasswords.h"
#include "run/Log.h"

namespace {


NetAddress AsNetAddress(const LinkEntry& entry) { return {entry.zone, entry.net, entry.node, entry.point}; }

// Files named by mail from elsewhere go on only for a link the sysop
// trusts with this (ATTACHLINKS), whose packet proved itself by its password.
bool RemoteAttachAllowed(RunContext& ctx) {
  const NetAddress& sender = ctx.inbound.packetOrigin;
  // Net and node both 0 mean that no packet sender is known, so nothing can be matched against the
  // list.
  if (!ctx.settings.pktSecurity || (sender.net == 0 && sender.node == 0)) return false;
  if (!AddressInList(sender.zone, sender.net, sender.node, sender.point, ctx.settings.attachLinks)) return false;
  PacketPassword password = PacketPasswordFor(ctx, sender);
  // Being listed is not enough: a link with no password set gets false here.
  return password[0] != 0;
}

}  // namespace

std::uint8_t NetmailFlavour(const RunContext& ctx, std::uint16_t attribute) {
  return FlavourOfAttribute(attribute, ctx.settings.flavour);
}

bool DivertsToNetmailDirectory(const RunContext& ctx, std::uint16_t attribute, const LinkEntry& link) {
  if (TestWordBit(attribute, kFileAttachedBit) || TestWordBit(attribute, kFileUpdateBit) || link.viaMessage) {
    return true;
  }
  return !ctx.settings.ommmMode && (TestWordBit(attribute, kCrashBit) || TestWordBit(attribute, kHoldBit));
}

bool ForwardNetmail(RunContext& ctx, MessageSource source) {
  MessageRecord& message = ctx.message;
  const RunSettings& s = ctx.settings;
  const bool fromDirectory = source != MessageSource::Packet;
  std::uint16_t& attribute = message.header.attribute;
  const LinkEntry& to = message.destination;
  const LinkEntry& from = message.origin;
  // The own address is chosen by destination; both the hold note and the Via line show it.
  LinkEntry own = ChooseOwnAddress(ctx, AsNetAddress(to));
  bool ownOrigin = AddressInList(from.zone, from.net, from.node, from.point, s.ownAddresses);

  if (!s.netForward && !ownOrigin) {
    LogLine(ctx, 6, " Violates net mail forwarding security", false);
    return BadMessage(ctx, source);
  }
  // Crash and hold bits count only on our own mail: in transit they go.
  LinkEntry via;
  // Only packet mail has a system it came from; the route choice uses it so as not to send the
  // mail straight back.
  const NetAddress* cameFrom = source == MessageSource::Packet ? &ctx.inbound.packetOrigin : nullptr;
  const bool crashOrHold = ownOrigin && (TestWordBit(attribute, kCrashBit) || TestWordBit(attribute, kHoldBit));
  // Uses the bits before they are cleared below: a transit message that arrives with a file attach
  // is not routed, even though it goes on without that bit.
  const bool routed =
      s.netPacket && ChooseNetmailRoute(ctx, AsNetAddress(to), attribute, crashOrHold, cameFrom, via);
  if (routed) {
    // Checked while the message is still unchanged, so a looping one reaches the bad directory
    // with its own attribute bits.
    const std::string loop = NetmailLoopReason(ctx, message.text);
    if (!loop.empty()) {
      LogLine(ctx, 4, loop);
      return BadMessage(ctx, source);
    }
  }
  message.noteLine.clear();
  const bool originatedHere = source == MessageSource::NetmailDirectory;
  if (!ownOrigin) {
    if (TestWordBit(attribute, kFileAttachedBit)) {
      // Files of mail from the local netmail directory need no permission; mail from packets or
      // the bad directory has to pass RemoteAttachAllowed.
      if (originatedHere || RemoteAttachAllowed(ctx)) {
        if (ctx.attachedFiles != nullptr) ctx.attachedFiles->SendAttachedFiles(ctx, to, kFlavourHold, originatedHere);
        message.noteLine = "\r\nFile(s) are on hold at " + AddressText(AsNetAddress(own));
      } else {
        LogLine(ctx, 4, "File attach from " + AddressText(AsNetAddress(from)) + " refused (not an ATTACHLINKS link): " +
                            TrimSpaces(FieldText(message.header.subject)));
      }
      // Cleared whether the files were sent or refused, so the message no longer announces a file.
      attribute = SetWordBit(attribute, kFileAttachedBit, false);
    }
    attribute = SetWordBit(attribute, kInTransitBit, true);
    attribute = SetWordBit(attribute, kCrashBit, false);
    attribute = SetWordBit(attribute, kFileUpdateBit, false);
    attribute = SetWordBit(attribute, kHoldBit, false);
    // With this bit set, transit mail read from a directory counts as handled once it is packed;
    // see the return after packing.
    attribute = SetWordBit(attribute, kKillSentBit, true);
    // Tracking lines (FTS-4009) record systems the message passed through
    // in packets; a file from a local directory has not travelled yet.
    if (!fromDirectory) {
      ClockReading now = ctx.platform.clock.Now();
      message.noteLine += "\r\n\x01Via: Varno" + ctx.run.version + " @" + AddressText(AsNetAddress(own)) + " " +
                          DateText(now) + " " + TimeText(now);
    }
  } else if (s.ommmMode) {
    if (TestWordBit(attribute, kFileAttachedBit)) {
      if (ctx.attachedFiles != nullptr) {
        // Takes the flavour from the message's bits, so files of crash mail go as crash too.
        ctx.attachedFiles->SendAttachedFiles(ctx, to, NetmailFlavour(ctx, attribute), originatedHere);
      }
      attribute = SetWordBit(attribute, kFileAttachedBit, false);
    }
    if (TestWordBit(attribute, kFileRequestBit) || TestWordBit(attribute, kFileUpdateBit)) {
      if (ctx.attachedFiles != nullptr) ctx.attachedFiles->WriteFileRequest(ctx, to);
      // Only the request bit goes. An update request keeps its bit, which leads it past the packet
      // branch below.
      attribute = SetWordBit(attribute, kFileRequestBit, false);
    }
  }

  if (s.netPacket && !TestWordBit(attribute, kFileUpdateBit)) {
    // A routed message travels with the flavour of the via link, not with that of its own bits.
    const std::uint8_t flavour = routed ? via.flavour : NetmailFlavour(ctx, attribute);
    if (WriteMessageToPacket(ctx, message, flavour, routed ? &via : nullptr) == PacketWrite::BadDestination) {
      return BadMessage(ctx, source);
    }
    LogLine(ctx, 6, routed ? " Packeted via " + AddressText(AsNetAddress(via)) : std::string(" Packeted"), false);
    ++ctx.totals.netForwarded;
    attribute = SetWordBit(attribute, kSentBit, true);
    // Packet mail is always done with here. Directory mail is done only with the kill-sent bit;
    // otherwise the result is false although the message was packed and marked sent.
    return fromDirectory ? TestWordBit(attribute, kKillSentBit) : true;
  }
  // The message already lies in the netmail directory, so a second file would duplicate it.
  if (source == MessageSource::NetmailDirectory) return false;
  // A message that now passes, found among the bad messages, goes to the
  // mailer's directory instead of staying bad.
  WriteToMessageDirectory(ctx, ctx.message, MessageDirectoryKind::Net, "Net Mail");
  ++ctx.totals.netForwarded;
  return true;
}
