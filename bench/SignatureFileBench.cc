#include "SignatureFileBench.h"

#include <cstdint>
#include <random>

#include "keyedfile/KeyedFile.h"

namespace {

// The n-th key of a fixed random sequence; keys are regenerated rather than
// kept, so that they do not count in the peak memory.
std::string RandomKey(std::mt19937_64& random) {
  std::uint64_t bits = random();
  std::uint64_t more = random();
  std::string key(10, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (8 * i));
  key[8] = static_cast<char>(more);
  key[9] = static_cast<char>(more >> 8);
  return key;
}

}  // namespace

void BuildBenchSignatureFile(FileSystem& files, const std::string& name) {
  constexpr std::uint64_t kSeed = 20240601;
  const int inserted = kBenchSignatureCount + kBenchSignatureCount / 10;
  KeyedFileEngine engine;
  KeyedFile file;
  InitKeyedFiles(engine, files);
  CreateKeyedFile(engine, file, name, 12, false);
  std::mt19937_64 random(kSeed);
  for (int n = 0; n < inserted; ++n) {
    std::string key = RandomKey(random);
    std::int32_t value = 2454000 + n % 60;
    InsertKey(file, value, key);
  }
  random.seed(kSeed);
  for (int n = 0; n < inserted; ++n) {
    std::string key = RandomKey(random);
    std::int32_t value = 0;
    if (n % 11 == 0) RemoveKey(file, value, key);
  }
  CloseKeyedFile(file);
}
