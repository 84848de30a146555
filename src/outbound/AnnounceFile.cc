/*
 * Announces files and file requests to the mailer, at once or after the open group's done mark. A
 * deferred line is encoded into the unit manifest; at hand-out it is decoded and appended to the
 * node's flow or request file under the node's busy flag. Lines for busy nodes move, still
 * encoded, to a waiting file that a later call works through. The direct and the queued path both
 * end in AppendMailerLine, whose check for an existing line makes repeats harmless.
 */
#include "outbound/AnnounceFile.h"

#include <vector>

#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "outbound/AttachMessage.h"
#include "outbound/BusyFlag.h"
#include "outbound/OutboundNames.h"
#include "run/Log.h"

namespace {

// A line for a mailer's file, queued in the unit manifest until its group
// is done. Kept as tab-separated fields: the texts never hold a control
// character (the attach and request checks refuse them).
struct QueuedLine {
  char kind = 'F';  // F: the node's flow file of `flavour`; R: its request file
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
  // Counts only for kind F; request lines are queued with 0.
  std::uint8_t flavour = 0;
  std::string text;
};

// The first field of an encoded line; Decode turns down lines that begin otherwise, so other
// manifest entries can pass through it.
constexpr const char* kQueuedTag = "MAILERLINE";

// A flow-file line for point 3 of 2:280/5 with flavour 0 and the text A.PKT becomes the fields
// MAILERLINE, F, 2, 280, 5, 3, 0, A.PKT. The order must match Decode, and lines in the waiting
// file of an earlier run use it too.
std::string Encode(const QueuedLine& q) {
  return std::string(kQueuedTag) + "\t" + q.kind + "\t" + IntToText(q.zone) + "\t" + IntToText(q.net) + "\t" +
         IntToText(q.node) + "\t" + IntToText(q.point) + "\t" + IntToText(q.flavour) + "\t" + q.text;
}

// Use `q` only after true: an unknown kind is found last, when the fields are already filled.
bool Decode(const std::string& line, QueuedLine& q) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  // Takes the seven fields that a tab ends. `at` then stands on the text, which is the whole rest
  // of the line and needs no closing tab.
  while (fields.size() < 7) {
    std::size_t tab = line.find('\t', at);
    if (tab == std::string::npos) return false;
    fields.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
  if (fields[0] != kQueuedTag || fields[1].size() != 1) return false;
  for (std::size_t i = 2; i < 7; ++i) {
    if (!IsNumber(fields[i])) return false;
  }
  q.kind = fields[1][0];
  q.zone = TextToInt(fields[2]);
  q.net = TextToInt(fields[3]);
  q.node = TextToInt(fields[4]);
  q.point = TextToInt(fields[5]);
  q.flavour = static_cast<std::uint8_t>(TextToInt(fields[6]));
  q.text = line.substr(at);
  return q.kind == 'F' || q.kind == 'R';
}

std::string NodeWhere(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point) {
  return NodeText(zone, net, node) + (point != 0 ? "." + IntToText(point) : std::string());
}

// The flow file of the node (of our point) for `flavour`, its directory made.
std::string FlowFile(RunContext& ctx, std::int16_t zone, std::int16_t net, std::int16_t node,
                     std::uint8_t flavour, std::int16_t point) {
  std::string directory;
  // The point's flow file lies in a directory of its own and is named with net 0 and the point as
  // node; a node's file lies in the zone's directory under net and node. Without the directory the
  // run ends as for a path not found.
  if (point != 0 ? !EnsurePointDirectory(ctx, zone, net, node, directory)
                 : !EnsureOutboundDirectory(ctx, zone, directory)) {
    RequireIo(IoFail(DosError::PathNotFound, directory));
  }
  return directory + (point != 0 ? NodeName(0, point) : NodeName(net, node)) + "." + FlowLetter(flavour) + "LO";
}

// Compares whole lines, without their CR and LF, and counts a last line that has no line end. A
// text of A.PKT, CR, LF, B.PKT holds B.PKT but not PKT.
bool HoldsLine(const std::string& text, const std::string& line) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
    if (text.compare(at, stop - at, line) == 0 && stop - at == line.size()) return true;
    at = end + 1;
  }
  return false;
}

// Each read starts at the count of bytes gathered so far, so the position the handle was opened at
// does not matter.
IoResult ReadText(FileSystem& files, FileHandle handle, std::string& text) {
  text.clear();
  std::uint8_t block[4096];
  for (;;) {
    std::size_t got = 0;
    IoResult r = files.ReadAt(handle, static_cast<std::int64_t>(text.size()), block, got);
    if (!r.ok()) return r;
    if (got == 0) return r;
    text.append(reinterpret_cast<const char*>(block), got);
  }
}

}  // namespace

// False again once the mark is written, even with the group still open: from then on lines go
// straight to the mailer's files.
bool AnnouncementsDeferred(const RunContext& ctx) { return ctx.units.GroupOpen() && !ctx.units.Marked(); }

void AppendMailerLine(RunContext& ctx, const std::string& path, const std::string& line) {
  // The cached flow-file texts may include the file about to change; IsAnnounced would otherwise
  // miss the new line.
  ctx.outbound.flowFiles.clear();
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  RequireIo(OpenForAppend(files, path, handle));
  std::string text;
  IoResult r = ReadText(files, handle, text);
  if (r.ok()) {
    // The append goes at the end or over a closing ^Z.
    if (!text.empty() && text.back() == 0x1A) text.pop_back();
    // A line the mailer has already is not given again: a roll forward
    // repeats what a stopped run may have written.
    if (!HoldsLine(text, line)) {
      // The write offset is the length without a closing ^Z. For a file of A and ^Z, the line B is
      // written at offset 1 as CR, LF, B, CR, LF, so the ^Z is overwritten.
      std::string bytes = !text.empty() && text.back() != '\n' ? "\r\n" : "";
      bytes += line + "\r\n";
      r = files.WriteAt(handle, static_cast<std::int64_t>(text.size()),
                        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size()));
    }
  }
  // Closed before either result is checked, since RequireIo may end the run; a read or write error
  // is reported ahead of one from closing.
  IoResult closed = files.CloseFile(handle);
  RequireIo(r);
  RequireIo(closed);
}

void AnnounceFile(RunContext& ctx, const std::string& text, std::int16_t zone, std::int16_t net,
                  std::int16_t node, std::uint8_t flavour, std::int16_t point) {
  // Logged when the file is announced, also for a line that is only queued; the hand-out does not
  // log it a second time.
  std::string where = NodeWhere(zone, net, node, point);
  if (flavour == kFlavourHold) {
    LogLine(ctx, 5, "Holding " + text + " for " + where);
  } else if (flavour == kFlavourCrash) {
    LogLine(ctx, 5, "Crashing " + text + " to " + where);
  } else {
    LogLine(ctx, 5, "Sending " + text + " to " + where);
  }
  if (!ctx.settings.ommmMode) {
    // Written under a private name and numbered once the group is done.
    WriteAttachMessage(ctx, text, zone, net, node, flavour, point);
    return;
  }
  if (AnnouncementsDeferred(ctx)) {
    ctx.units.Defer(Encode({'F', zone, net, node, point, flavour, text}));
    return;
  }
  AppendMailerLine(ctx, FlowFile(ctx, zone, net, node, flavour, point), text);
}

// Request files go by node only, so the line is queued with point 0.
void AppendRequestLine(RunContext& ctx, std::int16_t zone, std::int16_t net, std::int16_t node,
                       const std::string& line) {
  if (AnnouncementsDeferred(ctx)) {
    ctx.units.Defer(Encode({'R', zone, net, node, 0, 0, line}));
    return;
  }
  AppendMailerLine(ctx, OutboundDirectory(ctx, zone) + NodeName(net, node) + ".REQ", line);
}

namespace {

// Queued lines of nodes that were busy when their group was done, one a
// line, for a later hand-out.
std::string WaitingFile(const RunContext& ctx) { return ctx.settings.quarnPath + "VN_Wait.Ann"; }

// False when the node is busy: the line waits.
bool GiveToMailer(RunContext& ctx, const QueuedLine& q) {
  // The flag object lives until the return, so the append is made while the flag is held.
  NodeBusyFlag busy(ctx, q.zone, q.net, q.node, q.point);
  if (!busy.held()) return false;
  if (q.kind == 'F') {
    AppendMailerLine(ctx, FlowFile(ctx, q.zone, q.net, q.node, q.flavour, q.point), q.text);
  } else {
    AppendMailerLine(ctx, OutboundDirectory(ctx, q.zone) + NodeName(q.net, q.node) + ".REQ", q.text);
  }
  return true;
}

}  // namespace

void HandOutAnnouncement(RunContext& ctx, const std::string& queued) {
  QueuedLine q;
  if (!Decode(queued, q) || GiveToMailer(ctx, q)) return;
  LogLine(ctx, 4, q.text + " waits for the next run: " + NodeWhere(q.zone, q.net, q.node, q.point) + " is busy");
  // Saved in its encoded form, because the later hand-out needs the address and flavour again. A
  // repeat of the same line is not added twice.
  AppendMailerLine(ctx, WaitingFile(ctx), queued);
}

void HandOutWaitingAnnouncements(RunContext& ctx) {
  if (AnnouncementsDeferred(ctx)) return;
  FileSystem& files = ctx.files();
  const std::string path = WaitingFile(ctx);
  std::vector<std::string> lines;
  IoResult read = ReadTextLines(files, path, lines);
  // No waiting file is the usual case: no node was busy.
  if (read.error == DosError::FileNotFound || read.error == DosError::PathNotFound) return;
  RequireIo(read);
  std::string still;
  bool given = false;
  for (const std::string& line : lines) {
    QueuedLine q;
    if (!Decode(line, q)) continue;
    if (GiveToMailer(ctx, q)) {
      given = true;
    } else {
      still += line + "\r\n";
    }
  }
  // Nothing was handed over, so the waiting file is right as it stands and needs no rewriting.
  if (!given && !still.empty()) return;
  if (still.empty()) {
    // The lines given are on the disk before the record of them goes.
    RequireIo(files.ForceWrittenFiles());
    RequireIo(files.DeleteFile(path));
    RequireIo(files.ForceWrittenFiles());
    return;
  }
  // The lines still waiting go to a second file that replaces the old one, so a run stopped midway
  // leaves the old list whole. Lines already given would then be given again, and those still in
  // the mailer's file are not doubled.
  const std::string fresh = path + ".tmp";
  FileHandle handle = kNoFile;
  RequireIo(files.CreateFile(fresh, handle));
  IoResult r = files.WriteBytes(
      handle, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(still.data()), still.size()));
  IoResult closed = files.CloseFile(handle);
  RequireIo(r);
  RequireIo(closed);
  // Forces out both the lines handed over and the new list before the old list, their only other
  // record, is replaced.
  RequireIo(files.ForceWrittenFiles());
  RequireIo(files.ReplaceFile(fresh, path));
  RequireIo(files.ForceWrittenFiles());
}

// The first matching flow-file line decides the flavour; without a match `flavour` keeps its
// value. Request lines are passed over, as their text is a requested name and not a file to send.
bool AnnouncementQueued(const RunContext& ctx, const std::string& path, std::uint8_t& flavour) {
  const std::string wanted = UpperText(path);
  for (const std::string& line : ctx.units.Deferred()) {
    QueuedLine q;
    if (Decode(line, q) && q.kind == 'F' && UpperText(q.text) == wanted) {
      flavour = q.flavour;
      return true;
    }
  }
  return false;
}
