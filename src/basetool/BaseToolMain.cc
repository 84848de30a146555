/*
 * Connects the POSIX platform services and the standard streams to RunBaseTool and returns its
 * result as the exit code.
 */
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "basetool/BaseTool.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"

int main(int argc, char** argv) {
  PosixFileSystem files;
  SystemClock clock;
  StandardConsole console;
  // No handlers: Ctrl-C while the text is typed must end the program.
  ManualUserBreak userBreak;
  Platform platform{files, clock, console, userBreak};
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Standard input goes in as a callback, so a command that never calls it does not wait for
  // input.
  int code = RunBaseTool(platform, arguments, std::cout, std::cerr, [] {
    std::cin >> std::noskipws;
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  });
  std::cout.flush();
  return code;
}
