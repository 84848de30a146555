#ifndef VARNO_SIGNATURES_SIGNATURECHECKSUM_H_
#define VARNO_SIGNATURES_SIGNATURECHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Checksums and keys of the signature database.
//
// Signature key, 10 bytes, each checksum written high byte first:
//   OFFSET SIZE FIELD
//      0    2   area code: checksum of the area tag
//      2    2   checksum of the date text, at most 15 bytes
//      4    2   checksum of the "from" name, at most 36 bytes
//      6    2   checksum of the "to" name, at most 36 bytes
//      8    2   checksum of the subject, at most 72 bytes
// Key bytes may take any value, 0 included. The value stored with a key is the
// day number of the day it was stored or last matched.

inline constexpr std::size_t kSignatureKeyBytes = 10;
inline constexpr std::size_t kAreaCodeBytes = 2;
inline constexpr std::size_t kFieldChecksumLimit = 79;
inline constexpr std::size_t kSignatureDateBytes = 15;
inline constexpr std::size_t kSignatureFromBytes = 36;
inline constexpr std::size_t kSignatureToBytes = 36;
inline constexpr std::size_t kSignatureSubjectBytes = 72;

// One byte into a CRC-16 of polynomial 1021 hex, not reflected, no final
// inversion (the XMODEM form).
std::uint16_t UpdateCrc16(std::uint16_t crc, std::uint8_t byte);

// The CRC-16 above with initial value 0 over all bytes.
std::uint16_t Crc16(std::string_view bytes);

// The CRC-16 of a field from its first byte, stopping before the first NUL or
// after `maximum` bytes (never more than 79); 0 for an empty field.
std::uint16_t FieldChecksum(std::string_view field, std::size_t maximum);

// The checksum of an area tag under which all of the area's signatures lie.
std::uint16_t AreaCode(std::string_view tag);

// The area code as the two leading key bytes, high byte first.
std::string AreaCodeKey(std::uint16_t code);
// True if a signature key belongs to the area whose AreaCodeKey is given.
bool KeyInArea(const std::string& key, const std::string& codeKey);

// Key bytes 3 to 10: the checksums of date, from, to and subject.
std::string MessageSignature(std::string_view dateText, std::string_view from,
                             std::string_view to, std::string_view subject);

// The whole 10-byte key of a message in an area.
std::string SignatureKey(std::string_view areaTag, std::string_view dateText,
                         std::string_view from, std::string_view to,
                         std::string_view subject);

#endif  // VARNO_SIGNATURES_SIGNATURECHECKSUM_H_
