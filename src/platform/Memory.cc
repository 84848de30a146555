/*
 * Multiplies free physical pages by the page size, or returns UINT64_MAX when sysconf gives no
 * usable figure.
 */
#include "platform/Memory.h"

#include <unistd.h>

std::uint64_t AvailableMemoryBytes() {
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}
