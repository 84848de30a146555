/*
 * Builds the real platform services and hands them to the compress run, whose result becomes the
 * exit code.
 */
#include <string>
#include <vector>

#include "compress/Compress.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"

int main(int argc, char** argv) {
  PosixFileSystem files;
  SystemClock clock;
  StandardConsole console;
  SignalUserBreak userBreak;
  // Skips the program name; with argc 0 the range is empty, not reversed.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunCompress(Platform{files, clock, console, userBreak}, arguments);
}
