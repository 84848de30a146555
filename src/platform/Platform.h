#ifndef VARNO_PLATFORM_PLATFORM_H_
#define VARNO_PLATFORM_PLATFORM_H_

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/ProgramRunner.h"
#include "platform/System.h"
#include "platform/UserBreak.h"

// The operating-system services a run uses; tests hand in doubles.
struct Platform {
  FileSystem& files;
  Clock& clock;
  Console& console;
  UserBreak& userBreak;
  // Stateless services of the machine; tests hand in doubles where they matter.
  System& system = RealSystem();
  ProgramRunner& programs = RealProgramRunner();
};

#endif  // VARNO_PLATFORM_PLATFORM_H_
