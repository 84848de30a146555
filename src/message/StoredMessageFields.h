#ifndef VARNO_MESSAGE_STOREDMESSAGEFIELDS_H_
#define VARNO_MESSAGE_STOREDMESSAGEFIELDS_H_

#include "run/StoredMessage.h"

// Makes the four text fields of a header well-formed for writing, in packets
// and in message files alike: date, to, from and subject keep at most 19,
// 35, 35 and 71 bytes up to their first NUL, and every byte behind the text
// becomes 0, so each field ends in a NUL inside its width (a full 72-byte
// subject from the base loses its last byte).
void CutStoredMessageFields(StoredMessage& message);

#endif  // VARNO_MESSAGE_STOREDMESSAGEFIELDS_H_
