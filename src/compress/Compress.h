#ifndef VARNO_COMPRESS_COMPRESS_H_
#define VARNO_COMPRESS_COMPRESS_H_

#include <string>
#include <vector>

#include "foundation/Termination.h"
#include "platform/Platform.h"
#include "signatures/SignatureFiles.h"  // the files, all in the current directory

// Exit codes of compress besides 0 (the new file is in place). Engine errors
// give the engine's code (a DOS error number, 251, 253 or 254), a failed
// delete or rename its DOS error number.
inline constexpr int kCompressNoSignatureFile = 1;  // nothing created
inline constexpr int kCompressCannotCreate = 2;     // the old file untouched
inline constexpr int kCompressCannotAdd = 3;        // the old file untouched, the new one left
inline constexpr int kCompressCannotOpen = 4;       // the old file exists but will not open
inline constexpr int kCompressDamaged = 7;          // the old file's tree is damaged, left as it is
inline constexpr int kCompressUserBreak = kUserBreakCode;  // as cannot add
// A run of varno or compress holds "varno.lck" here: kRunLockBusyCode (48).

// Rebuilds "VN_Dups.Sig" of the current directory: checks the old file's
// tree, copies every signature in key order into "VN_Dups.New", keeps the
// old file as "VN_Dups.Bak" (a second name, or a copy) and puts the new one
// in its place in one step. `arguments` are the command-line parameters
// after the program name; a first one starting with "B" or "b" deletes the
// backup at the end. Writes its progress to the console and returns the exit
// code; never throws.
int RunCompress(const Platform& platform, const std::vector<std::string>& arguments);

#endif  // VARNO_COMPRESS_COMPRESS_H_
