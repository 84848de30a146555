/*
 * Writes file-attach messages for the mailer and reads back the two header fields that tell
 * whether one is still there. Writing builds header and control lines in memory and hands the
 * finished bytes to WriteNewMessageFile, which picks the number and the time of the rename.
 * Reading stops after the header.
 */
#include "outbound/AttachMessage.h"

#include <array>
#include <vector>

#include "foundation/Address.h"
#include "foundation/Bits.h"
#include "foundation/Dates.h"
#include "foundation/DosDate.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "message/OwnAddress.h"
#include "outbound/OutboundNames.h"
#include "route/MessageDirectories.h"
#include "run/Log.h"

bool ReadMessageFileHead(RunContext& ctx, const std::string& path, MessageFileHead& head) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return false;
  std::array<std::uint8_t, kStoredMessageBytes> bytes{};
  std::size_t got = 0;
  IoResult r = files.ReadBytes(handle, bytes, got);
  files.CloseFile(handle);
  StoredMessage message;
  // A file shorter than a header counts as unreadable. `head` is filled only after this check, so
  // on false it is unchanged.
  if (!r.ok() || got < bytes.size() || !DecodeStoredMessage(bytes, message)) return false;
  head.attribute = message.attribute;
  head.subject = FieldText(message.subject);
  return true;
}

void WriteAttachMessage(RunContext& ctx, const std::string& text, std::int16_t zone, std::int16_t net,
                        std::int16_t node, std::uint8_t flavour, std::int16_t point) {
  // Our own address is chosen for the node; the point appears only in the TOPT line.
  NetAddress destination{zone, net, node, 0};
  LinkEntry origin = ChooseOwnAddress(ctx, destination);
  ClockReading now = ctx.platform.clock.Now();

  StoredMessage message;
  SetFieldText(message.from, "ARCmail");
  SetFieldText(message.to, "Varno-" + ctx.run.version);
  SetFieldText(message.subject, text);
  MessageDateText(now, message.date.data());
  message.destNode = node;
  message.destNet = net;
  message.origNode = origin.node;
  message.origNet = origin.net;
  DosDateTime stamp = DosDateTimeOf(now);
  message.dateWritten = message.dateArrived = stamp.date;
  message.timeWritten = message.timeArrived = stamp.time;
  message.attribute = 0;
  for (int bit : {kPrivateBit, kFileAttachedBit, kKillSentBit, kLocalBit}) {
    message.attribute = SetWordBit(message.attribute, bit, true);
  }
  // Each bit follows its own flavour, so with any other flavour both stay clear.
  message.attribute = SetWordBit(message.attribute, kCrashBit, flavour == kFlavourCrash);
  message.attribute = SetWordBit(message.attribute, kHoldBit, flavour == kFlavourHold);

  std::string body;
  // The header has no zone, so an INTL line names both unless destination and origin are in the
  // primary zone. With primary zone 2, mail from zone 2 to zone 2 gets none and mail to zone 1
  // does.
  if (zone != PrimaryAddress(ctx.settings).zone || origin.zone != zone) {
    body += "\x01INTL " + NodeText(zone, net, node) + " " + NodeText(origin.zone, origin.net, origin.node) + "\r";
  }
  if (origin.point > 0) body += "\x01" "FMPT " + IntToText(origin.point) + "\r";
  if (point > 0) body += "\x01TOPT " + IntToText(point) + "\r";
  // The NUL that ends the body; it belongs to the string's length and is copied into the file with
  // the rest.
  body += '\0';

  std::vector<std::uint8_t> bytes(kStoredMessageBytes);
  EncodeStoredMessage(message, std::span<std::uint8_t, kStoredMessageBytes>(bytes.data(), kStoredMessageBytes));
  bytes.insert(bytes.end(), body.begin(), body.end());
  RunLog log(ctx);
  // The run's highest netmail number is passed by reference and raised, so the next message is
  // numbered above this one, even while its rename waits.
  WriteNewMessageFile(RunMessageDirectory(ctx, log), ctx.settings.mailPath, ctx.run.netHighMsg, bytes);
}
