/*
 * Reports how many signatures each area has on file, how long they are kept and the daily rate
 * that gives. WriteTrafficReport reads the retentions, opens the report file or picks the console,
 * then makes one pass over the area list, printing areas with signatures at once and holding back
 * the others for the end. Counting walks the open signature file without adding or removing keys.
 */
#include "signatures/TrafficReport.h"

#include <cstdio>
#include <span>
#include <vector>

#include "foundation/Dates.h"
#include "foundation/Numbers.h"
#include "foundation/TextFiles.h"
#include "keyedfile/KeyedFile.h"
#include "run/Log.h"
#include "signatures/SignatureChecksum.h"
#include "signatures/SignatureRetention.h"

namespace {

// A longer text is kept whole and pushes the rest of the line right.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A retention of 0 days has no rate; it shows as 0.00 rather than failing.
std::string RateText(std::int32_t count, std::int32_t days) {
  if (days == 0) return "0.00";
  char text[32];
  // 45 signatures over 30 days show as 1.50; without the cast the integer division would give 1.
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(count) / days);
  return text;
}

std::int32_t CountSignatures(KeyedFile& file, const std::string& tag) {
  const std::string codeKey = AreaCodeKey(AreaCode(tag));
  // Zero bytes sort lowest, so the seek starts at the front of the area's range; KeyInArea ends
  // the walk at the first key of another area.
  std::string key = codeKey + std::string(kSignatureKeyBytes, '\0');
  std::int32_t value = 0;
  std::int32_t count = 0;
  bool found = SeekKey(file, value, key);
  while (found && KeyInArea(key, codeKey)) {
    ++count;
    found = StepNext(file, value, key);
  }
  return count;
}

// Where the report goes: the report file, opened for appending, or the screen.
struct ReportTarget {
  RunContext& ctx;
  FileHandle handle = kNoFile;
  bool toConsole = false;

  void Line(const std::string& text) {
    if (toConsole) {
      ctx.platform.console.Write(text + "\n");
      return;
    }
    std::string line = text + "\r\n";
    // A report that cannot be written costs no mail: errors are dropped.
    ctx.files().WriteBytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(line.data()),
                                             line.size()));
  }
};

bool OpenReport(ReportTarget& target) {
  const std::string& name = target.ctx.settings.reportFile;
  if (name.empty()) {
    target.toConsole = true;
    return true;
  }
  return OpenForAppend(target.ctx.files(), name, target.handle).ok();
}

}  // namespace

void WriteTrafficReport(RunContext& ctx) {
  LogLine(ctx, 5, "Generating Traffic Report");
  // This does more than read: it also writes the new-mail list and clears the new-mail flags, even
  // if the report then cannot be opened.
  RetentionSettings retention = ReadRetention(ctx);
  ReportTarget report{ctx};
  if (!OpenReport(report)) {
    LogLine(ctx, 2, "Unable to open report file " + ctx.settings.reportFile);
    return;
  }

  report.Line("");
  report.Line("Echo Mail traffic report for " + DateTimeText(ctx.platform.clock.Now()));
  report.Line("");
  report.Line(std::string(21, ' ') + "Area   Signatures    Retention    Message/Day");

  std::int32_t total = 0;
  std::int32_t areasWithSignatures = 0;
  std::int32_t retentionSum = 0;
  std::vector<const AreaEntry*> withoutSignatures;
  for (const AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    std::int32_t count = CountSignatures(ctx.signatures.file, area->tag);
    total += count;
    if (count == 0) {
      withoutSignatures.push_back(area);
      continue;
    }
    std::int32_t days = RetentionDays(retention, *area);
    ++areasWithSignatures;
    retentionSum += days;
    report.Line(RightAligned(area->tag, 25) + RightAligned(LongToText(count), 10) +
                RightAligned(LongToText(days), 12) + RightAligned(RateText(count, days), 15));
  }

  // An integer mean in which each area with signatures counts once, whatever its traffic:
  // retentions of 30 and 45 days give 75 / 2 = 37. With no such area it is 0, and the total rate
  // shows 0.00.
  std::int32_t averageDays = areasWithSignatures == 0 ? 0 : retentionSum / areasWithSignatures;
  report.Line(std::string(25, '-'));
  // The last column divides the total by that mean and is not the sum of the rates above: 225
  // signatures over 37 days show 6.08.
  report.Line(RightAligned("GRAND TOTALS", 25) + RightAligned(LongToText(total), 10) +
              RightAligned(LongToText(averageDays), 12) +
              RightAligned(RateText(total, averageDays), 15));
  report.Line(std::string(25, '='));
  for (const AreaEntry* area : withoutSignatures) {
    report.Line(RightAligned(area->tag, 25) + "    No Message Signatures On File.");
  }
  report.Line("Run Complete");

  // In console mode `handle` is still kNoFile, so there is nothing to close.
  if (report.toConsole) {
    ctx.platform.console.Flush();
  } else {
    ctx.files().CloseFile(report.handle);
  }
}
