/*
 * Answers help, version and unknown options itself, then hands the remaining arguments and the
 * POSIX services to RunCompress, whose result becomes the exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "compress/Compress.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"

namespace {

constexpr int kUsageErrorCode = 2;

constexpr const char* kUsage =
    "Usage: compress [B]\n"
    "\n"
    "Rebuilds the signature file VN_Dups.Sig of the current directory (varno's\n"
    "QuarnPath) to reclaim the room of removed signatures. The old file is kept\n"
    "as VN_Dups.Bak; a first parameter starting with B deletes it at the end.\n"
    "Takes varno.lck, so it never runs beside varno.\n"
    "\n"
    "  -h, --help print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit codes: 0 done, 1 no signature file here, 2 new file not created,\n"
    "3 a signature could not be added (disk full?), 4 the old file will not open,\n"
    "7 the old file is damaged, 48 varno or compress holds the lock, 255 stopped;\n"
    "other codes are I/O errors.\n";

}  // namespace

int main(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and starting at argv + 1 would run past the end.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Settled before the lock is taken or a file is looked at.
  for (const std::string& argument : arguments) {
    // The first argument that matches decides: "B --help" prints the usage, while "-x --help" ends
    // with the usage error.
    if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::fputs("compress 1.01\n", stdout);
      return 0;
    }
    // "B" and an empty argument pass on to RunCompress; a lone "-" is refused.
    if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "compress: unknown option %s (compress --help shows the usage)\n", argument.c_str());
      return kUsageErrorCode;
    }
  }
  PosixFileSystem files;
  SystemClock clock;
  StandardConsole console;
  // Ctrl-C only raises a flag that the copy polls, so the run can still close its files and
  // release the lock.
  SignalUserBreak userBreak;
  return RunCompress(Platform{files, clock, console, userBreak}, arguments);
}
