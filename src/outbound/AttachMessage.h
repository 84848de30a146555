#ifndef VARNO_OUTBOUND_ATTACHMESSAGE_H_
#define VARNO_OUTBOUND_ATTACHMESSAGE_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"
#include "run/StoredMessage.h"

// Message files as the outbound needs them: the file-attach messages it
// writes into MailPath, and the two header fields the cleanup reads back.

// Attribute and subject (up to its first NUL) of a message file header.
struct MessageFileHead {
  std::uint16_t attribute = 0;
  std::string subject;
};

// Reads only the 190-byte header of a message file into storage of its own.
// False if the file cannot be opened or is shorter than a header.
bool ReadMessageFileHead(RunContext& ctx, const std::string& path, MessageFileHead& head);

// Writes the file-attach message for `text` (cut to 71 characters) to
// zone:net/node as the next numbered message file in MailPath: from
// "ARCmail", to "Varno-" and the version, private, file attached, kill after
// sending, local, and crash or hold by the flavour; an empty text. Never
// reuses the name of an existing file. I/O failures end the run.
// A point destination gets a TOPT line.
void WriteAttachMessage(RunContext& ctx, const std::string& text, std::int16_t zone, std::int16_t net,
                        std::int16_t node, std::uint8_t flavour, std::int16_t point = 0);

#endif  // VARNO_OUTBOUND_ATTACHMESSAGE_H_
