#include <gtest/gtest.h>

#include <string>

#include "signatures/DuplicateCheck.h"
#include "signatures/SignatureChecksum.h"
#include "signatures/SignatureFixture.h"

namespace {

class DuplicateCheckTest : public SignatureFixture {};

TEST_F(DuplicateCheckTest, ANewKeyIsRecordedWithTodayAndFoundThereafter) {
  const std::string key = SignatureKey("ECHO1", "05 Mar 07  14:02:33", "Joe", "All", "Hello");
  EXPECT_FALSE(CheckSignature(ctx.signatures.file, ctx.platform.clock, key));
  EXPECT_TRUE(AllSignatures().empty());
  RecordSignature(ctx.signatures.file, ctx.platform.clock, key);
  EXPECT_EQ((std::map<std::string, std::int32_t>{{key, kToday}}), AllSignatures());
  EXPECT_TRUE(CheckSignature(ctx.signatures.file, ctx.platform.clock, key));
}

TEST_F(DuplicateCheckTest, ADuplicateRenewsItsDayNumber) {
  AddArea("ECHO1");
  AddSignature("ECHO1", 1, kToday - 25);
  AddSignature("ECHO1", 2, kToday - 25);
  const std::string key = SignatureKeyOf("ECHO1", 1);
  EXPECT_TRUE(CheckSignature(ctx.signatures.file, ctx.platform.clock, key));
  const auto all = AllSignatures();
  EXPECT_EQ(2u, all.size());
  EXPECT_EQ(kToday, all.at(key));
  EXPECT_EQ(kToday - 25, all.at(SignatureKeyOf("ECHO1", 2)));
}

TEST_F(DuplicateCheckTest, OneMessageInTwoAreasIsNoDuplicate) {
  const std::string first = SignatureKey("ECHO1", "05 Mar 07  14:02:33", "Joe", "All", "Hello");
  const std::string second = SignatureKey("ECHO2", "05 Mar 07  14:02:33", "Joe", "All", "Hello");
  RecordSignature(ctx.signatures.file, ctx.platform.clock, first);
  EXPECT_FALSE(CheckSignature(ctx.signatures.file, ctx.platform.clock, second));
  RecordSignature(ctx.signatures.file, ctx.platform.clock, second);
  EXPECT_EQ(2u, AllSignatures().size());
}

}  // namespace
