/*
 * Makes a uniquely named directory for each test object, offers file helpers relative to it, and
 * removes it with its contents on destruction.
 */
#include "support/TempDirectoryTest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDirectoryTest::TempDirectoryTest() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varno-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards the pattern is the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory from " << pattern;
    dir = "/tmp/";
    return;
  }
  dir = pattern + "/";
}

TempDirectoryTest::~TempDirectoryTest() {
  std::error_code ignored;
  // The shared fallback directory must never be removed. The error code overload keeps file system
  // errors from throwing out of the destructor.
  if (dir != "/tmp/") std::filesystem::remove_all(dir, ignored);
}

void TempDirectoryTest::Write(const std::string& name, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(dir + name).parent_path());
  std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
  out << content;
  EXPECT_TRUE(out.good()) << "cannot write " << dir + name;
}

std::string TempDirectoryTest::Read(const std::string& name) const {
  std::ifstream in(dir + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDirectoryTest::There(const std::string& name) const {
  return std::filesystem::exists(dir + name);
}
