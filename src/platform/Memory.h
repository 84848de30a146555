#ifndef VARNO_PLATFORM_MEMORY_H_
#define VARNO_PLATFORM_MEMORY_H_

#include <cstdint>

// Memory the process can still obtain, in bytes.
std::uint64_t AvailableMemoryBytes();

#endif  // VARNO_PLATFORM_MEMORY_H_
