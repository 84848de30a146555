#ifndef VARNO_KEYEDFILE_KEYEDFILECHECK_H_
#define VARNO_KEYEDFILE_KEYEDFILECHECK_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "keyedfile/KeyedFile.h"

// Called with each item in key order as the check meets it; false stops the
// walk (the check then returns kCheckStopped).
using CheckedItem = std::function<bool(std::int32_t value, std::string_view key)>;
inline constexpr const char* kCheckStopped = "stopped";

// Walks the whole tree and the free list of an open file and checks what a
// copy relies on: every page reached once and inside the file, at most 50
// items a page, no key length above the file's, keys ascending (with
// duplicates: key, then value), a free list of freeCount records that are no
// pages, and 1 + pages + free records = the file's length. Returns what is
// wrong, or an empty text. Items reach `onItem` once checked, so that a copy
// can be made in the same walk; a fault found later still makes the copy
// worthless. I/O errors end the run as usual.
std::string CheckKeyedFile(KeyedFile& file, const CheckedItem& onItem = {});

#endif  // VARNO_KEYEDFILE_KEYEDFILECHECK_H_
