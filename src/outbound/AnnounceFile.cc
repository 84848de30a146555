#include "outbound/AnnounceFile.h"

#include <array>

#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/TextFiles.h"
#include "outbound/AttachMessage.h"
#include "outbound/OutboundNames.h"
#include "run/Log.h"

void AppendMailerLine(RunContext& ctx, const std::string& path, const std::string& line) {
  ctx.outbound.flowFiles.clear();
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  RequireIo(OpenForAppend(files, path, handle));
  std::int64_t size = 0;
  IoResult r = files.FileSize(handle, size);
  std::string bytes;
  if (r.ok() && size > 0) {
    // The append goes at the end or over a closing ^Z; the byte before it
    // tells whether the last line was ended.
    std::int64_t position = size;
    std::array<std::uint8_t, 1> last{};
    std::size_t got = 0;
    r = files.Seek(handle, size - 1);
    if (r.ok()) r = files.ReadBytes(handle, last, got);
    if (r.ok() && got == 1 && last[0] == 0x1A) {
      position = size - 1;
      if (position > 0) {
        r = files.Seek(handle, position - 1);
        if (r.ok()) r = files.ReadBytes(handle, last, got);
      } else {
        last[0] = '\n';
      }
    }
    if (r.ok()) r = files.Seek(handle, position);
    if (r.ok() && position > 0 && last[0] != '\n') bytes = "\r\n";
  }
  bytes += line + "\r\n";
  if (r.ok()) {
    r = files.WriteBytes(handle, std::span<const std::uint8_t>(
                                     reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  IoResult closed = files.CloseFile(handle);
  RequireIo(r);
  RequireIo(closed);
}

void AnnounceFile(RunContext& ctx, const std::string& text, std::int16_t zone, std::int16_t net,
                  std::int16_t node, std::uint8_t flavour, std::int16_t point) {
  std::string where = NodeText(zone, net, node) + (point != 0 ? "." + IntToText(point) : std::string());
  if (flavour == kFlavourHold) {
    LogLine(ctx, 5, "Holding " + text + " for " + where);
  } else if (flavour == kFlavourCrash) {
    LogLine(ctx, 5, "Crashing " + text + " to " + where);
  } else {
    LogLine(ctx, 5, "Sending " + text + " to " + where);
  }
  if (!ctx.settings.ommmMode) {
    WriteAttachMessage(ctx, text, zone, net, node, flavour, point);
    return;
  }
  std::string directory;
  if (point != 0 ? !EnsurePointDirectory(ctx, zone, net, node, directory)
                 : !EnsureOutboundDirectory(ctx, zone, directory)) {
    RequireIo(IoFail(DosError::PathNotFound, directory));
  }
  std::string flow = directory + (point != 0 ? NodeName(0, point) : NodeName(net, node)) + "." + FlowLetter(flavour) + "LO";
  AppendMailerLine(ctx, flow, text);
}
