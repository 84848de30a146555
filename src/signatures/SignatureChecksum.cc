/*
 * Builds signature keys from CRC-16 checksums. The table is computed at compile time and feeds
 * UpdateCrc16, on which both the plain and the length-limited checksum rest. A full key is the
 * area's checksum followed by those of date, from, to and subject, so keys of one area share their
 * first two bytes.
 */
#include "signatures/SignatureChecksum.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    // For i = 1 the value 0x0100 reaches 0x8000 after seven shifts; the eighth applies the
    // polynomial and leaves 0x1021 in the low 16 bits.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    // Bits shifted beyond the 16th are only dropped here.
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063);

// High byte first makes byte order agree with numeric order: 0x1021 becomes 0x10, 0x21.
void AppendHighFirst(std::string& key, std::uint16_t checksum) {
  key.push_back(static_cast<char>(checksum >> 8));
  key.push_back(static_cast<char>(checksum & 0xFF));
}

}  // namespace

std::uint16_t UpdateCrc16(std::uint16_t crc, std::uint8_t byte) {
  // The high byte of the old value and the new byte together choose the table entry; the cast cuts
  // off what the shift pushed out.
  return static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t Crc16(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (char c : bytes) crc = UpdateCrc16(crc, static_cast<std::uint8_t>(c));
  return crc;
}

std::uint16_t FieldChecksum(std::string_view field, std::size_t maximum) {
  if (maximum > kFieldChecksumLimit) maximum = kFieldChecksumLimit;
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < field.size() && i < maximum && field[i] != '\0'; ++i) {
    crc = UpdateCrc16(crc, static_cast<std::uint8_t>(field[i]));
  }
  return crc;
}

std::uint16_t AreaCode(std::string_view tag) { return FieldChecksum(tag, kFieldChecksumLimit); }

std::string AreaCodeKey(std::uint16_t code) {
  std::string key;
  AppendHighFirst(key, code);
  return key;
}

// The order of the fields is part of the stored key; changing it would make existing signatures
// unmatchable.
std::string MessageSignature(std::string_view dateText, std::string_view from,
                             std::string_view to, std::string_view subject) {
  std::string signature;
  AppendHighFirst(signature, FieldChecksum(dateText, kSignatureDateBytes));
  AppendHighFirst(signature, FieldChecksum(from, kSignatureFromBytes));
  AppendHighFirst(signature, FieldChecksum(to, kSignatureToBytes));
  AppendHighFirst(signature, FieldChecksum(subject, kSignatureSubjectBytes));
  return signature;
}

std::string SignatureKey(std::string_view areaTag, std::string_view dateText,
                         std::string_view from, std::string_view to,
                         std::string_view subject) {
  return AreaCodeKey(AreaCode(areaTag)) + MessageSignature(dateText, from, to, subject);
}

// The size tests keep a short key, or a prefix of the wrong length, from matching.
bool KeyInArea(const std::string& key, const std::string& codeKey) {
  return codeKey.size() == kAreaCodeBytes && key.size() >= kAreaCodeBytes &&
         key.compare(0, kAreaCodeBytes, codeKey) == 0;
}
