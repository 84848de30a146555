#include "import/MessageDirectoryPass.h"

#include <vector>

#include "foundation/Address.h"
#include "foundation/Bits.h"
#include "foundation/FileIo.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "import/UnitRecovery.h"
#include "msgfile/MessageFile.h"
#include "route/MessageDirectories.h"
#include "route/Route.h"
#include "run/Log.h"

namespace {


// The file-attach message by which the outbound hands a packet or bundle to
// the mailer: from "ARCmail" to "Varno-" and our version, with the file
// attached.
bool IsPacketAnnouncement(const RunContext& ctx, const MessageRecord& message) {
  return TestWordBit(message.header.attribute, kFileAttachedBit) && FieldText(message.header.from) == "ARCmail" &&
         FieldText(message.header.to) == "Varno-" + ctx.run.version;
}

void ShowProgress(RunContext& ctx, const std::string& label, std::int16_t number) {
  if (ctx.settings.screenLogLevel >= 6) ctx.platform.console.Write("\r");
  LogLine(ctx, 6, label + ": " + IntToText(number) + "     \b\b\b\b\b", false);
}

// Handles one file, opening its unit before the first effect; true when it
// was routed, so that it goes once the unit is done. The caller clears the
// record and ends the unit.
bool TossMessageFile(RunContext& ctx, const std::string& path, std::int16_t number, const std::string& label,
                     MessageSource source) {
  switch (ReadMessageFile(ctx.files(), ctx.settings, ctx.areas, path, ctx.message)) {
    case MessageFileRead::Missing:
      LogLine(ctx, 1, path + " disappeared");
      return false;
    case MessageFileRead::Short:
      return false;
    case MessageFileRead::TooLarge:
      LogLine(ctx, 6, " - ", false);
      LogLine(ctx, 4, "Message Larger than 15K - Ignored");
      return false;
    case MessageFileRead::Read:
      break;
  }
  ShowProgress(ctx, label, number);
  ++ctx.totals.messagesRead;
  MessageRecord& message = ctx.message;
  const LinkEntry& from = message.origin;
  if (source == MessageSource::BadDirectory &&
      AddressInList(from.zone, from.net, from.node, from.point, ctx.settings.ownAddresses)) {
    // Routing it now would make forged mail our own and skip netmail security.
    LogLine(ctx, 4, " Packeted Message supposedly from this system!");
    return false;
  }
  if (source == MessageSource::NetmailDirectory && IsPacketAnnouncement(ctx, message)) {
    // The mailer's to send: packed, its packet would never be announced.
    LogLine(ctx, 5, " ");
    return false;
  }
  const bool echomail = !message.areaTag.empty();
  const std::uint16_t attributeAsRead = message.header.attribute;
  bool handled = false;
  // The file's unit opens before its first effect; one left in place
  // untouched costs no group.
  BeginPacketUnit(ctx, PacketInput(ctx, path));
  // Netmail with only control lines (attaches and requests) is still mail.
  if ((message.text.length > 0 || !echomail) &&
      (!TestWordBit(message.header.attribute, kSentBit) || ctx.settings.netImport)) {
    handled = RouteMessageInHand(ctx, source);
  }
  if (!handled && !echomail && message.header.attribute != attributeAsRead) {
    std::vector<std::uint8_t> bytes;
    EncodeMessageFile(ctx.settings, ctx.platform.clock, CopyOf(message), source == MessageSource::NetmailDirectory, bytes);
    RewriteMessageFile(ctx.files(), path, bytes);
  }
  LogLine(ctx, 5, " ");
  return handled;
}

}  // namespace

void TossMessageDirectory(RunContext& ctx, const std::string& directory, const std::string& label) {
  LogLine(ctx, 5, "Processing " + label + " directory");
  MessageSource source =
      directory == ctx.settings.badPath ? MessageSource::BadDirectory : MessageSource::NetmailDirectory;
  MessageDirectoryKind kind =
      source == MessageSource::BadDirectory ? MessageDirectoryKind::Bad : MessageDirectoryKind::Net;
  // Files written during the pass get numbers above this one and wait for
  // the next run.
  const std::int16_t last = MessageDirectoryHighest(ctx, kind);
  std::vector<DirEntry> found;
  IoResult listed = ctx.files().FindFiles(directory + "*.MSG", found);
  if (listed.error != DosError::PathNotFound) RequireIo(listed);
  for (const DirEntry& entry : found) {
    std::string stem = entry.name.substr(0, entry.name.find('.'));
    if (!entry.isRegular || !IsNumber(stem)) continue;
    std::int16_t number = TextToInt(stem);
    if (number <= 0 || number > last) continue;
    // Each file is a unit: what it became and its deletion are kept or
    // undone together, and a file is never routed twice.
    const std::string path = directory + entry.name;
    const bool handled = TossMessageFile(ctx, path, number, label, source);
    ResetMessage(ctx.message);
    if (ctx.units.GroupOpen()) ctx.units.CountWork(entry.size, 1);
    EndPacketUnit(ctx, handled);
    if (ctx.platform.userBreak.Requested()) {
      // Acted on between files only: the group ends with the file in hand.
      EndPacketGroup(ctx);
      CheckUserBreak(ctx);
    }
  }
  // A routed file stays on disk until its group is done.
  EndPacketGroup(ctx);
  LogLine(ctx, 5, " ");
}
