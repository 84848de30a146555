/*
 * Converts the header between its struct and little-endian bytes at fixed offsets, so the format
 * depends neither on the machine's byte order nor on struct padding.
 */
#include "keyedfile/KeyedFileHeader.h"

#include "foundation/LittleEndian.h"

bool DecodeKeyedFileHeader(std::span<const std::uint8_t> record, KeyedFileHeader& header) {
  // A short record leaves `header` untouched.
  if (record.size() < kKeyedFileHeaderBytes) return false;
  const std::uint8_t* p = record.data();
  header.freeHead = GetInt32Le(p + 0);
  header.freeCount = GetInt32Le(p + 4);
  header.root = GetInt32Le(p + 8);
  header.recordSize = GetUInt16Le(p + 12);
  return true;
}

void EncodeKeyedFileHeader(const KeyedFileHeader& header, std::span<std::uint8_t> record) {
  std::uint8_t* p = record.data();
  PutInt32Le(p + 0, header.freeHead);
  PutInt32Le(p + 4, header.freeCount);
  PutInt32Le(p + 8, header.root);
  PutUInt16Le(p + 12, header.recordSize);
}
