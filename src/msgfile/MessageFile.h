#ifndef VARNO_MSGFILE_MESSAGEFILE_H_
#define VARNO_MSGFILE_MESSAGEFILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "message/MessageBody.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "run/AreaList.h"
#include "run/MessageRecord.h"
#include "run/RunSettings.h"

// A message file ("*.MSG"): the 190-byte StoredMessage header, then the body
// exactly as in a packet (control lines, text, note line, tail, SEEN-BY and
// PATH lines, one NUL). Zones and points travel in the INTL, FMPT and TOPT
// lines of the body.

// The whole file for a message or a copy of it: the header after the point-net rewriting of
// packets, with cost 0, reply links 0, the date written packed from the date
// text and the date arrived from the clock, the text fields cut to their
// widths; then the body. `intl` asks for an INTL line on echomail in another
// zone (files of the netmail directory).
void EncodeMessageFile(const RunSettings& settings, Clock& clock, const MessageCopy& copy, bool intl,
                       std::vector<std::uint8_t>& out);

enum class MessageFileRead {
  Read,      // `message` holds it
  Missing,   // the file could not be opened
  Short,     // fewer than 190 bytes: no header
  TooLarge,  // the text does not fit the buffer; the record is cleared
};

// Reads the file into `message`: the header, and the text up to its first
// NUL (a file may carry bytes behind it). A non-empty text then loses its
// AREA line, its area is looked up and its addresses are resolved from the
// control lines as for a packed message, and the date text is brought to
// the standard form. Nothing is logged; read errors end the run.
MessageFileRead ReadMessageFile(FileSystem& files, const RunSettings& settings, AreaList& areas,
                                const std::string& path, MessageRecord& message);

#endif  // VARNO_MSGFILE_MESSAGEFILE_H_
