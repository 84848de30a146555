// libFuzzer entry for the packet reader; see tools/fuzz packet-reader.
#include <cstddef>
#include <cstdint>

#include "packet/PacketReaderFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzPacketReader(data, size);
  return 0;
}
