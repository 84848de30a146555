#ifndef VARNO_RUN_RUNCONTEXT_H_
#define VARNO_RUN_RUNCONTEXT_H_

#include <memory>

#include "run/CrashRecord.h"
#include "run/MessageRecord.h"
#include "run/PacketWriterState.h"
#include "keyedfile/KeyedFile.h"
#include "platform/Platform.h"
#include "run/AreaList.h"
#include "run/AttachedFiles.h"
#include "run/MessageBase.h"
#include "run/RoomMaker.h"
#include "run/InboundState.h"
#include "run/MessageRouter.h"
#include "run/OutboundState.h"
#include "run/RunSettings.h"
#include "run/RunState.h"
#include "run/RunTotals.h"
#include "run/UnitFiles.h"

// The run context: the one struct that holds a run's platform services,
// settings and the state of every phase, passed explicitly.

// The open signature database of a run.
struct SignatureFile {
  KeyedFile file;
  bool open = false;
};

// Everything one run of varno holds, passed explicitly to every routine so
// that each test starts from a fresh one.
struct RunContext {
  explicit RunContext(const Platform& p) : platform(p) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform platform;
  RunState run;
  RunSettings settings;
  AreaList areas;
  KeyedFileEngine keyedFiles;  // the page stack shared by all keyed files
  SignatureFile signatures;
  CrashRecord crash;
  MessageRecord message;  // the message in hand, with the one text buffer
  MessageBase base;
  DiskSpaceState space;
  PacketWriterState packetWriter;
  RoomMaker* roomMaker = nullptr;  // set by the program; none sends nothing
  InboundState inbound;
  MessageRouter* router = nullptr;  // unset: the packet phase leaves packets alone
  AttachedFiles* attachedFiles = nullptr;  // set by the program; none sends nothing
  OutboundState outbound;
  RunTotals totals;  // the counts of the run summary

  // Every file of the run is reached through it, so that an open group of
  // units records what undoing its effects needs (UNITS.md).
  UnitFiles units{platform.files};

  FileSystem& files() { return units; }

  // Made by the first packet write; after `units`, since it closes its
  // files through them.
  std::unique_ptr<OpenWorkingPackets> workingPackets;
};

#endif  // VARNO_RUN_RUNCONTEXT_H_
