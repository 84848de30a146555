#include "signatures/SignatureRetention.h"

#include <set>
#include <vector>

#include "foundation/Dates.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "keyedfile/KeyedFile.h"
#include "run/AreaList.h"
#include "run/Log.h"
#include "run/NewMailList.h"
#include "signatures/SignatureChecksum.h"

namespace {

// Bytes after the area code that sort before / after every signature of it.
const std::string kLowestRest(kSignatureKeyBytes, '\0');
const std::string kHighestRest(kSignatureKeyBytes, '\xFF');


std::int32_t Today(RunContext& ctx) { return DayNumber(ctx.platform.clock.Now()); }

// Cleaning a large file is one long run of removals: committed a thousand at
// a time, its journal stays small and a killed run keeps what it had done.
constexpr int kRemovalsPerCommit = 1000;

void RemoveSignature(KeyedFile& file, std::int32_t& value, std::string& key, int& removals) {
  RemoveKey(file, value, key);
  if (++removals % kRemovalsPerCommit == 0) CommitKeyedFile(file);
}

}  // namespace

std::uint16_t RetentionDays(const RetentionSettings& retention, const AreaEntry& area) {
  auto own = retention.ownDays.find(area.tag);
  return own == retention.ownDays.end() ? retention.defaultDays : own->second;
}

RetentionSettings ReadRetention(RunContext& ctx) {
  WriteNewMailList(ctx, true);
  RetentionSettings retention;
  std::vector<std::string> lines;
  if (!ReadTextLines(ctx.files(), ctx.settings.controlFile, lines).ok()) {
    FatalError(ctx, 2, "Can Not find " + ctx.settings.controlFile + "!");
  }
  for (std::string line : lines) {
    std::size_t comment = line.find(';');
    if (comment != std::string::npos) line.erase(comment);
    if (WordCount(line) <= 1) continue;
    if (UpperText(ExtractWord(line, 1)) != "RETAIN") continue;
    std::string second = ExtractWord(line, 2);
    // Days are a 16-bit word: "RETAIN -1" keeps signatures for 65535 days
    // rather than expiring every one of them.
    if (IsNumber(second)) {
      retention.defaultDays = static_cast<std::uint16_t>(TextToInt(second));
      continue;
    }
    ctx.areas.currentTag = UpperText(second);
    AreaEntry* area = FindAreaByTag(ctx.areas);
    if (area == nullptr) continue;
    std::string third = ExtractWord(line, 3);
    retention.ownDays[area->tag] =
        IsNumber(third) ? static_cast<std::uint16_t>(TextToInt(third)) : retention.defaultDays;
  }
  return retention;
}

std::uint16_t CleanArea(RunContext& ctx, const std::string& tag, std::uint16_t days) {
  LogLine(ctx, 5, "Retaining " + tag + " signatures " + LongToText(days) + " days");
  const std::int32_t today = Today(ctx);
  const std::int32_t cutoff = today - days;
  const std::uint16_t code = AreaCode(tag);
  const std::string codeKey = AreaCodeKey(code);
  KeyedFile& file = ctx.signatures.file;
  int removals = 0;

  std::int32_t value = 0;
  std::string key = codeKey + kLowestRest;
  bool found = SeekKey(file, value, key);
  while (found && KeyInArea(key, codeKey) && value >= 0) {
    // A signature from the future comes from a clock that was wrong; left
    // alone it would never expire.
    if (value < cutoff || value > today + 1) {
      std::string removed = key;
      std::int32_t removedValue = value;
      RemoveSignature(file, removedValue, removed, removals);
      key = removed;
      found = SeekKey(file, value, key);
    } else {
      found = StepNext(file, value, key);
    }
  }
  return code;
}

void CleanSignatures(RunContext& ctx) {
  LogLine(ctx, 5, "Cleaning Signatures");
  RetentionSettings retention = ReadRetention(ctx);
  std::set<std::string> carried;  // area codes as key prefixes
  for (AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    carried.insert(AreaCodeKey(CleanArea(ctx, area->tag, RetentionDays(retention, *area))));
  }

  LogLine(ctx, 5, "Checking for deleted areas");
  KeyedFile& file = ctx.signatures.file;
  int removals = 0;
  std::int32_t value = 0;
  std::string key;
  ResetPosition(file);
  bool found = StepNext(file, value, key);
  while (found) {
    std::string codeKey = key.substr(0, kAreaCodeBytes);
    if (codeKey.size() == kAreaCodeBytes && carried.count(codeKey) != 0) {
      key = codeKey + kHighestRest;
      found = SeekKey(file, value, key);
      // Only a foreign key of exactly code + ten 0xFF bytes can be met again
      // here; stepping past it keeps the walk going forward.
      while (found && KeyInArea(key, codeKey)) found = StepNext(file, value, key);
      continue;
    }
    // A key shorter than an area code is no signature: it goes on its own.
    do {
      std::string removed = key;
      std::int32_t removedValue = value;
      RemoveSignature(file, removedValue, removed, removals);
      key = removed;
      found = SeekKey(file, value, key);
    } while (found && KeyInArea(key, codeKey));
  }
}
