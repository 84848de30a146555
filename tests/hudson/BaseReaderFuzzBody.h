#ifndef VARNO_TESTS_HUDSON_BASEREADERFUZZBODY_H_
#define VARNO_TESTS_HUDSON_BASEREADERFUZZBODY_H_

#include <cstddef>
#include <cstdint>

// Takes `data` as a whole message base: 406 bytes of MSGINFO.BBS, then three
// 16-bit lengths (MSGIDX, MSGTOIDX, MSGHDR), those files and MSGTXT.BBS from
// the rest. Opens the base (with its repairs), loads every message, imports
// one and closes it. Shared by the libFuzzer target and the test that replays
// its corpus and every crash it found.
void FuzzBaseReader(const std::uint8_t* data, std::size_t size);

#endif  // VARNO_TESTS_HUDSON_BASEREADERFUZZBODY_H_
