#include "outbound/AttachMessage.h"

#include <array>
#include <cstring>

#include "foundation/Address.h"
#include "foundation/Dates.h"
#include "foundation/LittleEndian.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "outbound/OutboundNames.h"
#include "run/OwnAddress.h"

namespace {

void PutText(std::uint8_t* field, std::size_t width, const std::string& text) {
  std::size_t n = text.size() < width ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
}

std::uint16_t DosDate(const ClockReading& t) {
  return static_cast<std::uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
}
std::uint16_t DosTime(const ClockReading& t) {
  return static_cast<std::uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
}

}  // namespace

bool ReadMessageFileHead(RunContext& ctx, const std::string& path, MessageFileHead& head) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return false;
  std::array<std::uint8_t, kMessageHeaderBytes> bytes{};
  std::size_t got = 0;
  IoResult r = files.ReadBytes(handle, bytes, got);
  files.CloseFile(handle);
  if (!r.ok() || got < bytes.size()) return false;
  head.attribute = GetUInt16Le(bytes.data() + kAttributeOffset);
  const std::uint8_t* subject = bytes.data() + kSubjectOffset;
  std::size_t length = 0;
  while (length < kSubjectBytes && subject[length] != 0) ++length;
  head.subject.assign(reinterpret_cast<const char*>(subject), length);
  return true;
}

void WriteAttachMessage(RunContext& ctx, const std::string& text, std::int16_t zone, std::int16_t net,
                        std::int16_t node, std::uint8_t flavour) {
  NetAddress destination{zone, net, node, 0};
  LinkEntry origin = ChooseOwnAddress(ctx, destination);
  ClockReading now = ctx.platform.clock.Now();

  std::array<std::uint8_t, kMessageHeaderBytes> header{};
  PutText(header.data() + 0, 36, "ARCmail");
  PutText(header.data() + 36, 36, "Varno-" + ctx.run.version);
  PutText(header.data() + kSubjectOffset, kSubjectBytes, text);
  MessageDateText(now, header.data() + 144);
  PutInt16Le(header.data() + 166, node);
  PutInt16Le(header.data() + 168, origin.node);
  PutInt16Le(header.data() + 172, origin.net);
  PutInt16Le(header.data() + 174, net);
  for (std::size_t offset : {176, 180}) {
    PutUInt16Le(header.data() + offset, DosDate(now));
    PutUInt16Le(header.data() + offset + 2, DosTime(now));
  }
  std::uint16_t attribute = kAttributePrivate | kAttributeFileAttached | kAttributeKillSent | kAttributeLocal;
  if (flavour == 1) attribute |= kAttributeCrash;
  if (flavour == 9) attribute |= kAttributeHold;
  PutUInt16Le(header.data() + kAttributeOffset, attribute);

  std::string body;
  if (zone != PrimaryAddress(ctx).zone || origin.zone != zone) {
    body += "\x01INTL " + NodeText(zone, net, node) + " " + NodeText(origin.zone, origin.net, origin.node) + "\r";
  }
  if (origin.point > 0) body += "\x01" "FMPT " + IntToText(origin.point) + "\r";
  body += '\0';

  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  std::int16_t number = ctx.run.netHighMsg;
  for (;;) {
    ++number;
    IoResult r = files.CreateNewFile(ctx.settings.mailPath + IntToText(number) + ".MSG", handle);
    if (r.ok()) break;
    if (r.error != DosError::FileExists) RequireIo(r);
  }
  ctx.run.netHighMsg = number;
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), body.begin(), body.end());
  IoResult written = files.WriteBytes(handle, bytes);
  IoResult closed = files.CloseFile(handle);
  RequireIo(written);
  RequireIo(closed);
}
