/*
 * Equips the toss tests with packets built in memory, a router that records what it is handed, and
 * whole runs over the inbound directory. A run recovers units, resumes a packet and then tosses
 * the directory; the texts it routes are appended to base.txt. That file outlasts a killed run, so
 * BaseTexts can show what several runs routed together, while the router's own lists stay in
 * memory. TossRun lets a RunTermination through to the test, and TossRunToExit turns it into a
 * code.
 */
#include "import/TossFixture.h"

#include <array>
#include <sstream>

#include "foundation/Termination.h"
#include "foundation/TextFiles.h"
#include "import/CrashFile.h"
#include "import/PacketDirectory.h"
#include "import/UnitRecovery.h"
#include "packet/PacketBytes.h"
#include "run/Log.h"
#include "support/FaultFileSystems.h"

void RecordingRouter::RouteMessage(RunContext& ctx) {
  std::string text(ctx.message.text.view());
  // Both exits come before the append, so a text that kills or stops the run is in neither the
  // base file nor `routed`.
  if (text == dieOn) throw ProcessKilled{};
  if (text == stopOn) throw RunTermination{stopCode};
  if (text == breakOn) {
    breakTo->requested = true;
    LogLine(ctx, 4, "routing " + text);
  }
  FileHandle handle = kNoFile;
  RequireIo(OpenForAppend(ctx.files(), baseFile, handle));
  std::string line = text + "\n";
  IoResult written = ctx.files().WriteBytes(
      handle, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  // Closed before the write's result is checked, since RequireIo may not return.
  ctx.files().CloseFile(handle);
  RequireIo(written);
  routed.push_back(text);
}

void RecordingRouter::WriteBadMessage(RunContext& ctx, const std::string& label) {
  if (dieOnBad) throw ProcessKilled{};
  badMessages.push_back(label + ": " + std::string(ctx.message.text.view()));
}

bool RecordingRouter::ForwardPacket(RunContext&, const std::string& packetPath) {
  forwarded.push_back(packetPath);
  return true;
}

void RecordingRouter::FinishPacket(RunContext&) { ++finished; }

TossFixture::TossFixture() {
  WriteFile("pw.lst", "2:250/20 secret\r\n2:250/30.1 pnt\r\n");
  ctx.settings.passwordFile = Path("pw.lst");
}

PacketHeader TossFixture::Header() const {
  PacketHeader h;
  h.origZone = 2;
  h.origNet = 250;
  h.origNode = 20;
  h.destZone = 2;
  h.destNet = 250;
  h.destNode = 10;
  SetPacketPasswordText(h, "SECRET");
  return h;
}

std::string TossFixture::HeaderBytes(const PacketHeader& header) {
  std::array<std::uint8_t, kPacketHeaderBytes> bytes{};
  EncodePacketHeader(header, bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::string TossFixture::PacketBytes(const std::vector<std::string>& texts) const {
  std::string bytes = HeaderBytes(Header());
  for (const std::string& text : texts) bytes += Packed(text);
  return bytes + Word(0);
}

std::int32_t TossFixture::MessageOffset(const std::vector<std::string>& texts, std::size_t index) {
  std::size_t offset = kPacketHeaderBytes;
  // Index 0 gives the end of the packet header; index 2 adds the packed sizes of texts 0 and 1.
  for (std::size_t i = 0; i < index; ++i) offset += Packed(texts[i]).size();
  return static_cast<std::int32_t>(offset);
}

void TossFixture::TossRun(FileSystem& fileSystem, RecordingRouter& router) {
  auto run = NewRun(fileSystem);
  run->settings.passwordFile = ctx.settings.passwordFile;
  run->router = &router;
  router.baseFile = Path("base.txt");
  RecoverUnits(*run);
  ResumePacket(*run);
  TossPacketDirectory(*run, in, true);
}


int TossFixture::TossRunToExit(FileSystem& fileSystem, RecordingRouter& router) {
  auto run = NewRun(fileSystem);
  run->settings.passwordFile = ctx.settings.passwordFile;
  run->router = &router;
  router.baseFile = Path("base.txt");
  try {
    RecoverUnits(*run);
    ResumePacket(*run);
    TossPacketDirectory(*run, in, true);
  } catch (const RunTermination& termination) {
    // A ProcessKilled is not caught here: it reaches the test with no units abandoned and no crash
    // file saved, as after a real kill.
    AbandonUnits(*run);
    SaveCrashFileAtExit(*run, termination.code);
    return termination.code;
  }
  SaveCrashFileAtExit(*run, 0);
  return 0;
}

std::vector<std::string> TossFixture::BaseTexts() const {
  std::vector<std::string> texts;
  std::istringstream base(ReadFile("base.txt"));
  for (std::string line; std::getline(base, line);) texts.push_back(line);
  return texts;
}
