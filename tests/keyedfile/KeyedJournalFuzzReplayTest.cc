#include <gtest/gtest.h>

#include "keyedfile/KeyedJournalFuzzBody.h"
#include "support/FuzzReplay.h"

// Every seed of the fuzz corpus and every input that ever crashed the fuzz
// target is run through it on each test run.
TEST(KeyedJournalFuzzInputs, CorpusAndCrashesRunCleanly) {
  EXPECT_GT(ReplayFuzzInputs("keyed-journal", FuzzKeyedJournal), 0) << "no seed corpus under " << VARNO_SOURCE_DIR;
}
