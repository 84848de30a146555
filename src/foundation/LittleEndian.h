/*
 * Reads and writes 16-bit and 32-bit integers with the low byte first, one byte at a time, so
 * neither the machine's byte order nor the alignment of the pointer matters. The signed forms go
 * through the unsigned ones and keep the bit pattern. The caller must supply 2 or 4 accessible
 * bytes.
 */
#ifndef VARNO_FOUNDATION_LITTLEENDIAN_H_
#define VARNO_FOUNDATION_LITTLEENDIAN_H_

#include <cstdint>

// Every multi-byte field on disk goes through these.

inline std::uint16_t GetUInt16Le(const std::uint8_t* p) {
  // The bytes 0x34, 0x12 give 0x1234.
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::int16_t GetInt16Le(const std::uint8_t* p) {
  return static_cast<std::int16_t>(GetUInt16Le(p));
}

inline std::uint32_t GetUInt32Le(const std::uint8_t* p) {
  // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline std::int32_t GetInt32Le(const std::uint8_t* p) {  // the cast is modular since C++20
  return static_cast<std::int32_t>(GetUInt32Le(p));
}

inline void PutUInt16Le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutInt16Le(std::uint8_t* p, std::int16_t v) { PutUInt16Le(p, static_cast<std::uint16_t>(v)); }

inline void PutUInt32Le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutInt32Le(std::uint8_t* p, std::int32_t v) { PutUInt32Le(p, static_cast<std::uint32_t>(v)); }

#endif  // VARNO_FOUNDATION_LITTLEENDIAN_H_
