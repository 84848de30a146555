#include <gtest/gtest.h>

#include "hudson/BaseReaderFuzzBody.h"
#include "support/FuzzReplay.h"

// Every seed of the fuzz corpus and every input that ever crashed the fuzz
// target is run through it on each test run.
TEST(BaseReaderFuzzInputs, CorpusAndCrashesRunCleanly) {
  EXPECT_GT(ReplayFuzzInputs("base-reader", FuzzBaseReader), 0) << "no seed corpus under " << VARNO_SOURCE_DIR;
}
