// libFuzzer entry for the keyed file's journal recovery; see
// tools/fuzz keyed-journal.
#include <cstddef>
#include <cstdint>

#include "keyedfile/KeyedJournalFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzKeyedJournal(data, size);
  return 0;
}
