#ifndef VARNO_SIGNATURES_SIGNATUREFILES_H_
#define VARNO_SIGNATURES_SIGNATUREFILES_H_

#include <string>

#include "platform/FileSystem.h"

// The signature file and the two files compress swaps it with.
inline constexpr const char* kSignatureFileName = "VN_Dups.Sig";
inline constexpr const char* kNewSignatureFileName = "VN_Dups.New";
inline constexpr const char* kBackupSignatureFileName = "VN_Dups.Bak";
// Its keys: the 12-byte signature of a message.
inline constexpr int kSignatureKeyLength = 12;

// Mends a swap of compress that an earlier build left half done: no
// "VN_Dups.Sig" in `directory` ("" or ending in "/"), but a complete
// "VN_Dups.New" (closed, a whole number of 1055-byte records, a sound
// header) beside a "VN_Dups.Bak". Puts "VN_Dups.New" in place and sets
// `restored`. Anything else, a lone "VN_Dups.Bak" included (a sysop's
// reset), stays as it is.
IoResult RestoreInterruptedSwap(FileSystem& files, const std::string& directory, bool& restored);

#endif  // VARNO_SIGNATURES_SIGNATUREFILES_H_
