#include "outbound/Attaches.h"

#include <optional>
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "foundation/Bits.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Text.h"
#include "foundation/FileIo.h"
#include "outbound/AnnounceFile.h"
#include "outbound/Announcement.h"
#include "outbound/BusyFlag.h"
#include "outbound/OutboundNames.h"
#include "run/Log.h"

namespace {

// What the toss, the unpacking and the outbound keep in FilesPath: packets,
// bundles of every day, set-aside packets and bundles, our own records.
constexpr const char* kOwnInboundNames[] = {
    "*.PKT", "*.MO?", "*.TU?", "*.WE?", "*.TH?", "*.FR?", "*.SA?", "*.SU?", "BADPKT.*", "BADARC.*",
    "*.BAD*", "VARNO.*", "VN_*", "*.?UT",  "*.?LO", "*.REQ", "*.BSY", "*.CSY",  "*.TMP",
};


// The words of a subject field: up to its first NUL (the whole field when
// there is none), trimmed; runs of blanks make no empty words.
std::vector<std::string> SubjectWords(const std::array<std::uint8_t, kSubjectBytes>& subject) {
  std::string text = TrimSpaces(FieldText(subject));
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise never be stored.
  for (char c : text + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Why a name may not go to the mailer; empty when it may.
std::string Refusal(RunContext& ctx, const std::string& word, bool fromRemote) {
  for (char c : word) {
    if (static_cast<unsigned char>(c) < 32) return "holds a control character";
  }
  if (std::string("#^-~!@").find(word.front()) != std::string::npos) return "begins with a flow-file command";
  if (!fromRemote) return "";
  if (word == "." || word == ".." || word.find_first_of("/\\:") != std::string::npos) {
    return "is not a bare file name";
  }
  for (const char* own : kOwnInboundNames) {
    if (MatchesDosPattern(word, own)) return "is a file of the mail processor";
  }
  std::vector<DirEntry> found;
  if (!ListFiles(ctx.files(), ctx.settings.filesPath + word, found) || found.size() != 1 ||
      !found.front().isRegular) {
    return "is no file in the inbound";
  }
  if (IsAnnouncedAnywhere(ctx, ctx.settings.filesPath + found.front().name) != Announcement::NotAnnounced) {
    return "is announced already";
  }
  return "";
}

// Gives "A.ZIP" for "/in/A.ZIP"; a path without a separator comes back whole.
std::string LastPart(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void SendAttachedFiles(RunContext& ctx, const LinkEntry& destination,
                       std::array<std::uint8_t, kSubjectBytes>& subject, std::uint8_t flavour,
                       bool fromRemote) {
  std::vector<std::string> words = SubjectWords(subject);
  if (words.empty()) return;
  // Queued announcements take the flag when they are handed out: a flag
  // is for the mailer to see, and nothing of an open unit may be.
  const bool queued = AnnouncementsDeferred(ctx);
  std::optional<NodeBusyFlag> busy;
  if (!queued) busy.emplace(ctx, destination.zone, destination.net, destination.node);
  std::string rewritten;
  for (const std::string& word : words) {
    std::string refusal = Refusal(ctx, word, fromRemote);
    if (!refusal.empty()) {
      LogLine(ctx, 4, "Attached file " + word + " " + refusal + " - not sent");
      continue;
    }
    if (busy && !busy->held()) {
      LogLine(ctx, 4, "Attached file " + word + " not sent: " +
                          NodeText(destination.zone, destination.net, destination.node) + " is busy");
      continue;
    }
    std::string path = word.find('/') == std::string::npos ? ctx.settings.filesPath + word : word;
    AnnounceFile(ctx, path, destination.zone, destination.net, destination.node, flavour);
    rewritten += LastPart(path) + " ";
  }
  SetFieldText(subject, rewritten);
}

bool WriteFileRequest(RunContext& ctx, const LinkEntry& destination,
                      const std::array<std::uint8_t, kSubjectBytes>& subject) {
  std::vector<std::string> words = SubjectWords(subject);
  std::vector<std::string> lines;
  for (const std::string& word : words) {
    if (word.front() == '!' && !lines.empty()) {
      lines.back() += " " + word;
      continue;
    }
    bool control = false;
    for (char c : word) control = control || static_cast<unsigned char>(c) < 32;
    if (control || word.front() == '!') {
      LogLine(ctx, 4, "Requested name " + word + " refused");
      continue;
    }
    lines.push_back(word);
  }
  if (lines.empty()) return false;
  std::optional<NodeBusyFlag> busy;
  if (!AnnouncementsDeferred(ctx)) {
    busy.emplace(ctx, destination.zone, destination.net, destination.node);
    if (!busy->held()) return false;
  }
  for (const std::string& line : lines) {
    AppendRequestLine(ctx, destination.zone, destination.net, destination.node, line);
  }
  return true;
}

void OutboundAttachedFiles::SendAttachedFiles(RunContext& ctx, const LinkEntry& destination,
                                              std::uint8_t flavour, bool originatedHere) {
  // Only where the message was read decides: an origin address is what the
  // sender wrote.
  ::SendAttachedFiles(ctx, destination, ctx.message.header.subject, flavour, !originatedHere);
}

void OutboundAttachedFiles::HandOut(RunContext& ctx, const std::string& queued) {
  HandOutAnnouncement(ctx, queued);
}

void OutboundAttachedFiles::WriteFileRequest(RunContext& ctx, const LinkEntry& destination) {
  if (!::WriteFileRequest(ctx, destination, ctx.message.header.subject)) return;
  std::uint16_t& attribute = ctx.message.header.attribute;
  attribute = SetWordBit(SetWordBit(attribute, kFileRequestBit, false), kFileUpdateBit, false);
}
