#ifndef VARNO_SIGNATURES_DUPLICATECHECK_H_
#define VARNO_SIGNATURES_DUPLICATECHECK_H_

#include <cstdint>
#include <string>

#include "keyedfile/KeyedFile.h"
#include "platform/Clock.h"

// The duplicate check against the open signature file (see SignatureFiles.h). Keyed-file failures
// end the run with their codes.

// Today's day number, the value stored with a signature.
std::int32_t SignatureDay(Clock& clock);

// True if the key is in the signature file. A duplicate's day number is
// renewed to today and committed, so a message that keeps arriving is never
// retired by the retention cleaning.
bool CheckSignature(KeyedFile& file, Clock& clock, const std::string& key);

// Adds the key with today's day number and commits the file. Call only after
// everything the message changed has been handed to the operating system.
void RecordSignature(KeyedFile& file, Clock& clock, const std::string& key);

#endif  // VARNO_SIGNATURES_DUPLICATECHECK_H_
