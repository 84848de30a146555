#include "varno/Phases.h"

#include <array>

#include "foundation/Termination.h"

void SendPreparedPackets(RunContext&) {}
void ProcessMessageDirectory(RunContext&, const std::string&, const std::string&) {}
void ResumeInterruptedPacket(RunContext&) {}
void ProcessPacketDirectory(RunContext&, const std::string&, bool) {}
void UnpackBundles(RunContext&) {}
void NetmailScan(RunContext&) {}
void EchomailScan(RunContext&) {}

void SaveCrashRecord(RunContext& ctx) {
  std::array<std::uint8_t, kCrashRecordBytes> bytes{};
  EncodeCrashRecord(ctx.crash, bytes);
  FileSystem& files = ctx.files();
  FileHandle handle;
  std::string name = ctx.settings.quarnPath + "Varno.CRF";
  RequireIo(files.CreateFile(name, handle));
  IoResult written = files.WriteBytes(handle, bytes);
  files.CloseFile(handle);
  RequireIo(written);
}
