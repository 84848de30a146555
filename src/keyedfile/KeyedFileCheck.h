#ifndef VARNO_KEYEDFILE_KEYEDFILECHECK_H_
#define VARNO_KEYEDFILE_KEYEDFILECHECK_H_

#include <string>

#include "keyedfile/KeyedFile.h"

// Walks the whole tree and the free list of an open file and checks what a
// copy relies on: every page reached once and inside the file, at most 50
// items a page, no key length above the file's, keys ascending (with
// duplicates: key, then value), a free list of freeCount records that are no
// pages, and 1 + pages + free records = the file's length. Returns what is
// wrong, or an empty text. I/O errors end the run as usual.
std::string CheckKeyedFile(KeyedFile& file);

#endif  // VARNO_KEYEDFILE_KEYEDFILECHECK_H_
