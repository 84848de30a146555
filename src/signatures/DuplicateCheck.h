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

// How a change reaches the signature file: committed at once, or left to the
// done mark of the group of units that is open.
enum class SignatureCommit { Now, ByGroup };

// True if the key is in the signature file. A duplicate's day number is
// renewed to today (and committed as `commit` says), so a message that keeps
// arriving is never retired by the retention cleaning.
bool CheckSignature(KeyedFile& file, Clock& clock, const std::string& key,
                    SignatureCommit commit = SignatureCommit::Now);

// Adds the key with today's day number (committed as `commit` says). Call
// only after everything the message changed has been handed to the
// operating system.
void RecordSignature(KeyedFile& file, Clock& clock, const std::string& key,
                     SignatureCommit commit = SignatureCommit::Now);

#endif  // VARNO_SIGNATURES_DUPLICATECHECK_H_
