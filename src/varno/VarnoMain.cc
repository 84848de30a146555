/*
 * Turns the command line into a run of varno or a configuration check and returns its result as
 * the process exit code. Help, version and an unknown option are settled inside the argument loop,
 * before the platform objects exist; what is left moves into the run context as parameters. Those
 * objects are locals declared ahead of the context, so they are destroyed after it.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/RunContext.h"
#include "varno/ConfigCheck.h"
#include "varno/RunSequence.h"

namespace {

// The same 2 that the usage text gives for a configuration error, so a script sees a mistyped
// option and a start-up stop alike.
constexpr int kUsageErrorCode = 2;

constexpr const char* kUsage =
    "Usage: varno [PARAMETERS...]\n"
    "       varno --check [PARAMETERS...]\n"
    "\n"
    "Tosses, forwards and scans FidoNet echomail and netmail between the Hudson\n"
    "message base and the mailer's packets. Reads VARNO.CTL in the current\n"
    "directory (FCfile names another) and the area file it names (FAfile).\n"
    "\n"
    "Parameters are control-file keywords; the usual ones are switches:\n"
    "  PI  import packets          PU  unpack bundles first     PF  forward packets\n"
    "  PS  packet passwords        PA  archive outgoing packets PC/PH  crash/hold\n"
    "  EI  import echomail         EF  forward echomail         EE  export echomail\n"
    "  ES  echomail security       EP  echomail into packets\n"
    "  NI  import netmail          NF  forward netmail          NE  export netmail\n"
    "  NS  netmail security        NP  netmail into packets\n"
    "  S   scan bad messages       C   clean signatures         T[file]  traffic report\n"
    "  QSn screen level 0-6        QB  quiet bell               FLfile  new-mail list\n"
    "\n"
    "  --check    check the configuration as a run with these parameters would\n"
    "             read it; writes nothing. Exit 0 clean, 8 warnings only, 2 a run\n"
    "             would stop at start-up, 1 the check could not read its files.\n"
    "  -h, --help print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit codes of a run: 0 nothing tossed, 4 netmail, 5 echomail, 6 both tossed,\n"
    "1 I/O error, 2 configuration error, 3 disk space, 48 another run holds the lock,\n"
    "255 stopped by a signal.\n";

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::vector<std::string> parameters;
  // Settled before anything is read: no keyword begins with "-".
  for (int i = 1; i < argc; ++i) {
    // The first argument that settles the outcome wins: "--help -x" prints the usage and returns
    // 0, "-x --help" returns 2.
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::fputs("varno H 1.16\n", stdout);
      return 0;
    }
    // Only sets a flag, so parameters may stand before or after --check.
    if (argument == "--check") {
      check = true;
    } else if (!argument.empty() && argument[0] == '-') {
      std::fprintf(stderr, "varno: unknown option %s (varno --help lists the parameters)\n", argument.c_str());
      return kUsageErrorCode;
    } else {
      // An empty argument also lands here, since the test for "-" skips it. Order is kept.
      parameters.push_back(argument);
    }
  }
  PosixFileSystem files;
  SystemClock clock;
  StandardConsole console;
  SignalUserBreak userBreak;
  Platform platform{files, clock, console, userBreak};
  // The run context is large (page stack, settings); keep it off the stack.
  auto ctx = std::make_unique<RunContext>(platform);
  ctx->run.parameters = std::move(parameters);
  if (check) return CheckVarno(*ctx);
  return RunVarno(*ctx);
}
