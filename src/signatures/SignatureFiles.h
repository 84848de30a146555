#ifndef VARNO_SIGNATURES_SIGNATUREFILES_H_
#define VARNO_SIGNATURES_SIGNATUREFILES_H_

#include <string>

#include "foundation/LogSink.h"
#include "keyedfile/KeyedFile.h"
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

// What the signature file of a run needs: the keyed-file engine it is
// opened through (its pages go through the file system the engine was
// given, the same as `files`), the file system for the files beside it, a
// log, and its directory ("" or ending in "/").
struct SignatureFileHandle {
  KeyedFileEngine& engine;
  FileSystem& files;
  LogSink& log;
  std::string directory;
};

// Opens "VN_Dups.Sig" of the handle's directory into `file`, after mending
// an interrupted swap of compress (logged at level 2); creates it when it is
// missing. A refused journal is logged at level 2; every failure ends the
// run with the engine's code.
void OpenSignatureFile(const SignatureFileHandle& handle, KeyedFile& file);

#endif  // VARNO_SIGNATURES_SIGNATUREFILES_H_
