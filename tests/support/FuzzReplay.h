#ifndef VARNO_TESTS_SUPPORT_FUZZREPLAY_H_
#define VARNO_TESTS_SUPPORT_FUZZREPLAY_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Runs every seed in fuzz/corpus/<target> and every input that ever crashed
// the fuzz target (fuzz/crashes/<target>) through `body`, each under a trace
// naming its file. Returns how many inputs were run.
int ReplayFuzzInputs(const std::string& target, void (*body)(const std::uint8_t*, std::size_t));

#endif  // VARNO_TESTS_SUPPORT_FUZZREPLAY_H_
