#ifndef VARNO_TESTS_SUPPORT_MAILMAKER_H_
#define VARNO_TESTS_SUPPORT_MAILMAKER_H_

#include <cstdint>
#include <string>
#include <vector>

// Hand-made mail for node-level tests, byte by byte and independent of the
// system's own encoders: type-2 packets of product 53 and *.MSG files.

struct MailAddress {
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
};

struct TestMail {
  std::string area;  // empty: netmail
  MailAddress origin{2, 250, 20, 0};
  MailAddress destination{2, 250, 10, 0};
  std::uint16_t attribute = 0;
  std::string date = "05 Mar 07  10:00:00";
  std::string to = "Jane Sysop";
  std::string from = "Joe Sender";
  std::string subject = "Hello";
  std::string text = "Hello there\r";
  // Echomail: origin line with the origin's address, then these lines.
  std::string seenBy = "SEEN-BY: 250/20\r";
  std::string path = "\x01PATH: 250/20\r";
};

std::string Word(std::uint16_t value);
// The body as a packet carries it: AREA line, or INTL/FMPT/TOPT for
// netmail, the text, for echomail the origin line, SEEN-BY and PATH; no NUL.
std::string MailBody(const TestMail& mail);
// A packet from `from` to `to` holding the mails, with the end word.
std::string PacketOf(const MailAddress& from, const MailAddress& to, const std::vector<TestMail>& mails);
// A message file: the 190-byte header (dates 0) and the body with its NUL.
std::string MessageFileOf(const TestMail& mail);

#endif  // VARNO_TESTS_SUPPORT_MAILMAKER_H_
