/*
 * Feeds stored fuzz inputs to a target's body as ordinary test cases, reading each file whole in
 * binary mode.
 */
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

int ReplayFuzzInputs(const std::string& target, void (*body)(const std::uint8_t*, std::size_t)) {
  int count = 0;
  for (const char* kind : {"corpus", "crashes"}) {
    std::filesystem::path dir = std::filesystem::path(VARNO_SOURCE_DIR) / "fuzz" / kind / target;
    // Either directory may be absent, so a target without stored inputs returns 0.
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      // Names starting with a dot are housekeeping files, not inputs.
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  }
  return count;
}
