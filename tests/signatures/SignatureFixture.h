#ifndef VARNO_TESTS_KEYEDFILE_SIGNATUREFIXTURE_H_
#define VARNO_TESTS_KEYEDFILE_SIGNATUREFIXTURE_H_

#include <cstdint>
#include <map>
#include <string>

#include "support/RunFixture.h"

// A run with an open, empty signature file in the test directory and areas
// filled in by the test. The fixture clock's date, 03-05-07, is day kToday.
class SignatureFixture : public RunFixture {
 protected:
  static constexpr std::int32_t kToday = 2454165;

  SignatureFixture();
  ~SignatureFixture() override;

  // Appends an area; tests add them in ascending tag order.
  AreaEntry& AddArea(const std::string& tag, std::int16_t board = 1, bool newMail = false);
  // Stores signature number n (0 to 65535; keys ascend with n) of the area
  // with the given day number.
  void AddSignature(const std::string& tag, int n, std::int32_t day);
  std::string SignatureKeyOf(const std::string& tag, int n) const;
  // Every key of the signature file with its value.
  std::map<std::string, std::int32_t> AllSignatures();

 private:
  AreaEntry* last_ = nullptr;
};

#endif  // VARNO_TESTS_KEYEDFILE_SIGNATUREFIXTURE_H_
