#ifndef VARNO_OUTBOUND_OUTBOUNDNAMES_H_
#define VARNO_OUTBOUND_OUTBOUNDNAMES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/LinkChunk.h"
#include "run/RunContext.h"

// Names and places of the binkley-style outbound the mailer reads.

// OutboundPath for the primary zone, else its sibling "<outbound>.zzz/" with
// three hex digits of the zone.
std::string OutboundDirectory(const RunContext& ctx, std::int16_t zone);

// The zone's outbound directory, created when it is missing (zones 1 to
// 4095; OutboundPath itself too). False if it cannot be had.
bool EnsureOutboundDirectory(RunContext& ctx, std::int16_t zone, std::string& directory);

// "NNNNnnnn": net and node in hex.
std::string NodeName(std::int16_t net, std::int16_t node);
// The difference of the primary net and node to the destination, in hex.
std::string BundleBaseName(const RunContext& ctx, std::int16_t net, std::int16_t node);

std::string PacketExtension(std::uint8_t flavour);  // ".OUT", ".CUT", ".HUT"
char FlowLetter(std::uint8_t flavour);              // 'F', 'C', 'H'
// The flavour of a letter as the first of an extension: C crash, H hold.
std::uint8_t FlavourOfLetter(char letter);

// "[CHZ]_" and six base-32 digits, "." and three: a prepared packet.
bool IsPreparedPacketName(const std::string& name);
// "[CHZ]_" and nine base-32 digits (net, node, point), "." and three: a
// prepared packet for one of our 4D points.
bool IsPreparedPointPacketName(const std::string& name);
// The directory of a node's points in a zone's outbound: "NNNNnnnn.PNT/"
// (FTS-5005), their files named by the point as "0000pppp".
std::string PointDirectory(const std::string& zoneDirectory, std::int16_t net, std::int16_t node);
// The point directory of net/node in the zone's outbound, created with the
// zone's directory when missing. False if it cannot be had.
bool EnsurePointDirectory(RunContext& ctx, std::int16_t zone, std::int16_t net, std::int16_t node,
                          std::string& directory);

// One outbound directory with its zone.
struct ZoneDirectory {
  std::string path;  // ends in "/"
  std::int16_t zone = 0;
};
// The outbound itself (if it exists) and its siblings "<outbound>.zzz" that
// are directories with three hex digits as extension.
std::vector<ZoneDirectory> ZoneDirectories(RunContext& ctx);

// Private directory of the work packets inside ArchivePath.
std::string WorkDirectory(const RunContext& ctx);

// 0 (Sunday) to 6 for a weekday code "SU".."SA" in either case, else -1.
int DayOfCode(const std::string& code);

// A bundle's name: eight hex digits, "." and an extension of a weekday code
// and one more letter or digit.
bool IsBundleName(const std::string& name);

// "zone:net/node" for log lines.
std::string NodeText(std::int16_t zone, std::int16_t net, std::int16_t node);

#endif  // VARNO_OUTBOUND_OUTBOUNDNAMES_H_
