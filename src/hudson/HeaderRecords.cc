#include "hudson/HeaderRecords.h"

#include <array>

#include "foundation/Bits.h"
#include "foundation/Termination.h"
#include "hudson/BaseFiles.h"

void ReadHeaderRecord(RunContext& ctx, std::int32_t record, HudsonHeader& header) {
  std::array<std::uint8_t, kHudsonHeaderBytes> bytes{};
  RequireIo(ReadAt(ctx.files(), ctx.base.header, std::int64_t{record} * kHudsonHeaderBytes, bytes));
  DecodeHudsonHeader(bytes, header);
}

void WriteHeaderRecord(RunContext& ctx, std::int32_t record, const HudsonHeader& header) {
  std::array<std::uint8_t, kHudsonHeaderBytes> bytes{};
  EncodeHudsonHeader(header, bytes);
  FileSystem& files = ctx.files();
  RequireIo(files.Seek(ctx.base.header, std::int64_t{record} * kHudsonHeaderBytes));
  RequireIo(files.WriteBytes(ctx.base.header, bytes));
}

bool EchomailWaiting(const HudsonHeader& header) {
  return !TestByteBit(header.msgAttr, kMsgAttrDeleted) && TestByteBit(header.msgAttr, kMsgAttrEchomailWaiting);
}

bool NetmailWaiting(const HudsonHeader& header) {
  return !TestByteBit(header.msgAttr, kMsgAttrDeleted) && TestByteBit(header.msgAttr, kMsgAttrNetmailWaiting);
}
