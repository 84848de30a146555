#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/RunContext.h"
#include "varno/RunSequence.h"

int main(int argc, char** argv) {
  PosixFileSystem files;
  SystemClock clock;
  StandardConsole console;
  SignalUserBreak userBreak;
  Platform platform{files, clock, console, userBreak};
  // The run context is large (page stack, settings); keep it off the stack.
  auto ctx = std::make_unique<RunContext>(platform);
  for (int i = 1; i < argc; ++i) ctx->run.parameters.emplace_back(argv[i]);
  return RunVarno(*ctx);
}
