#include "varno/Phases.h"

#include "import/CrashFile.h"
#include "import/MessageDirectoryPass.h"
#include "import/Unpack.h"

void ProcessMessageDirectory(RunContext& ctx, const std::string& directory, const std::string& label) {
  TossMessageDirectory(ctx, directory, label);
}
void ResumeInterruptedPacket(RunContext&) {}
void ProcessPacketDirectory(RunContext&, const std::string&, bool) {}
void UnpackBundles(RunContext& ctx) {
  UnpackBundles(ctx, [](RunContext& c, const std::string& directory, bool fromInbound) {
    ProcessPacketDirectory(c, directory, fromInbound);
  });
}

void SaveCrashRecord(RunContext& ctx, int termination) { SaveCrashFileAtExit(ctx, termination); }
