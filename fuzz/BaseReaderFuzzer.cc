// libFuzzer entry for opening, repairing and loading a message base; see
// tools/fuzz base-reader.
#include <cstddef>
#include <cstdint>

#include "hudson/BaseReaderFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBaseReader(data, size);
  return 0;
}
