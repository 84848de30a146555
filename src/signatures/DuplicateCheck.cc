/*
 * Looks signatures up in the open keyed file and stores them with today's day number.
 * CheckSignature renews a hit itself, so RecordSignature is left for keys it did not find.
 */
#include "signatures/DuplicateCheck.h"

#include "foundation/Dates.h"
#include "keyedfile/KeyedFile.h"

std::int32_t SignatureDay(Clock& clock) { return DayNumber(clock.Now()); }

bool CheckSignature(KeyedFile& file, Clock& clock, const std::string& key, SignatureCommit commit) {
  std::int32_t value = 0;
  std::string probe = key;
  if (!LookupKey(file, value, probe)) return false;
  std::string renewed = key;
  // A day is renewed by removing the key and inserting it again, from a new copy because RemoveKey
  // takes its key by reference.
  RemoveKey(file, value, renewed);
  value = SignatureDay(clock);
  renewed = key;
  InsertKey(file, value, renewed);
  if (commit == SignatureCommit::Now) CommitKeyedFile(file);
  return true;
}

void RecordSignature(KeyedFile& file, Clock& clock, const std::string& key, SignatureCommit commit) {
  std::int32_t value = SignatureDay(clock);
  std::string stored = key;
  InsertKey(file, value, stored);
  if (commit == SignatureCommit::Now) CommitKeyedFile(file);
}
