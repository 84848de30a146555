/*
 * Lays out a sample node on disk, starts a run on it as far as the scans need, and reads working
 * packets back for the tests. LayNode writes the files, OpenNode builds a run over them, and
 * StopNode or DropNode ends it with or without closing. The started flag tells StopNode whether
 * there is anything to close.
 */
#include "export/ScanFixture.h"

#include <algorithm>
#include <filesystem>

#include "foundation/Address.h"
#include "foundation/LittleEndian.h"
#include "foundation/OutboundFileNames.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "import/UnitRecovery.h"
#include "keyedfile/KeyedFile.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "support/SampleNode.h"

ScanFixture::~ScanFixture() { StopNode(); }

void ScanFixture::StartNode(const std::vector<LocalMessage>& messages,
                            const std::vector<std::pair<std::string, std::int16_t>>& users,
                            const std::string& extraControl, const std::string& areaFile) {
  LayNode(messages, users, extraControl, areaFile);
  OpenNode();
}

void ScanFixture::LayNode(const std::vector<LocalMessage>& messages,
                          const std::vector<std::pair<std::string, std::int16_t>>& users,
                          const std::string& extraControl, const std::string& areaFile) {
  WriteSampleNode(dir, extraControl);
  if (!areaFile.empty()) WriteFile("AREAS.BBS", areaFile);
  WriteLocalBase(dir + "bbs/", messages);
  WriteFile("bbs/USERS.BBS", UsersFile(users));
}

void ScanFixture::OpenNode(FileSystem* through) {
  // The old run goes first: it may still refer to the file system that the next lines replace.
  current.reset();
  if (through == nullptr) {
    runFiles = std::make_unique<PosixFileSystem>();
    through = runFiles.get();
  }
  FileSystem& fs = *through;
  current = std::make_unique<RunContext>(Platform{fs, clock, console, userBreak});
  RunContext& ctx = *current;
  ctx.run.logFile = dir + "Varno.log";
  ReadSettings(ctx);
  // As a run does: what an interrupted scan left is finished or undone first.
  RecoverUnits(ctx);
  InitKeyedFiles(ctx.keyedFiles, fs);
  const std::string signatures = dir + "quarn/VN_Dups.Sig";
  if (!FileThere("quarn/VN_Dups.Sig")) {
    CreateKeyedFile(ctx.keyedFiles, ctx.signatures.file, signatures, 12, false);
  } else {
    // A failed ASSERT returns from OpenNode with started still false, so StopNode then closes
    // nothing.
    ASSERT_TRUE(OpenKeyedFile(ctx.keyedFiles, ctx.signatures.file, signatures, 12, false));
  }
  ctx.signatures.open = true;
  OpenMessageBase(ctx);
  BuildPointNetMap(ctx);
  started = true;
}

void ScanFixture::DropNode() {
  started = false;
  current.reset();
}

// The context stays alive after closing, so run() can still be used; after DropNode it cannot.
void ScanFixture::StopNode() {
  if (!started) return;
  RunContext& ctx = *current;
  AbandonUnits(ctx);
  CloseMessageBase(ctx);
  if (ctx.signatures.open) CloseKeyedFile(ctx.signatures.file);
  ctx.signatures.open = false;
  started = false;
}

// Skips the 58-byte packet header, then reads for each message 14 fixed bytes and five zero-ended
// strings, so the first message's strings start at 72. A message cut off inside a string is
// dropped, and a packet too short for one message gives an empty list.
std::vector<PackedCopy> PackedCopies(const std::string& packet) {
  std::vector<PackedCopy> copies;
  const auto* p = reinterpret_cast<const std::uint8_t*>(packet.data());
  std::size_t at = 58;
  auto str = [&](std::string& out) {
    std::size_t end = packet.find('\0', at);
    if (end == std::string::npos) return false;
    out = packet.substr(at, end - at);
    at = end + 1;
    return true;
  };
  // The size test must stand first, as it keeps the read of the type word inside the packet.
  while (at + 14 <= packet.size() && GetUInt16Le(p + at) == 2) {
    PackedCopy c;
    c.origNode = GetInt16Le(p + at + 2);
    c.destNode = GetInt16Le(p + at + 4);
    c.origNet = GetInt16Le(p + at + 6);
    c.destNet = GetInt16Le(p + at + 8);
    c.attribute = GetUInt16Le(p + at + 10);
    at += 14;
    if (!str(c.date) || !str(c.to) || !str(c.from) || !str(c.subject) || !str(c.body)) break;
    copies.push_back(c);
  }
  return copies;
}

std::vector<PackedCopy> ScanFixture::PacketFor(std::int16_t zone, std::int16_t net, std::int16_t node,
                                               std::uint8_t flavour) const {
  std::string name = "out/VN_Pkts/" + DestinationFileName(zone, net, node, flavour);
  if (!FileThere(name)) return {};
  return PackedCopies(ReadFile(name));
}

std::vector<std::string> ScanFixture::FilesIn(const std::string& directory) const {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code, a missing directory gives no entries instead of throwing. The order of
  // entries is unspecified, hence the sort.
  for (const auto& e : std::filesystem::directory_iterator(dir + directory, error)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
