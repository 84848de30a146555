/*
 * Looks up and stores message signatures in the open keyed file, each with a day number as its
 * value, committing after every change.
 */
#include "signatures/DuplicateCheck.h"

#include "foundation/Dates.h"
#include "keyedfile/KeyedFile.h"

std::int32_t SignatureDay(RunContext& ctx) { return DayNumber(DateText(ctx.platform.clock.Now())); }

bool CheckSignature(RunContext& ctx, const std::string& key) {
  KeyedFile& file = ctx.signatures.file;
  std::int32_t value = 0;
  std::string probe = key;
  if (!LookupKey(file, value, probe)) return false;
  // The old entry is removed under the value just looked up, then inserted again with today's; one
  // commit covers both steps.
  std::string renewed = key;
  RemoveKey(file, value, renewed);
  value = SignatureDay(ctx);
  renewed = key;
  InsertKey(file, value, renewed);
  CommitKeyedFile(file);
  return true;
}

void RecordSignature(RunContext& ctx, const std::string& key) {
  KeyedFile& file = ctx.signatures.file;
  std::int32_t value = SignatureDay(ctx);
  std::string stored = key;
  InsertKey(file, value, stored);
  CommitKeyedFile(file);
}
