/*
 * Builds packets and message files by joining fixed-size pieces in file order. PacketOf and
 * MessageFileOf write their own headers and share MailBody for the text, adding the closing NUL
 * themselves. Since no offsets are stated, adding or dropping a piece shifts everything behind it.
 */
#include "support/MailMaker.h"

namespace {

std::string Number(int value) { return std::to_string(value); }

// Cuts the text to width - 1 so that at least one NUL always ends the field: 36 bytes hold up to
// 35 characters.
std::string Field(const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width - 1);
  field.resize(width, '\0');
  return field;
}

std::string Short(std::int16_t value) { return Word(static_cast<std::uint16_t>(value)); }

}  // namespace

// Low byte first: 2007 is 0x07D7 and becomes D7 07.
std::string Word(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string MailBody(const TestMail& mail) {
  const MailAddress& o = mail.origin;
  const MailAddress& d = mail.destination;
  std::string body;
  if (!mail.area.empty()) {
    body = "AREA:" + mail.area + "\r" + mail.text + " * Origin: A test system (" + Number(o.zone) + ":" +
           Number(o.net) + "/" + Number(o.node) + ")\r" + mail.seenBy + mail.path;
    return body;
  }
  body = "\x01INTL " + Number(d.zone) + ":" + Number(d.net) + "/" + Number(d.node) + " " + Number(o.zone) + ":" +
         Number(o.net) + "/" + Number(o.node) + "\r";
  // The literal is split because F is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  if (o.point > 0) body += "\x01" "FMPT " + Number(o.point) + "\r";
  if (d.point > 0) body += "\x01TOPT " + Number(d.point) + "\r";
  return body + mail.text;
}

std::string PacketOf(const MailAddress& from, const MailAddress& to, const std::vector<TestMail>& mails) {
  // These pieces add up to the 58-byte packet header.
  std::string p = Short(from.node) + Short(to.node) + Word(2007) + Word(2) + Word(5) + Word(10) + Word(0) +
                  Word(0) + Word(0) + Word(2) + Short(from.net) + Short(to.net) + std::string("\x35\x01", 2) +
                  std::string(8, '\0') + Short(from.zone) + Short(to.zone) + Short(from.point) + Short(to.point) +
                  std::string(16, '\0');
  for (const TestMail& m : mails) {
    p += Word(2) + Short(m.origin.node) + Short(m.destination.node) + Short(m.origin.net) +
         Short(m.destination.net) + Word(m.attribute) + Word(0);
    // Here the strings have no fixed width, each ends at its NUL, and the recipient comes before
    // the sender, the reverse of a message file.
    for (const std::string* s : {&m.date, &m.to, &m.from, &m.subject}) p += *s + '\0';
    p += MailBody(m) + '\0';
  }
  return p + Word(0);
}

std::string MessageFileOf(const TestMail& mail) {
  std::string h = Field(mail.from, 36) + Field(mail.to, 36) + Field(mail.subject, 72) + Field(mail.date, 20) +
                  Word(0) + Short(mail.destination.node) + Short(mail.origin.node) + Word(0) +
                  Short(mail.origin.net) + Short(mail.destination.net) + std::string(8, '\0') + Word(0) +
                  Word(mail.attribute) + Word(0);
  return h + MailBody(mail) + '\0';
}
