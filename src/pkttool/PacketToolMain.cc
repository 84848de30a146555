#include <iostream>
#include <string>
#include <vector>

#include "pkttool/PacketTool.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"

int main(int argc, char** argv) {
  PosixFileSystem files;
  SystemClock clock;
  StandardConsole console;
  ManualUserBreak userBreak;
  Platform platform{files, clock, console, userBreak};
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int code = RunPacketTool(platform, arguments, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
