#ifndef VARNO_TESTS_EXPORT_SCANFIXTURE_H_
#define VARNO_TESTS_EXPORT_SCANFIXTURE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/LocalBase.h"
#include "support/RunFixture.h"

// One packed message of a working packet, as a peer reads it.
struct PackedCopy {
  std::int16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  std::uint16_t attribute = 0;
  std::string date, to, from, subject, body;
};

// The sample node (2:250/10; FIDO.TEST on board 2 with links 2:250/20 and
// 2:250/21, LOCAL.CHAT on board 3 without links, netmail on board 1) with a
// base of local messages, started as far as the scans need: settings, an
// empty signature file, the open base and the point-net map.
class ScanFixture : public RunFixture {
 protected:
  ~ScanFixture() override;

  void StartNode(const std::vector<LocalMessage>& messages,
                 const std::vector<std::pair<std::string, std::int16_t>>& users = {},
                 const std::string& extraControl = "", const std::string& areaFile = "");
  // StartNode in two steps: lay out the node's files, then start a run on
  // them (through `through`, the real file system by default).
  void LayNode(const std::vector<LocalMessage>& messages,
               const std::vector<std::pair<std::string, std::int16_t>>& users = {},
               const std::string& extraControl = "", const std::string& areaFile = "");
  // A run of its own file system by default, as a new process has: what
  // a test changes between runs is never hidden by what an earlier run knew.
  void OpenNode(FileSystem* through = nullptr);
  // Forgets the run without closing anything, as a killed process does.
  void DropNode();
  // Closes the base and the signature file, as the end of a run does.
  void StopNode();
  // The run that StartNode began; each StartNode begins a fresh one.
  RunContext& run() { return *current; }

  HudsonHeader StoredHeader(std::size_t record) const { return HeaderOf(ReadFile("bbs/MSGHDR.BBS"), record); }

  // The messages of the working packet in out/ for zone:net/node and
  // flavour; empty when there is none. `headerTo` gets the packet header's
  // destination net/node.
  std::vector<PackedCopy> PacketFor(std::int16_t zone, std::int16_t net, std::int16_t node,
                                    std::uint8_t flavour = 0) const;
  // Names of the files in out/ and mail/.
  std::vector<std::string> FilesIn(const std::string& directory) const;

  bool started = false;
  std::unique_ptr<PosixFileSystem> runFiles;  // outlives the run on it
  std::unique_ptr<RunContext> current;
};

// Splits the bytes of a working packet (no end word needed) into its
// messages; stops at anything that is not a packed message.
std::vector<PackedCopy> PackedCopies(const std::string& packet);

#endif  // VARNO_TESTS_EXPORT_SCANFIXTURE_H_
