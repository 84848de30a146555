/*
 * Turns zones, nets, nodes and flavours into the file and directory names of the outbound, and
 * reads such names back. The directory methods build on one another: a point directory lies inside
 * its zone's directory, which is derived from the configured outbound path. ZoneDirectories goes
 * the other way and recovers zones from the directories found on disk. The name checks accept
 * either letter case and test the length before they index into the name.
 */
#include "outbound/OutboundNames.h"

#include <algorithm>

#include "foundation/Dates.h"
#include "foundation/FileIo.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"

namespace {

bool IsBase32Digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V') || (c >= 'a' && c <= 'v'); }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

// The primary zone gets the configured path unchanged. For zone 2 and "/mail/out/" the slash is
// stripped before the extension is added, giving "/mail/out.002/".
std::string OutboundDirectory(const RunContext& ctx, std::int16_t zone) {
  const std::string& outbound = ctx.settings.outboundPath;
  if (zone == PrimaryAddress(ctx.settings).zone) return outbound;
  return StripTrailingSlash(outbound) + "." + HexZone(static_cast<std::uint16_t>(zone)) + "/";
}

// The path is stored in `directory` even when the result is false. An existing directory is
// accepted before the zone is checked.
bool EnsureOutboundDirectory(RunContext& ctx, std::int16_t zone, std::string& directory) {
  directory = OutboundDirectory(ctx, zone);
  FileSystem& files = ctx.files();
  std::vector<DirEntry> found;
  if (ListFiles(files, StripTrailingSlash(directory), found) && !found.empty() && found.front().isDirectory) return true;
  // Three hex digits reach no further than FFF, which is 4095; a larger zone would have no name
  // that ZoneDirectories recognises.
  if (zone != PrimaryAddress(ctx.settings).zone && (zone < 1 || zone > 4095)) return false;
  return files.MakeDirectory(StripTrailingSlash(directory)).ok();
}

std::string NodeName(std::int16_t net, std::int16_t node) {
  return HexNetNode(static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node));
}

// A negative difference wraps to 16 bits: from primary 5020/100 to 5030/90 the differences are -10
// and 10, so the name is "FFF6000A". BundleDestination in the cleanup reverses this and must
// change along with it.
std::string BundleBaseName(const RunContext& ctx, std::int16_t net, std::int16_t node) {
  LinkEntry primary = PrimaryAddress(ctx.settings);
  return HexNetNode(static_cast<std::uint16_t>(primary.net - net),
                    static_cast<std::uint16_t>(primary.node - node));
}

// Any flavour other than crash or hold counts as normal, here and in FlowLetter.
std::string PacketExtension(std::uint8_t flavour) {
  if (flavour == kFlavourCrash) return ".CUT";
  if (flavour == kFlavourHold) return ".HUT";
  return ".OUT";
}

char FlowLetter(std::uint8_t flavour) {
  if (flavour == kFlavourCrash) return 'C';
  if (flavour == kFlavourHold) return 'H';
  return 'F';
}

// Also reads the first letter of work packet names, where 'Z' falls through to normal.
std::uint8_t FlavourOfLetter(char letter) {
  if (letter == 'C' || letter == 'c') return kFlavourCrash;
  if (letter == 'H' || letter == 'h') return kFlavourHold;
  return kFlavourNormal;
}

bool IsPreparedPointPacketName(const std::string& name) {
  if (name.size() != 15 || name[1] != '_' || name[11] != '.') return false;
  // Clearing bit 0x20 folds lower case to upper: 'c' (0x63) becomes 'C' (0x43).
  char flavour = static_cast<char>(name[0] & ~0x20);
  if (flavour != 'C' && flavour != 'H' && flavour != 'Z') return false;
  for (std::size_t i : {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}) {
    if (!IsBase32Digit(name[i])) return false;
  }
  return true;
}

// The zone directory must already end in a slash. Net 5020 and node 1042 give "139c0412.pnt/".
std::string PointDirectory(const std::string& zoneDirectory, std::int16_t net, std::int16_t node) {
  std::string name = NodeName(net, node);
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return zoneDirectory + name + ".pnt/";
}

bool EnsurePointDirectory(RunContext& ctx, std::int16_t zone, std::int16_t net, std::int16_t node,
                          std::string& directory) {
  // The zone's directory has to exist first, and `directory` holds its path until the next line
  // extends it.
  if (!EnsureOutboundDirectory(ctx, zone, directory)) return false;
  directory = PointDirectory(directory, net, node);
  std::vector<DirEntry> found;
  if (ListFiles(ctx.files(), StripTrailingSlash(directory), found) && !found.empty() && found.front().isDirectory) {
    return true;
  }
  return ctx.files().MakeDirectory(StripTrailingSlash(directory)).ok();
}

// At 12 characters, a node's name can never pass for a point's, which has 15.
bool IsPreparedPacketName(const std::string& name) {
  if (name.size() != 12 || name[1] != '_' || name[8] != '.') return false;
  char flavour = static_cast<char>(name[0] & ~0x20);
  if (flavour != 'C' && flavour != 'H' && flavour != 'Z') return false;
  for (std::size_t i : {2, 3, 4, 5, 6, 7, 9, 10, 11}) {
    if (!IsBase32Digit(name[i])) return false;
  }
  return true;
}

// An empty outbound path or a failed listing gives an empty result, so callers simply have nothing
// to walk.
std::vector<ZoneDirectory> ZoneDirectories(RunContext& ctx) {
  std::vector<ZoneDirectory> result;
  std::string outbound = StripTrailingSlash(ctx.settings.outboundPath);
  if (outbound.empty()) return result;
  std::string parent = DirectoryOf(outbound);
  std::string base = NameOf(outbound);
  std::vector<DirEntry> found;
  if (!ListFiles(ctx.files(), parent + base + ".*", found)) return result;
  std::int16_t primary = PrimaryAddress(ctx.settings).zone;
  for (const DirEntry& e : found) {
    if (!e.isDirectory) continue;
    // The pattern is expected to match the bare outbound as well. It is entered under its
    // configured path, not the spelling found on disk.
    if (e.name.size() == base.size() && UpperText(e.name) == UpperText(base)) {
      result.push_back({ctx.settings.outboundPath, primary});
      continue;
    }
    // The four extra characters are the dot and three hex digits: "out.01A" beside "out" is zone
    // 26.
    if (e.name.size() != base.size() + 4 || e.name[base.size()] != '.') continue;
    std::string ext = e.name.substr(base.size() + 1);
    if (!std::all_of(ext.begin(), ext.end(), IsHexDigit)) continue;
    result.push_back({parent + e.name + "/", static_cast<std::int16_t>(ParseHexZone(UpperText(ext)))});
  }
  return result;
}

std::string WorkDirectory(const RunContext& ctx) { return ctx.settings.archivePath + "VN_Work/"; }

std::string NodeText(std::int16_t zone, std::int16_t net, std::int16_t node) {
  return IntToText(zone) + ":" + IntToText(net) + "/" + IntToText(node);
}

int DayOfCode(const std::string& code) {
  std::string upper = UpperText(code);
  for (int day = 0; day < 7; ++day) {
    if (upper == DayCode(day)) return day;
  }
  return -1;
}

// For "FFF6000A.MO3", positions 0 to 7 are the hex digits, 9 and 10 the weekday code, and 11 the
// final letter or digit.
bool IsBundleName(const std::string& name) {
  if (name.size() != 12 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  char last = name[11];
  bool alnum = (last >= '0' && last <= '9') || (last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z');
  return alnum && DayOfCode(name.substr(9, 2)) >= 0;
}
