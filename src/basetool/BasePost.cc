#include "basetool/BasePost.h"

#include <array>
#include <cstring>
#include <vector>

#include "foundation/Address.h"
#include "foundation/Dates.h"
#include "foundation/Bits.h"
#include "foundation/FileIo.h"
#include "foundation/TextFiles.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "hudson/BaseFiles.h"
#include "hudson/HudsonRecords.h"
#include "hudson/RunBase.h"
#include "import/CrashFile.h"
#include "message/OwnAddress.h"
#include "run/AreaList.h"
#include "run/Log.h"
#include "run/ReadSettings.h"
#include "run/RunContext.h"
#include "run/RunLock.h"
#include "run/UnitManifest.h"

namespace {

constexpr std::int16_t kMostMessages = 32767;
constexpr std::int64_t kMostTextBlocks = 65535;

// A refusal: the message for the user and the exit code.
struct Refused {
  std::string text;
  int code = 1;
};

// The fatal line a run ended with, and the line before it when the fatal
// one only gives the full path and the reason of "Unable to open ...!".
std::string FatalLinesOf(const std::string& screen) {
  std::string text;
  for (char c : screen) {
    if (c != '\x07') text += c;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::size_t start = text.rfind('\n');
  if (start != std::string::npos && text.compare(start + 1, 2, "  ") == 0) {
    std::size_t before = text.rfind('\n', start - 1);
    start = before == std::string::npos || start == 0 ? std::string::npos : before;
  }
  return start == std::string::npos ? text : text.substr(start + 1);
}

// Lines of the repair that varno's open makes of an interrupted import.
std::string RepairLines(const std::string& screen) {
  std::string lines;
  std::size_t at = 0;
  while (at < screen.size()) {
    std::size_t end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    std::string line = screen.substr(at, end - at);
    std::string clean;
    for (char c : line) {
      if (c != '\x07') clean += c;
    }
    if (clean.rfind("Message base: ", 0) == 0) lines += clean + "\n";
    at = end + 1;
  }
  return lines;
}

void CheckRequest(const PostRequest& r) {
  if (r.board < 1 || r.board > kHudsonBoards) {
    throw Refused{"board " + std::to_string(r.board) + " is not a board of the message base (1 to 200)"};
  }
  struct Field {
    const char* name;
    const std::string& value;
    std::size_t most;
  };
  for (const Field& f : {Field{"--from", r.from, kPostNameMax}, Field{"--to", r.to, kPostNameMax},
                         Field{"--subject", r.subject, kPostSubjectMax}}) {
    if (f.value.empty() && f.most == kPostNameMax) throw Refused{std::string(f.name) + " is empty"};
    if (f.value.size() > f.most) {
      throw Refused{std::string(f.name) + " has " + std::to_string(f.value.size()) + " characters, more than " +
                    std::to_string(f.most)};
    }
    for (char c : f.value) {
      if (static_cast<unsigned char>(c) < 32) throw Refused{std::string(f.name) + " holds a control character"};
    }
  }
  if (r.text.find('\0') != std::string::npos) throw Refused{"the text holds a NUL byte"};
}

// The body with CR line ends, as messages store it; a last line gets its CR.
std::string StoredLines(const std::string& input) {
  std::string text;
  text.reserve(input.size() + 1);
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    text += c == '\n' ? '\r' : c;
  }
  if (!text.empty() && text.back() != '\r') text += '\r';
  return text;
}

std::string PointLine(const char* keyword, std::int16_t point) {
  return std::string("\x01") + keyword + " " + IntToText(point) + "\r";
}

// FTS-0009: unique for this address for years. The time in seconds fills
// the high bits, the message number's low bits keep two posts of one
// second apart.
std::string MessageIdLine(const NetAddress& origin, const ClockReading& now, std::int16_t number) {
  std::uint32_t seconds = static_cast<std::uint32_t>(
      ((((now.year - 1980) * 12 + (now.month - 1)) * 31 + (now.day - 1)) * 24 + now.hour) * 3600 + now.minute * 60 +
      now.second);
  std::uint32_t serial = seconds << 4 | (static_cast<std::uint32_t>(number) & 15u);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", serial);
  std::string address = AddressText(origin);
  if (origin.point == 0) address.erase(address.rfind('.'));
  return "\x01MSGID: " + address + " " + hex + "\r";
}

const LinkEntry& Primary(const RunContext& ctx) { return ctx.settings.ownAddresses->entries[0]; }

NetAddress AsAddress(const LinkEntry& e) { return NetAddress{e.zone, e.net, e.node, e.point}; }

std::int32_t Limited(const RunContext& ctx, std::int16_t board, std::size_t characters) {
  const HudsonInfo& info = ctx.base.info;
  std::int32_t blocks = TextBlocksFor(static_cast<std::int64_t>(characters));
  if (info.highMsg >= kMostMessages) throw Refused{"the message base is full: message number 32767 is taken"};
  if (info.totalMsgs >= kMostMessages || ctx.base.messages >= kMostMessages) {
    throw Refused{"the message base is full: 32767 messages"};
  }
  if (info.boardCount[static_cast<std::size_t>(board - 1)] >= kMostMessages) {
    throw Refused{"board " + std::to_string(board) + " is full: 32767 messages"};
  }
  if (std::int64_t{ctx.base.textBlocks} + blocks > kMostTextBlocks) {
    throw Refused{"the message base is full: MSGTXT.BBS holds " + std::to_string(ctx.base.textBlocks) +
                  " text blocks, " + std::to_string(blocks) + " more pass the 65535 a header can address"};
  }
  return blocks;
}

void WriteAt(RunContext& ctx, FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  RequireIo(ctx.files().Seek(handle, offset));
  RequireIo(ctx.files().WriteBytes(handle, bytes));
}

// One entry behind the last whole one: half an entry left by a torn append
// would shift ours and every later one.
void AppendExportEntry(RunContext& ctx, const std::string& name, std::int16_t record) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  IoResult opened = files.OpenFile(name, OpenMode::ReadWrite, handle);
  if (opened.error == DosError::FileNotFound) opened = files.CreateFile(name, handle);
  RequireIo(opened);
  std::int64_t size = 0;
  IoResult result = files.FileSize(handle, size);
  std::array<std::uint8_t, kExportIndexBytes> entry{};
  EncodeExportIndexEntry(record, entry);
  if (result.ok()) result = files.Seek(handle, size / 2 * 2);
  if (result.ok()) result = files.WriteBytes(handle, entry);
  if (result.ok()) result = files.Truncate(handle);
  IoResult closed = files.CloseFile(handle);
  RequireIo(result);
  RequireIo(closed);
}

void PackBlocks(const std::string& text, std::int32_t blocks, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<std::size_t>(blocks) * kHudsonTextBlockBytes, 0);
  for (std::int32_t b = 0; b < blocks; ++b) {
    std::size_t from = static_cast<std::size_t>(b) * kTextBlockCharacters;
    std::size_t n = std::min(kTextBlockCharacters, text.size() - from);
    std::uint8_t* p = out.data() + static_cast<std::size_t>(b) * kHudsonTextBlockBytes;
    p[0] = static_cast<std::uint8_t>(n);
    std::memcpy(p + 1, text.data() + from, n);
  }
}

struct Composed {
  HudsonHeader header;
  std::string text;
};

Composed Compose(RunContext& ctx, const PostRequest& request, const std::string& originText,
                 const NetAddress& destination) {
  const bool netmail = !request.netAddress.empty();
  ClockReading now = ctx.platform.clock.Now();
  Composed c;
  HudsonHeader& h = c.header;
  h.msgNumber = static_cast<std::int16_t>(ctx.base.info.highMsg + 1);
  h.board = static_cast<std::uint8_t>(request.board);
  h.fromName.Assign(request.from);
  h.toName.Assign(request.to);
  h.subject.Assign(request.subject);
  h.postDate.Assign(DateText(now));
  h.postTime.Assign(TimeText(now).substr(0, 5));
  h.msgAttr = static_cast<std::uint8_t>(1u << kMsgAttrLocal);
  std::string body = StoredLines(request.text);
  if (netmail) {
    // The scan takes the origin from the own address facing the destination
    // and writes INTL, and FMPT for a point origin, itself: an FMPT line here
    // would reach the link twice. The base has no field for the
    // destination's point: that travels in the text.
    LinkEntry origin = ChooseOwnAddress(ctx, destination);
    h.msgAttr = static_cast<std::uint8_t>(h.msgAttr | 1u << kMsgAttrNetmailWaiting | 1u << kMsgAttrNetmail |
                                          1u << kMsgAttrPrivate);
    h.origZone = static_cast<std::uint8_t>(origin.zone & 0xFF);
    h.origNet = origin.net;
    h.origNode = origin.node;
    h.destZone = static_cast<std::uint8_t>(destination.zone & 0xFF);
    h.destNet = destination.net;
    h.destNode = destination.node;
    if (destination.point > 0) c.text += PointLine("TOPT", destination.point);
    c.text += MessageIdLine(AsAddress(origin), now, h.msgNumber);
    c.text += body;
  } else {
    const LinkEntry& origin = Primary(ctx);
    h.msgAttr = static_cast<std::uint8_t>(h.msgAttr | 1u << kMsgAttrEchomailWaiting);
    h.origZone = static_cast<std::uint8_t>(origin.zone & 0xFF);
    h.origNet = origin.net;
    h.origNode = origin.node;
    c.text += MessageIdLine(AsAddress(origin), now, h.msgNumber);
    c.text += body;
    c.text += "--- varno-base\r";
    c.text += originText;
  }
  return c;
}

// " * Origin: TEXT (address)" with its CR; a default text too long for the
// line is cut, one given on the command line is refused.
std::string OriginLine(const RunContext& ctx, const PostRequest& request, const std::string& firstAreaLine) {
  std::string address = " (" + AddressText(AsAddress(Primary(ctx))) + ")";
  std::string text = TrimSpaces(request.originGiven ? request.origin : firstAreaLine);
  std::size_t room = kOriginLineMax - std::string(" * Origin: ").size() - address.size();
  if (text.size() > room) {
    if (request.originGiven) {
      throw Refused{"--origin has " + std::to_string(text.size()) + " characters; the origin line holds " +
                    std::to_string(room) + " beside the address"};
    }
    text = TrimSpaces(text.substr(0, room));
  }
  return " * Origin: " + text + address + "\r";
}

void RefuseUnrecovered(RunContext& ctx) {
  // The crash record stays until a run has resumed the packet it names, and
  // an open group of units until a run has undone or finished it: records
  // appended before either would make that run's undo refuse the base.
  std::string crash = CrashFileName(ctx);
  if (FileExists(ctx.files(), crash)) {
    throw Refused{"an interrupted varno run is not recovered yet (" + crash +
                  " exists); run varno first, then post"};
  }
  UnitManifest manifest;
  int slot = 0;
  if (ReadManifest(ctx.files(), ctx.settings.quarnPath, manifest, slot) && manifest.open) {
    throw Refused{"an interrupted varno run is not recovered yet (" + ctx.settings.quarnPath +
                  kManifestSlotNames[slot] + " holds an open group); run varno first, then post"};
  }
}

void Append(RunContext& ctx, const Composed& c, bool netmail) {
  MessageBase& base = ctx.base;
  std::int32_t blocks = Limited(ctx, c.header.board, c.text.size());
  HudsonHeader h = c.header;
  h.startBlock = static_cast<std::uint16_t>(base.textBlocks);
  h.blockCount = static_cast<std::int16_t>(blocks);
  const std::int16_t record = static_cast<std::int16_t>(base.messages);

  // Text, header and to-index first, then the export entry, the index
  // record last, as varno imports: the next open keeps a message only when
  // its index record is there, and cuts the rest. An export entry whose
  // message was cut names the record the next message takes: the scan
  // exports that one, and a second entry for it only sends the scan to a
  // full scan. A message kept without its entry could wait unseen behind an
  // index the scan trusts.
  std::vector<std::uint8_t> text;
  PackBlocks(c.text, blocks, text);
  if (blocks > 0) WriteAt(ctx, base.text, std::int64_t{base.textBlocks} * kHudsonTextBlockBytes, text);
  std::array<std::uint8_t, kHudsonHeaderBytes> header{};
  EncodeHudsonHeader(h, header);
  WriteAt(ctx, base.header, std::int64_t{record} * kHudsonHeaderBytes, header);
  HudsonToIndexEntry to;
  to.toName = h.toName;
  std::array<std::uint8_t, kHudsonToIndexBytes> toIndex{};
  EncodeHudsonToIndexEntry(to, toIndex);
  WriteAt(ctx, base.toIndex, std::int64_t{record} * kHudsonToIndexBytes, toIndex);
  AppendExportEntry(ctx, BaseFileName(ctx, netmail ? "NETMAIL.BBS" : "ECHOMAIL.BBS"), record);
  std::array<std::uint8_t, kHudsonIndexBytes> index{};
  EncodeHudsonIndexEntry({h.msgNumber, h.board}, index);
  WriteAt(ctx, base.index, std::int64_t{record} * kHudsonIndexBytes, index);

  ++base.messages;
  base.textBlocks += blocks;
  HudsonInfo& info = base.info;
  ++info.totalMsgs;
  info.highMsg = h.msgNumber;
  ++info.boardCount[static_cast<std::size_t>(h.board - 1)];
  base.infoChanged = true;
  CommitMessageBase(ctx);  // forces the records, then writes MSGINFO
  RequireIo(ctx.files().ForceWrittenFiles());
}

}  // namespace

PostOutcome PostMessage(const Platform& platform, const PostRequest& request) {
  PostOutcome outcome;
  CapturingConsole screen;
  Platform quiet{platform.files, platform.clock, screen, platform.userBreak, platform.system, platform.programs};
  auto ctx = std::make_unique<RunContext>(quiet);
  bool locked = false;
  try {
    CheckRequest(request);
    if (request.text.size() > kPostTextMax) {
      throw Refused{"the text has " + std::to_string(request.text.size()) + " bytes, more than " +
                    std::to_string(kPostTextMax)};
    }
    ctx->run.parameters = {"FC" + request.controlFile};
    ReadSettings(*ctx);
    RunSettings& s = ctx->settings;
    ReadAreaFile(*ctx);
    std::vector<std::string> areaLines;
    RequireIo(ReadTextLines(ctx->files(), s.areaFile, areaLines));

    NetAddress destination;
    const bool netmail = !request.netAddress.empty();
    if (netmail) {
      std::int16_t pointNet = 0;
      ParseAddress(request.netAddress, destination, pointNet);
      if (destination.zone == 0) destination.zone = Primary(*ctx).zone;
      if (destination.net <= 0 || destination.node < 0 || destination.point < 0 ||
          request.netAddress.find('/') == std::string::npos) {
        throw Refused{"--net " + request.netAddress + " is no address (zone:net/node.point)"};
      }
      if (request.board != s.netMailBoard) {
        throw Refused{"board " + std::to_string(request.board) + " is not the netmail board (NETMAILBOARD " +
                      std::to_string(s.netMailBoard) + ")"};
      }
    } else if (FindAreaByBoard(ctx->areas, static_cast<std::int16_t>(request.board)) == nullptr) {
      throw Refused{"no area of " + s.areaFile + " has board " + std::to_string(request.board)};
    }
    std::string originLine =
        netmail ? std::string() : OriginLine(*ctx, request, areaLines.empty() ? std::string() : areaLines[0]);

    RunLockResult lock = TakeRunLock(ctx->files(), ctx->platform.system, s.quarnPath);
    if (lock.outcome == RunLockOutcome::Busy) {
      throw Refused{"another run (process " + std::to_string(lock.ownerPid) + ") holds " + lock.path,
                    kRunLockBusyCode};
    }
    locked = true;
    RefuseUnrecovered(*ctx);
    OpenMessageBase(*ctx);
    Composed composed = Compose(*ctx, request, originLine, destination);
    if (composed.text.size() > kPostTextMax) {
      throw Refused{"the text with its kludges, tear and origin lines has " + std::to_string(composed.text.size()) +
                    " bytes, more than " + std::to_string(kPostTextMax)};
    }
    Append(*ctx, composed, netmail);
    outcome.number = composed.header.msgNumber;
    outcome.exitCode = 0;
    outcome.report = RepairLines(screen.text()) + "Message " + std::to_string(outcome.number) + " posted on board " +
                     std::to_string(request.board) + (netmail ? " (netmail to " + AddressText(destination) + ")" : "") +
                     ", waiting for export\n";
  } catch (const Refused& refused) {
    outcome.exitCode = refused.code;
    outcome.report = RepairLines(screen.text()) + refused.text + "\n";
  } catch (const RunTermination& termination) {
    outcome.exitCode = 1;
    std::string last = FatalLinesOf(screen.text());
    outcome.report = RepairLines(screen.text()) +
                     (termination.code >= 207 && !last.empty() ? last : ErrorText(termination.code)) + "\n";
  }
  ctx->run.exiting = true;
  IoResult closed = CloseMessageBase(*ctx);
  if (!closed.ok() && outcome.exitCode == 0) {
    outcome.exitCode = 1;
    outcome.report += ErrorText(closed.code()) + " " + closed.name + "\n";
  }
  if (locked) ReleaseRunLock(ctx->files(), ctx->platform.system, ctx->settings.quarnPath);
  return outcome;
}
