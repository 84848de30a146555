#ifndef VARNO_TESTS_KEYEDFILE_KEYEDJOURNALFUZZBODY_H_
#define VARNO_TESTS_KEYEDFILE_KEYEDJOURNALFUZZBODY_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Takes `data` as the journal left beside a small keyed file (always the
// same, see MakeFuzzBaseFile), opens the file, which recovers from the
// journal or refuses it, and steps through every key of what it finds.
// Engine errors are fine; crashes, hangs and undefined behaviour are not.
// Shared by the libFuzzer target and the test that replays its corpus.
void FuzzKeyedJournal(const std::uint8_t* data, std::size_t size);

// Writes the base file of the fuzz target to `path` (for making seeds).
void MakeFuzzBaseFile(const std::string& path);

#endif  // VARNO_TESTS_KEYEDFILE_KEYEDJOURNALFUZZBODY_H_
