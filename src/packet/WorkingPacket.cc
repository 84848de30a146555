#include "packet/WorkingPacket.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Address.h"
#include "foundation/Numbers.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "packet/PackedMessage.h"
#include "packet/PacketHeader.h"
#include "run/DiskSpace.h"
#include "run/Log.h"
#include "run/Links.h"
#include "run/PointNetMap.h"

namespace {

bool OutOfRange(const LinkEntry& a) { return a.zone < 0 || a.net < 0 || a.node < 0; }

NetAddress NodeOf(const LinkEntry& a) { return NetAddress{a.zone, a.net, a.node, 0}; }

}  // namespace

PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageCopy& copy, std::uint8_t flavour,
                                 const LinkEntry* via) {
  MessageCopy wire = copy;
  RewritePointNets(ctx, wire.origin, wire.destination);
  const LinkEntry& to = wire.destination;
  const LinkEntry& hop = via != nullptr ? *via : to;
  if (OutOfRange(to) || OutOfRange(hop)) {
    LogLine(ctx, 4, "Destination " + AddressText(NodeOf(to)) + " is no valid address - message goes to the bad messages");
    return PacketWrite::BadDestination;
  }
  if (flavour != kFlavourCrash && flavour != kFlavourHold) flavour = ctx.settings.flavour;

  // One of our 4D points gets packets of its own, naming it in the header.
  const bool toOwnPoint = via == nullptr && to.point != 0 && IsOwnPoint(ctx, NetAddress{to.zone, to.net, to.node, to.point});
  const std::int16_t point = toOwnPoint ? to.point : std::int16_t{0};
  const std::string name =
      ctx.settings.archivePath + DestinationFileName(hop.zone, hop.net, hop.node, flavour, point);
  FileSystem& files = ctx.files();
  std::int64_t oldSize = 0;
  const FileHandle file = EnsureSpace(ctx, name, &oldSize);
  IoResult result = files.SeekToEnd(file);
  if (!result.ok()) {
    files.CloseFile(file);
    RequireIo(result);
  }

  std::vector<std::uint8_t>& out = ctx.packetWriter.bytes;
  out.clear();
  if (oldSize == 0) {
    std::array<std::uint8_t, kPacketHeaderBytes> header{};
    NetAddress packetTo = NodeOf(hop);
    packetTo.point = point;
    EncodePacketHeader(MakePacketHeader(ctx, packetTo), header);
    out.insert(out.end(), header.begin(), header.end());
  }
  StoredMessage fields = copy.message->header;
  fields.origNode = wire.origin.node;
  fields.origNet = wire.origin.net;
  fields.destNode = to.node;
  fields.destNet = to.net;
  fields.attribute = wire.attribute;
  std::array<std::uint8_t, kPackedMessageHeaderMax> head{};
  const std::size_t headBytes = EncodePackedMessageHeader(fields, head);
  out.insert(out.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(headBytes));
  AppendMessageBody(ctx, wire, false, out);

  result = files.WriteBytes(file, out);
  if (!result.ok()) {
    // Whatever part of the message reached the file would be read as the
    // start of the next one.
    if (oldSize == 0) {
      files.CloseFile(file);
      files.DeleteFile(name);
    } else {
      files.Seek(file, oldSize);
      files.Truncate(file);
      files.CloseFile(file);
    }
    RequireIo(result);
  }
  RequireIo(files.CloseFile(file));
  return PacketWrite::Written;
}
