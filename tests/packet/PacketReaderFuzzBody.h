#ifndef VARNO_TESTS_PACKET_PACKETREADERFUZZBODY_H_
#define VARNO_TESTS_PACKET_PACKETREADERFUZZBODY_H_

#include <cstddef>
#include <cstdint>

// Takes `data` as a whole packet file: decodes its header, reads every packed
// message with the packet reader and runs the text routines over each text.
// Shared by the libFuzzer target and the test that replays its corpus and
// every crash it found.
void FuzzPacketReader(const std::uint8_t* data, std::size_t size);

#endif  // VARNO_TESTS_PACKET_PACKETREADERFUZZBODY_H_
