#ifndef VARNO_TESTS_SUPPORT_TOSSNODE_H_
#define VARNO_TESTS_SUPPORT_TOSSNODE_H_

#include <map>
#include <string>
#include <vector>

#include "support/FakeSystem.h"
#include "support/RunFixture.h"

// The sample node (own address 2:250/10) set up for tossing: working
// packets in arc/, duplicates in dup/, bad messages in bad/, netmail files
// in mail/, and an area file of
//   2 FIDO.TEST  2:250/20 21 C30 (30 gets crash packets)
//   3 LOCAL.CHAT
//   0 PASS.THRU  2:250/20 *21   (21 gets netmail files)
class TossNodeFixture : public RunFixture {
 protected:
  TossNodeFixture();

  // Empties the node's directories, base and signature file again.
  void ResetNode();
  // Reads the settings (with these command-line switches) and opens the
  // base in ctx, as the start-up of a run does, for tests of one phase.
  void StartUpIn(RunContext& run, const std::vector<std::string>& switches);
  // A whole run of varno on the node with these switches, through `fs` if
  // given; returns its exit code.
  int Toss(const std::vector<std::string>& switches, FileSystem* fs = nullptr);

  // Messages in the base per board, from MSGIDX.BBS (deleted ones left out).
  std::map<int, int> BaseCounts() const;
  // The names in a directory of the node, sorted; empty if it is missing.
  std::vector<std::string> Names(const std::string& directory) const;
  int Count(const std::string& directory) const { return static_cast<int>(Names(directory).size()); }

  // Mail handed to the mailer at the end of the run, one entry per packet:
  // "net/node" and " crash" or " hold" for those flavours. With OMMM the
  // outbound holds NNNNnnnn.OUT/.CUT/.HUT; without it a .PKT announced by a
  // file-attach message in the netmail directory that carries the flavour.
  std::vector<std::string> SentPackets() const;
  // The bytes of every packet sent to net/node (in the default zone), joined.
  std::string SentTo(std::int16_t net, std::int16_t node) const;
  // Message files in the netmail directory, the outbound's file-attach
  // messages for its packets left out.
  int NetmailFiles() const;

  FakeSystem system;
};

#endif  // VARNO_TESTS_SUPPORT_TOSSNODE_H_
