#ifndef VARNO_OUTBOUND_PACKETFILES_H_
#define VARNO_OUTBOUND_PACKETFILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "packet/PacketHeader.h"
#include "run/RunContext.h"

// Moving packets between the archive directory, the private work directory
// and the outbound. A prepared packet (in ArchivePath, no end word) becomes
// a work packet (in the work directory, with its end word, forced) before
// anything in the outbound sees it, so a packet that the mailer can find
// always ends in exactly one end word, after a power loss too. I/O failures
// end the run.

// Size of a file, -1 if it is missing.
std::int64_t FileSizeOf(RunContext& ctx, const std::string& path);

// A name stem for a new packet that was never given before: from the later of
// now and the last stem's time plus one second (kept beside the crash
// record), moved on while `directory` + stem + `extension` exists.
std::string NewPacketStem(RunContext& ctx, const std::string& directory, const std::string& extension);

// Renames the prepared packet into the work directory under a new name that
// carries its flavour. Returns the work path, or "" when the prepared
// packet is shorter than a header (it is deleted then). `stem`, when given,
// is a stem the caller has already taken for the same packet; otherwise a
// new one is taken.
std::string MoveIntoWork(RunContext& ctx, const std::string& prepared, std::uint8_t flavour,
                         const std::string& stem = "");
// Appends the end word to a work packet. Its move into work must be forced
// first: a prepared packet never ends in an end word, even after a power
// loss that keeps the write and loses the rename.
void GiveEndWord(RunContext& ctx, const std::string& work);
// MoveIntoWork and GiveEndWord for one packet, each forced, ready to be
// placed. A packet that was `ended` (handed over into the queue) has its
// end word already.
std::string TakeIntoWork(RunContext& ctx, const std::string& prepared, std::uint8_t flavour,
                         const std::string& stem = "", bool ended = false);

// The flavour a work packet's name carries.
std::uint8_t WorkPacketFlavour(const std::string& workPath);

// Puts a finished work packet in place as `target` by a rename when the
// target is not there, or over it when it holds no message (not longer
// than a header and an end word). Otherwise (the mailer may be sending it), the packet
// goes beside it under a new name of its own, announced to its destination
// first (a "^" line in the flow file under OMMM, else an attach message):
// a waiting packet is never appended to. Across file systems the packet is
// copied under a temporary name and renamed into place; false, with
// "Insufficient disk space to create PKT file", when the target's disk has no
// room for that copy: the work packet then stays.
// `placed`, if given, gets the name it went under.
bool PlaceFinishedPacket(RunContext& ctx, const std::string& work, const std::string& target,
                         std::string* placed = nullptr);

// A packet waiting in ArchivePath to be sent: one handed over into the
// queue (with its end word), or a prepared packet.
struct WaitingPacket {
  std::string path;
  std::string name;  // its DestinationFileName
  bool queued = false;
};

// The queued packets in the order they were handed over, then the prepared
// packets; of our points (`points`) or of nodes.
std::vector<WaitingPacket> WaitingPackets(RunContext& ctx, bool points);

// Turns a packet back into a prepared packet of its header's destination and
// `flavour`: cuts its end word (only when its last three bytes are 0), then
// renames it, or appends its messages to a prepared packet that has appeared
// meanwhile. A file shorter than a header stays where it is.
void MoveBack(RunContext& ctx, const std::string& packet, std::uint8_t flavour);

// The temporary name beside `path` under which its new contents are built;
// it matches no packet, bundle or flow-file pattern.
std::string TemporaryNameFor(const std::string& path);

// Start of a pass: work packets left by a killed pass become prepared packets
// again, and temporary files left in ArchivePath and the outbound
// directories are removed.
void RecoverInterruptedPass(RunContext& ctx);

// Destination zone, net and node from a packet header; false if the file
// holds no full header.
// `point`, when given, gets the destination point (0 but for the packets of
// our points).
bool ReadPacketDestination(RunContext& ctx, const std::string& path, std::int16_t& zone,
                           std::int16_t& net, std::int16_t& node, std::int16_t* point = nullptr);

#endif  // VARNO_OUTBOUND_PACKETFILES_H_
