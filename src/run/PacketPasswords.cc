/*
 * Checks the password of an incoming packet and builds the password field of an outgoing one, both
 * from the same password file. Each line is turned into an address, with the primary zone filled
 * in where it has none, and a second word that is the password. Checking matches lines loosely on
 * the zone, while building looks for the destination with AddressEqual.
 */
#include "run/PacketPasswords.h"

#include <string>
#include <vector>

#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "run/Log.h"

namespace {

// Returning false stops the walk at the first own address. With no own address the zone stays 0,
// which SameSender accepts for any origin zone.
std::int16_t PrimaryZone(const RunSettings& settings) {
  std::int16_t zone = 0;
  ForEachLink(settings.ownAddresses, [&](const LinkEntry& primary) {
    zone = primary.zone;
    return false;
  });
  return zone;
}

// The address a password-file line is for; lines that start with no address
// give one that names no real system.
NetAddress LineAddress(const std::string& line, std::int16_t primaryZone) {
  NetAddress address;
  std::int16_t pointNet = 0;
  ParseAddress(ExtractWord(line, 1), address, pointNet);
  if (address.zone == 0) address.zone = primaryZone;
  return address;
}

std::vector<std::string> ReadPasswordFile(RunContext& ctx, const std::string& failure) {
  std::vector<std::string> lines;
  if (!ReadTextLines(ctx.files(), ctx.settings.passwordFile, lines).ok()) FatalError(ctx, 2, failure);
  return lines;
}

// Packets of other products carry no zones (0): their sender is matched on
// net, node and point, and on the zone only where both sides have one.
bool SameSender(const NetAddress& line, const NetAddress& origin) {
  // A line for 2:234/5 matches an origin of 0:234/5 but not one of 1:234/5.
  if (line.zone != 0 && origin.zone != 0 && line.zone != origin.zone) return false;
  return line.net == origin.net && line.node == origin.node && line.point == origin.point;
}

}  // namespace

bool CheckPacketPassword(RunContext& ctx, const std::uint8_t* field8, const NetAddress& origin) {
  const std::string& name = ctx.settings.passwordFile;
  if (name.empty()) return true;
  std::vector<std::string> lines = ReadPasswordFile(ctx, "Password File Disappeared - (" + name + ")");
  if (lines.empty()) lines.emplace_back();

  std::string password;
  // A password that fills all 8 bytes has no zero behind it, so the count must end the loop.
  for (std::size_t i = 0; i < kPacketPasswordBytes && field8[i] != 0; ++i) {
    password += static_cast<char>(field8[i]);
  }
  password = UpperText(password);
  const std::int16_t primaryZone = PrimaryZone(ctx.settings);
  // The starting answer holds when no line matches the origin: no password passes, any password
  // fails.
  bool passes = password.empty();
  for (const std::string& line : lines) {
    if (SameSender(LineAddress(line, primaryZone), origin)) {
      passes = UpperText(ExtractWord(line, 2)) == password;
    }
    // Stops once the answer is final. Without a password that is the first line demanding one;
    // with a password it is the first line giving the same one, so if the origin has lines with
    // XYZ and then ABC, a packet carrying ABC passes at the second.
    if (password.empty() ? !passes : passes) break;
  }
  return passes;
}

PacketPassword PacketPasswordFor(RunContext& ctx, const NetAddress& destination) {
  PacketPassword field{};
  const std::string& name = ctx.settings.passwordFile;
  if (name.empty()) return field;
  const std::vector<std::string> lines = ReadPasswordFile(ctx, "Password File Disappeared (" + name + ")");
  const std::int16_t primaryZone = PrimaryZone(ctx.settings);
  for (const std::string& line : lines) {
    if (!AddressEqual(LineAddress(line, primaryZone), destination)) continue;
    const std::string password = CutText(UpperText(ExtractWord(line, 2)), kPacketPasswordBytes);
    field.fill(0);
    for (std::size_t i = 0; i < password.size(); ++i) field[i] = static_cast<std::uint8_t>(password[i]);
    // A matching line without a password does not end the search, since a later line for the same
    // address may give one.
    if (!password.empty()) break;
  }
  return field;
}
