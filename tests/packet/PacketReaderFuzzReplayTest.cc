#include <gtest/gtest.h>

#include "packet/PacketReaderFuzzBody.h"
#include "support/FuzzReplay.h"

// Every seed of the fuzz corpus and every input that ever crashed the fuzz
// target is run through it on each test run.
TEST(PacketReaderFuzzInputs, CorpusAndCrashesRunCleanly) {
  EXPECT_GT(ReplayFuzzInputs("packet-reader", FuzzPacketReader), 0) << "no seed corpus under " << VARNO_SOURCE_DIR;
}
