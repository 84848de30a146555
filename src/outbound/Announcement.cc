/*
 * Looks for a file in what the mailer has yet to send: flow files in OMMM mode, file-attach
 * messages otherwise. Lines or messages that the open group still holds back are looked at as
 * well. Names are compared in upper case on both sides. An unreadable file does not stop a search:
 * a later match still gives Announced, and without one the answer is Unknown.
 */
#include "outbound/Announcement.h"

#include <vector>

#include "foundation/Bits.h"
#include "foundation/FileIo.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Text.h"
#include "msgfile/MessageDirectory.h"
#include "outbound/AnnounceFile.h"
#include "outbound/AttachMessage.h"
#include "outbound/OutboundNames.h"

namespace {

// On false `text` may hold part of the file and must not be used.
bool ReadWhole(FileSystem& files, const std::string& path, std::string& text) {
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return false;
  std::vector<std::uint8_t> buffer(16384);
  text.clear();
  for (;;) {
    std::size_t got = 0;
    IoResult r = files.ReadBytes(handle, buffer, got);
    if (!r.ok()) {
      files.CloseFile(handle);
      return false;
    }
    if (got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  files.CloseFile(handle);
  return true;
}

// `wanted` must be in upper case already, since it is searched for in upper-cased text. `flavour`
// is set only when the result is Announced.
Announcement InFlowFiles(RunContext& ctx, const std::string& wanted, const std::string& directory,
                         std::uint8_t& flavour) {
  FileSystem& files = ctx.files();
  std::vector<DirEntry> flows;
  if (!ListFiles(files, directory + "*.?LO", flows)) return Announcement::NotAnnounced;
  Announcement result = Announcement::NotAnnounced;
  for (const DirEntry& e : flows) {
    // An empty flow file can name nothing and is not opened.
    if (!e.isRegular || e.size <= 0) continue;
    std::string path = directory + e.name;
    OutboundState& state = ctx.outbound;
    // The end iterator stands both for caching switched off and for a file not cached yet; either
    // way the file is read below.
    auto cached = state.cacheFlowFiles ? state.flowFiles.find(path) : state.flowFiles.end();
    std::string text;
    if (cached != state.flowFiles.end()) {
      text = cached->second;
    } else {
      if (!ReadWhole(files, path, text)) {
        result = Announcement::Unknown;
        continue;
      }
      text = UpperText(text);
      // Stored in upper case, so a cached text can be searched without converting it again.
      // AppendMailerLine empties this cache.
      if (state.cacheFlowFiles) state.flowFiles[path] = text;
    }
    if (text.find(wanted) == std::string::npos) continue;
    // The flavour is the first letter of the extension: a file ending in .HLO passes H to
    // FlavourOfLetter.
    std::size_t dot = e.name.rfind('.');
    flavour = FlavourOfLetter(dot + 1 < e.name.size() ? e.name[dot + 1] : 'F');
    return Announcement::Announced;
  }
  return result;
}

// `mayBeMissing`: a directory that is made only when needed.
Announcement InAttachMessagesIn(RunContext& ctx, const std::string& directory, const char* pattern,
                                const std::string& subject, bool mayBeMissing, std::uint8_t& flavour) {
  FileSystem& files = ctx.files();
  std::vector<DirEntry> messages;
  IoResult listed = files.FindFiles(directory + pattern, messages);
  // A waiting directory that was never made holds no messages, which is a definite answer; other
  // listing errors leave the question open.
  if (mayBeMissing && listed.error == DosError::PathNotFound) return Announcement::NotAnnounced;
  if (!listed.ok()) return Announcement::Unknown;
  Announcement result = Announcement::NotAnnounced;
  for (const DirEntry& e : messages) {
    if (!e.isRegular) continue;
    MessageFileHead head;
    if (!ReadMessageFileHead(ctx, directory + e.name, head)) {
      result = Announcement::Unknown;
      continue;
    }
    // The subject alone is not enough: an ordinary message may carry the same words without having
    // a file attached.
    if (!TestWordBit(head.attribute, kFileAttachedBit) || UpperText(head.subject) != subject) continue;
    flavour = FlavourOfAttribute(head.attribute, kFlavourNormal);
    return Announcement::Announced;
  }
  return result;
}

// `wanted` is cut just as the written subject was, so a path of 80 characters is compared by its
// first 71.
Announcement InAttachMessages(RunContext& ctx, const std::string& wanted, std::uint8_t& flavour) {
  const std::string& mail = ctx.settings.mailPath;
  // The subject field holds 71 characters; a longer path was cut there.
  std::string subject = wanted.substr(0, kSubjectBytes - 1);
  Announcement result = InAttachMessagesIn(ctx, mail, "*.MSG", subject, false, flavour);
  if (result == Announcement::Announced || !AnnouncementsDeferred(ctx)) return result;
  // The open group's attach messages wait under private names until its
  // done mark.
  Announcement waiting = InAttachMessagesIn(ctx, WaitingDirectoryOf(mail), "*.NEW", subject, true, flavour);
  // The waiting messages override the first result only when they have something to say. Unknown
  // from MailPath therefore survives a waiting directory without a match.
  return waiting == Announcement::NotAnnounced ? result : waiting;
}

}  // namespace

Announcement IsAnnounced(RunContext& ctx, const std::string& path, std::uint8_t& flavour) {
  flavour = 0;
  std::string wanted = UpperText(path);
  if (!ctx.settings.ommmMode) return InAttachMessages(ctx, wanted, flavour);
  // Asked before the flow files, because a queued line is in none of them until the group's mark.
  if (AnnouncementQueued(ctx, path, flavour)) return Announcement::Announced;
  return InFlowFiles(ctx, wanted, DirectoryOf(path), flavour);
}

// The flavour found is dropped; callers learn only whether the file is still to be sent.
Announcement IsAnnouncedAnywhere(RunContext& ctx, const std::string& path) {
  std::uint8_t flavour = 0;
  std::string wanted = UpperText(path);
  if (!ctx.settings.ommmMode) return InAttachMessages(ctx, wanted, flavour);
  // Queued by the open group: the mailer will have it once the group is done.
  if (AnnouncementQueued(ctx, path, flavour)) return Announcement::Announced;
  Announcement result = Announcement::NotAnnounced;
  for (const ZoneDirectory& zone : ZoneDirectories(ctx)) {
    Announcement here = InFlowFiles(ctx, wanted, zone.path, flavour);
    if (here == Announcement::Announced) return here;
    // Remembered while the remaining zones are searched, since one of them may still give a
    // definite Announced.
    if (here == Announcement::Unknown) result = here;
  }
  return result;
}
