#ifndef VARNO_TESTS_IMPORT_TOSSFIXTURE_H_
#define VARNO_TESTS_IMPORT_TOSSFIXTURE_H_

#include <string>
#include <vector>

#include "import/InboundFixture.h"
#include "packet/PacketHeader.h"
#include "run/MessageRouter.h"

// A router that records what it is handed. Each routed text is also
// appended to `baseFile` through the run's file system, so that a killing
// file system can stop the run in the middle of a message's effects and the
// test can read back what reached the disk. `dieOn` makes the routing of
// that text kill the process; `stopOn` ends the run as with `stopCode`.
class RecordingRouter : public MessageRouter {
 public:
  std::string baseFile;
  std::vector<std::string> routed;
  std::vector<std::string> badMessages;
  std::vector<std::string> forwarded;
  int finished = 0;
  std::string dieOn;
  // Setting the message aside kills the process too.
  bool dieOnBad = false;
  std::string stopOn;
  int stopCode = 255;
  // A user break arrives at `breakTo` while this message is routed, before
  // a log line of its own.
  std::string breakOn;
  ManualUserBreak* breakTo = nullptr;

  void RouteMessage(RunContext& ctx) override;
  void WriteBadMessage(RunContext& ctx, const std::string& label) override;
  bool ForwardPacket(RunContext& ctx, const std::string& packetPath) override;
  void FinishPacket(RunContext& ctx) override;
};

// The node of InboundFixture with packets from 2:250/20 (password SECRET in
// pw.lst) to 2:250/10.
class TossFixture : public InboundFixture {
 protected:
  TossFixture();

  // Our own product's header from 2:250/20 to 2:250/10, password SECRET.
  PacketHeader Header() const;
  static std::string HeaderBytes(const PacketHeader& header);
  // Header() and a message per text, then the end word.
  std::string PacketBytes(const std::vector<std::string>& texts) const;
  // Offset of the message `index` (0-based) in PacketBytes(texts).
  static std::int32_t MessageOffset(const std::vector<std::string>& texts, std::size_t index);

  // A fresh run with `router` on `fileSystem`: the resume, then the
  // inbound directory, as the run sequence does with packet import on.
  void TossRun(FileSystem& fileSystem, RecordingRouter& router);
  // The same, and the exit procedure's part if the run ends (not if it is
  // killed); returns the termination code, 0 for none.
  int TossRunToExit(FileSystem& fileSystem, RecordingRouter& router);

  // Texts routed to the base file so far, in order.
  std::vector<std::string> BaseTexts() const;
};

#endif  // VARNO_TESTS_IMPORT_TOSSFIXTURE_H_
