#include "import/PacketForward.h"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/Address.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "packet/BadFiles.h"
#include "packet/PacketHeader.h"
#include "packet/PacketWalk.h"
#include "packet/WorkingPacket.h"
#include "route/NetmailRoute.h"
#include "run/Log.h"

namespace {

// Appends [from, to) of the packet behind the working packet's end.
IoResult CopyMessages(FileSystem& files, FileHandle packet, std::int64_t from, std::int64_t to,
                      FileHandle working) {
  IoResult r = files.Seek(packet, from);
  std::int64_t copied = 0;
  if (r.ok() && from < to) r = CopyBytes(files, packet, working, to - from, &copied);
  if (r.ok() && from < to && copied < to - from) r = IoFail(DosError::ReadPastEnd, files.NameOf(packet));
  return r;
}

}  // namespace

ForwardOutcome ForwardWholePacket(RunContext& ctx, const std::string& packetPath) {
  FileSystem& files = ctx.files();
  FileHandle packet = kNoFile;
  RequireIo(files.OpenFile(packetPath, OpenMode::Read, packet));
  std::array<std::uint8_t, kPacketHeaderBytes> headerBytes{};
  std::size_t got = 0;
  PacketExtent extent;
  IoResult r = files.ReadBytes(packet, headerBytes, got);
  if (r.ok()) r = WalkPacket(files, packet, extent);
  if (!r.ok()) {
    files.CloseFile(packet);
    RequireIo(r);
  }
  PacketHeader header;
  bool whole = got == headerBytes.size() && DecodePacketHeader(headerBytes, header) &&
               (extent.endWord || extent.messagesEnd == extent.size);
  if (!whole) {
    files.CloseFile(packet);
    LogLine(ctx, 2, "Packet " + packetPath + " is not whole - not forwarded");
    RenameBadFile(ctx, "Pkt", packetPath);
    return ForwardOutcome::SetAside;
  }
  NetAddress to{header.destZone, header.destNet, header.destNode, 0};
  std::string forwarding =
      "Forwarding Packet to " + IntToText(to.zone) + ":" + IntToText(to.net) + "/" + IntToText(to.node);
  // A packet for a system that is no link goes on to the next hop of the
  // ROUTE lines, whole; never back to its sender.
  const NetAddress sender = TrustedPacketAddresses(header).origin;
  LinkEntry via;
  std::uint8_t flavour = ctx.settings.flavour;
  if (ChooseNetmailRoute(ctx, to, 0, false, &sender, via)) {
    to = NetAddress{via.zone, via.net, via.node, 0};
    flavour = via.flavour;
    forwarding += " via " + IntToText(to.zone) + ":" + IntToText(to.net) + "/" + IntToText(to.node);
  }
  LogLine(ctx, 5, forwarding);

  std::uint64_t room = 0;
  r = files.FreeSpace(ctx.settings.archivePath, room);
  if (!r.ok() || static_cast<std::int64_t>(room) <= extent.size + 200) {
    files.CloseFile(packet);
    LogLine(ctx, 3, "Insufficient disk space to forward");
    return ForwardOutcome::NoRoom;
  }

  std::string workingPath = WorkingPacketPath(ctx, DestinationFileName(to.zone, to.net, to.node, flavour));
  // Appended to here, behind what the writer holds open.
  CloseWorkingPackets(ctx);
  EnsureWorkingPacketDirectory(ctx);
  FileHandle working = kNoFile;
  bool created = false;
  r = files.OpenFile(workingPath, OpenMode::ReadWrite, working);
  if (r.error == DosError::FileNotFound) {
    r = files.CreateFile(workingPath, working);
    created = true;
  }
  if (!r.ok()) {
    files.CloseFile(packet);
    RequireIo(r);
  }
  std::int64_t oldSize = 0;
  r = files.FileSize(working, oldSize);
  if (r.ok()) r = files.SeekToEnd(working);
  if (r.ok() && oldSize == 0) {
    try {
      WritePacketHeader(ctx, working, to);
    } catch (const RunTermination&) {
      r = IoFail(DosError::DiskFull, workingPath);
    }
  }
  if (r.ok()) r = CopyMessages(files, packet, kPacketHeaderBytes, extent.messagesEnd, working);
  if (r.ok()) r = files.CommitFile(working);
  if (!r.ok()) {
    // A working packet must never hold part of a message.
    files.Seek(working, oldSize);
    files.Truncate(working);
    files.CloseFile(working);
    files.CloseFile(packet);
    if (created) files.DeleteFile(workingPath);
    RequireIo(r);
  }
  RequireIo(files.CloseFile(working));
  RequireIo(files.CloseFile(packet));
  // The packet goes with its unit's group, once the copy is forced with
  // the rest of the group and the done mark is on disk.
  return ForwardOutcome::Forwarded;
}
