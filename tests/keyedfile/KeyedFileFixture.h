#ifndef VARNO_TESTS_KEYEDFILE_KEYEDFILEFIXTURE_H_
#define VARNO_TESTS_KEYEDFILE_KEYEDFILEFIXTURE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "keyedfile/KeyedFile.h"
#include "support/KeyedTreeCheck.h"
#include "support/RunFixture.h"

using KeyedItems = std::vector<std::pair<std::string, std::int32_t>>;

// An engine on the test directory, with helpers that read a keyed file back
// by stepping and by walking its records on disk.
class KeyedFileFixture : public RunFixture {
 protected:
  KeyedFileFixture() { InitKeyedFiles(engine, files); }

  bool Insert(KeyedFile& f, std::string key, std::int32_t value) { return InsertKey(f, value, key); }
  bool Remove(KeyedFile& f, std::string key) {
    std::int32_t value = 0;
    return RemoveKey(f, value, key);
  }

  // Every item from the first, by StepNext.
  static KeyedItems Stepped(KeyedFile& f) {
    KeyedItems items;
    ResetPosition(f);
    std::int32_t value = 0;
    std::string key;
    while (StepNext(f, value, key)) items.emplace_back(key, value);
    return items;
  }

  KeyedTreeReport Tree(const std::string& name, int keyLength, bool allowDuplicates = false) {
    return CheckKeyedTree(files, Path(name), keyLength, allowDuplicates);
  }

  // Two-character decimal key, "01" to "99".
  static std::string TwoDigits(int n) {
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  }

  KeyedFileEngine engine;
  KeyedFile file;
};

#endif  // VARNO_TESTS_KEYEDFILE_KEYEDFILEFIXTURE_H_
