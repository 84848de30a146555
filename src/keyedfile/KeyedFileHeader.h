#ifndef VARNO_KEYEDFILE_KEYEDFILEHEADER_H_
#define VARNO_KEYEDFILE_KEYEDFILEHEADER_H_

#include <cstddef>
#include <cstdint>
#include <span>

// Record 0 of a keyed file, little-endian; the rest of the record is zero.
//   OFFSET SIZE FIELD
//      0    4   freeHead    first free record, -1 if none
//      4    4   freeCount   records on the free list
//      8    4   root        record number of the root page, 0 if the tree is empty
//     12    2   recordSize  5 + 50 * (keyLength + 9)
struct KeyedFileHeader {
  std::int32_t freeHead = -1;
  std::int32_t freeCount = 0;
  std::int32_t root = 0;
  std::uint16_t recordSize = 0;
};

inline constexpr std::size_t kKeyedFileHeaderBytes = 14;

// False if the record is shorter than the header.
bool DecodeKeyedFileHeader(std::span<const std::uint8_t> record, KeyedFileHeader& header);
// Writes the 14 header bytes at the start of `record` (at least 14 bytes).
void EncodeKeyedFileHeader(const KeyedFileHeader& header, std::span<std::uint8_t> record);

inline bool operator==(const KeyedFileHeader& a, const KeyedFileHeader& b) {
  return a.freeHead == b.freeHead && a.freeCount == b.freeCount && a.root == b.root &&
         a.recordSize == b.recordSize;
}

#endif  // VARNO_KEYEDFILE_KEYEDFILEHEADER_H_
