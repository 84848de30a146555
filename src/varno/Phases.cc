#include "varno/Phases.h"

#include "import/CrashFile.h"
#include "import/MessageDirectoryPass.h"
#include "import/PacketDirectory.h"
#include "import/Unpack.h"

void ProcessMessageDirectory(RunContext& ctx, const std::string& directory, const std::string& label) {
  TossMessageDirectory(ctx, directory, label);
}
// Without a router nothing could be done with a packet's messages: the
// packets, and any crash record, wait for a build that routes them.
void ResumeInterruptedPacket(RunContext& ctx) {
  if (ctx.router != nullptr) ResumePacket(ctx);
}
void ProcessPacketDirectory(RunContext& ctx, const std::string& directory, bool fromInbound) {
  if (ctx.router != nullptr) TossPacketDirectory(ctx, directory, fromInbound);
}
void UnpackBundles(RunContext& ctx) {
  UnpackBundles(ctx, [](RunContext& c, const std::string& directory, bool fromInbound) {
    ProcessPacketDirectory(c, directory, fromInbound);
  });
}

void SaveCrashRecord(RunContext& ctx, int termination) { SaveCrashFileAtExit(ctx, termination); }
