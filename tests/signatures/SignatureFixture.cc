/*
 * Gives signature tests a run context with an open signature file, plus helpers that add areas and
 * signatures and read the file back. Areas form a linked list owned from ctx.areas.head, with
 * last_ at its tail.
 */
#include "signatures/SignatureFixture.h"

#include "signatures/SignatureChecksum.h"
#include "keyedfile/KeyedFile.h"

SignatureFixture::SignatureFixture() {
  InitKeyedFiles(ctx.keyedFiles, files);
  CreateKeyedFile(ctx.keyedFiles, ctx.signatures.file, dir + "VN_Dups.Sig", 12, false);
  ctx.signatures.open = true;
}

SignatureFixture::~SignatureFixture() {
  // A test that closes the file itself must clear this flag, or the file would be closed twice.
  if (!ctx.signatures.open) return;
  try {
    CloseKeyedFile(ctx.signatures.file);
  } catch (const RunTermination& termination) {
    ADD_FAILURE() << "closing the signature file ended with " << termination.code;
  }
}

AreaEntry& SignatureFixture::AddArea(const std::string& tag, std::int16_t board, bool newMail) {
  auto area = std::make_unique<AreaEntry>();
  area->tag = tag;
  area->board = board;
  area->newMail = newMail;
  // Taken before the move below, which leaves area empty.
  AreaEntry* added = area.get();
  if (last_ == nullptr) {
    ctx.areas.head = std::move(area);
  } else {
    EXPECT_LT(last_->tag, tag) << "areas must be added in tag order";
    last_->next = std::move(area);
  }
  last_ = added;
  ++ctx.areas.count;
  return *added;
}

std::string SignatureFixture::SignatureKeyOf(const std::string& tag, int n) const {
  std::string key = AreaCodeKey(AreaCode(tag));
  // High byte first, so byte order follows n: 255 gives 00 FF and 256 gives 01 00.
  key.push_back(static_cast<char>(n >> 8));
  key.push_back(static_cast<char>(n & 0xFF));
  key.append(6, '\x5A');
  return key;
}

void SignatureFixture::AddSignature(const std::string& tag, int n, std::int32_t day) {
  std::string key = SignatureKeyOf(tag, n);
  ASSERT_TRUE(InsertKey(ctx.signatures.file, day, key)) << tag << " " << n;
}

std::map<std::string, std::int32_t> SignatureFixture::AllSignatures() {
  std::map<std::string, std::int32_t> all;
  KeyedFile& file = ctx.signatures.file;
  // Earlier calls may have moved the position, so the walk starts over to reach every key.
  ResetPosition(file);
  std::int32_t value = 0;
  std::string key;
  while (StepNext(file, value, key)) all[key] = value;
  return all;
}
