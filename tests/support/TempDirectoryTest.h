#ifndef VARNO_TESTS_SUPPORT_TEMPDIRECTORYTEST_H_
#define VARNO_TESTS_SUPPORT_TEMPDIRECTORYTEST_H_

#include <gtest/gtest.h>

#include <string>

// A test with a fresh temporary directory of its own, removed afterwards.
class TempDirectoryTest : public ::testing::Test {
 protected:
  TempDirectoryTest();
  ~TempDirectoryTest() override;

  // Writes `content` byte for byte to dir + name, creating missing parent
  // directories and replacing any old file.
  void Write(const std::string& name, const std::string& content);
  // The bytes of dir + name; empty if the file is missing.
  std::string Read(const std::string& name) const;
  bool There(const std::string& name) const;

  std::string dir;  // ends in "/"
};

#endif  // VARNO_TESTS_SUPPORT_TEMPDIRECTORYTEST_H_
