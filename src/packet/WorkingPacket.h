#ifndef VARNO_PACKET_WORKINGPACKET_H_
#define VARNO_PACKET_WORKINGPACKET_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/LogSink.h"
#include "foundation/OutboundFileNames.h"
#include "message/MessageBody.h"
#include "packet/PacketHeader.h"
#include "platform/FileSystem.h"
#include "run/RunContext.h"

// Working packets: one type-2 packet per destination node and flavour in
// their private directory (kWorkingPacketDirectory in ArchivePath), named by
// DestinationFileName, without the end word (the outbound adds it when it
// finishes the packet). A packet that a message would take past MaxPacketKB
// is handed over first: it gets its end word and is renamed into the
// private queue (kPacketQueueDirectory in ArchivePath), where the outbound
// pass takes it as it is. Both directories are ours alone, even when
// ArchivePath is the outbound: a group of units lists their names at its
// start and undo deletes the others, so making, filling and handing over a
// packet costs no manifest record.

inline constexpr const char* kWorkingPacketDirectory = "VN_Pkts/";

// The queue of handed-over packets inside ArchivePath. Its names are the
// working packet's name, a dot and a number that orders them.
inline constexpr const char* kPacketQueueDirectory = "VN_Queue/";

// ArchivePath + kWorkingPacketDirectory, and a working packet's path there.
std::string WorkingPacketDirectory(const RunContext& ctx);
std::string WorkingPacketPath(const RunContext& ctx, const std::string& name);
// A name of the working-packet form (DestinationFileName's, any case), and
// of a queued packet (that name, a dot and digits).
bool IsWorkingPacketName(const std::string& name);
bool IsQueuedPacketName(const std::string& name);

// Tells the run's units that both directories are private (before Recover).
void WatchWorkingPackets(RunContext& ctx);
// Makes the working packets' directory when it is missing, its name forced
// at once: a forcing round forces the names in it, not its own.
void EnsureWorkingPacketDirectory(RunContext& ctx);
// At the run's start, with no group open: working packets an older build
// left in ArchivePath itself move into their directory. One whose name is
// taken there stays and goes out with the next pass as it is.
void AdoptLeftWorkingPackets(RunContext& ctx);

// How many working packets keep a handle at once; the least recently
// written is closed to open another. A handle is needed only when a buffer
// is written, so the limit is no bound on the packets a run keeps.
inline constexpr std::size_t kOpenPacketLimit = 128;

// Copies collect in one buffer per packet, all taken from one pool: a
// packet costs one write per buffer, not one per copy.
inline constexpr std::size_t kPacketBufferBytes = std::size_t{64} << 10;
inline constexpr std::size_t kPacketPoolBytes = std::size_t{4} << 20;

// What the writer reads of the settings.
struct PacketWriterSettings {
  std::string queue;                // the queue directory, ending in "/"
  std::int64_t maxPacketBytes = 0;  // MaxPacketKB * 1024
  std::string packets;              // the working packets' directory, ending in "/"
};

// The working packets' files, kept open with their sizes known, their new
// messages held in buffers until a buffer is full, the pool is used up (the
// fullest buffer is written to free one), or Flush/CloseAll. Nothing
// reads a working packet without CloseAll, and the group's forcing round
// comes after a Flush. `room(path, size, bytes)` is the disk-space check
// before `bytes` go into the file of `size` bytes at `path`; it ends the run
// when there is none. Every write goes to a packet's end as this writer
// knows it: whoever else appends to a working packet calls CloseAll first.
// I/O errors end the run.
class PacketWriter : public OpenWorkingPackets {
 public:
  using RoomCheck = std::function<void(const std::string& path, std::int64_t size, std::int64_t bytes)>;

  PacketWriter(FileSystem& files, PacketWriterSettings settings, LogSink& log, RoomCheck room,
               std::size_t openLimit = kOpenPacketLimit, std::size_t poolBytes = kPacketPoolBytes);
  ~PacketWriter() override;
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  // Fills the 58 bytes of a new packet's header.
  using HeaderMaker = std::function<void(std::span<std::uint8_t, kPacketHeaderBytes> header)>;

  // Appends one packed message (with its closing NUL) to the packet at
  // `path`; a new packet gets its header first. A packet that holds
  // messages and would pass the limit with this one is handed over first.
  // A failed write cuts the packet back to what it held before the buffer
  // (a packet it created is removed) and then ends the run: only a group
  // that its next run undoes may have lost messages with it.
  void Append(const std::string& path, const HeaderMaker& header, std::span<const std::uint8_t> message);

  // Whether the packet at `path` holds messages and `bytes` more would take
  // it past the limit. Opens the packet to learn its size, as the copy
  // that follows would.
  bool WouldPass(const std::string& path, std::int64_t bytes);
  // Whether every packet, open or on disk in the working packets'
  // directory, keeps room for `bytes` more: then no copy of that size
  // passes the limit and none of them need be looked up. The directory is
  // read once, and again after CloseAll.
  bool RoomInEvery(std::int64_t bytes);

  // Ends a working packet: its end word, then a rename into the queue.
  // Returns the queued name ("" when the packet holds no message: it stays).
  // What BeforeHandOver set runs first (the toss ends its unit there).
  std::string HandOver(const std::string& path);
  void BeforeHandOver(std::function<void()> before) { beforeHandOver_ = std::move(before); }

  // Writes what is buffered for `path`, or for every packet.
  void Flush(const std::string& path);
  void FlushAll();
  // Flushes and closes everything; the sizes are asked again afterwards.
  void CloseAll() override;
  // Closes everything and drops what is buffered, for a run that ends
  // inside a group its next run undoes.
  void DiscardAll();
  std::size_t OpenCount() const;

 private:
  struct Packet {
    std::string path;
    FileHandle handle = kNoFile;
    std::int64_t size = 0;    // with what is buffered
    std::int64_t onDisk = 0;  // the file's length
    bool buffered = false;    // holds a buffer of the pool
    std::vector<std::uint8_t> buffer;
    std::uint64_t used = 0;
  };

  Packet& Find(const std::string& path);
  void MakeRoomForHandle();
  void MakeDirectoryOf(const std::string& path);
  void OpenHandle(Packet& p);
  void CloseHandle(Packet& p);
  // A buffer for `p`, the fullest one's when the pool is used up.
  void TakeBuffer(Packet& p);
  void ReleaseBuffer(Packet& p);
  void Write(Packet& p, std::span<const std::uint8_t> bytes);
  void FlushPacket(Packet& p);
  void Forget(const std::string& path);
  std::string QueueName(const std::string& path);

  FileSystem& files_;
  PacketWriterSettings settings_;
  LogSink& log_;
  RoomCheck room_;
  std::function<void()> beforeHandOver_;
  std::size_t openLimit_;
  std::size_t buffers_;  // how many the pool holds
  std::unordered_map<std::string, Packet> packets_;
  std::size_t open_ = 0;
  std::size_t inUse_ = 0;
  std::vector<std::vector<std::uint8_t>> spare_;  // buffers back from packets, kept for reuse
  std::vector<std::uint8_t> bytes_;
  std::uint64_t clock_ = 0;
  std::int64_t nextQueued_ = -1;  // not read from the queue yet
  std::int64_t fullest_ = 0;      // no packet of packets_ is larger
  bool fullestStale_ = false;     // a packet left: fullest_ may be too large
  std::int64_t fullestOnDisk_ = -1;  // of those found on disk; -1: not read
};

enum class PacketWrite {
  Written,
  BadDestination,  // zone, net or node outside 0..32767: logged at level 4, nothing written
};

// Appends the copy as one packed message to the working packet of its
// destination through the run's packet writer: flavour 1 or 9 as given,
// anything else the default flavour. A destination that is one of our
// points known by its point net goes to that net's node. A new packet gets
// its header, naming the node (point 0). Only checks space: a failing
// check ends the run at level 3. Routed mail names its next hop as `via`:
// the packet is that link's, the packed message keeps the destination. A
// packet the copy would take past MaxPacketKB is handed over first.
PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageCopy& copy, std::uint8_t flavour,
                                 const LinkEntry* via = nullptr);
inline PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageRecord& message, std::uint8_t flavour,
                                        const LinkEntry* via = nullptr) {
  return WriteMessageToPacket(ctx, CopyOf(message), flavour, via);
}

// At least the packed size of any copy of the message in hand as it now
// stands: its header, the AREA, INTL, FMPT and TOPT lines, the text, the
// note line, the tail with another origin address, and the SEEN-BY and PATH
// lines with our addresses and our PATH entry added.
std::int64_t CopySizeBound(const RunContext& ctx);

// Whether every working packet keeps room for `bytes` more (the writer's
// RoomInEvery): then MakeRoomForCopyTo has nothing to do for copies of that
// size, and costs nothing.
bool RoomInEveryPacket(RunContext& ctx, std::int64_t bytes);

// Before the first echomail copy of a message with several: the working
// packet the copy to `link` (from the own address facing it, with the
// link's flavour) will go to, as WriteMessageToPacket chooses it, is
// handed over now when a copy of `bytes` would take it past MaxPacketKB.
// Making room for every copy first, with CopySizeBound, keeps every
// hand-over before the message. Every hand-over of the run's writer runs
// ctx.packetWriter.beforeHandOver first.
void MakeRoomForCopyTo(RunContext& ctx, const LinkEntry& link, std::int64_t bytes);

// Writes and closes the run's open working packets (before the outbound
// pass, or anything else that reads, moves or appends to them). In the exit
// procedure of a run that ends inside a group before its done mark, the
// buffered copies are dropped instead: that group is undone.
void CloseWorkingPackets(RunContext& ctx);

#endif  // VARNO_PACKET_WORKINGPACKET_H_
