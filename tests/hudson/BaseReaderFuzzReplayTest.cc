#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hudson/BaseReaderFuzzBody.h"

namespace {

// Every seed of the fuzz corpus and every input that ever crashed the fuzz
// target is run through it on each test run.
TEST(BaseReaderFuzzInputs, CorpusAndCrashesRunCleanly) {
  int count = 0;
  for (const char* folder : {"fuzz/corpus/base-reader", "fuzz/crashes/base-reader"}) {
    std::filesystem::path dir = std::filesystem::path(VARNO_SOURCE_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      FuzzBaseReader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  }
  EXPECT_GT(count, 0) << "no seed corpus under " << VARNO_SOURCE_DIR;
}

}  // namespace
