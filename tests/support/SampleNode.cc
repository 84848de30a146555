/*
 * Writes the directories, control file, area list and empty message base of a small node for
 * tests. Paths are built by plain concatenation, so the root and base directories need their
 * closing slash.
 */
#include "support/SampleNode.h"

#include <filesystem>
#include <fstream>

namespace {

void Write(const std::string& path, const std::string& content) {
  // Binary mode keeps the CRLF line ends and zero bytes exactly as given.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace

void WriteEmptyBase(const std::string& directory) {
  std::filesystem::create_directories(directory);
  Write(directory + "MSGINFO.BBS", std::string(406, '\0'));
  for (const char* name : {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "USERS.BBS"}) {
    Write(directory + name, "");
  }
}

std::string SampleControlFile(const std::string& root) {
  // With root "/t/" the mail line reads "MAILPATH /t/mail".
  return "; sample node\r\n"
         "SYSOP jane sysop\r\n"
         "NODE 2:250/10\r\n"
         "NETMAILBOARD 1\r\n"
         "MAILPATH " + root + "mail\r\n"
         "FILESPATH " + root + "in\r\n"
         "OUTBOUNDPATH " + root + "out\r\n"
         "BBSPATH " + root + "bbs\r\n"
         "QUARNPATH " + root + "quarn\r\n"
         "BADMSGS " + root + "bad\r\n";
}

void WriteSampleNode(const std::string& root, const std::string& extraControlLines) {
  for (const char* d : {"mail", "in", "out", "bbs", "quarn", "bad"}) {
    std::filesystem::create_directories(root + d);
  }
  WriteEmptyBase(root + "bbs/");
  // The sample text ends in CRLF, so the extra lines start on a line of their own.
  Write(root + "VARNO.CTL", SampleControlFile(root) + extraControlLines);
  Write(root + "AREAS.BBS",
        "Origin line of the sample node\r\n"
        "2 FIDO.TEST 2:250/20 21\r\n"
        "3 LOCAL.CHAT\r\n"
        "P PASS.THRU 2:250/20\r\n");
}
