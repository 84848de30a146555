/*
 * Lets the charge for a netmail survive a stopped run. A small record names the header, the user
 * and the credit before and after; recovery uses it to finish a charge whose message is marked
 * sent but whose credit is still the old one. This works only if the record is written before
 * either change and cleared after both.
 */
#include "export/DebitIntent.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "foundation/Bits.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/TextFiles.h"
#include "hudson/HeaderRecords.h"
#include "hudson/HudsonRecords.h"
#include "hudson/UsersFile.h"
#include "run/Log.h"

namespace {

std::string IntentName(const RunContext& ctx) { return ctx.settings.quarnPath + "VN_DEBIT.REC"; }

}  // namespace

void WriteDebitIntent(RunContext& ctx, const DebitIntent& intent) {
  WriteRecordFile(ctx.files(), IntentName(ctx),
                  std::to_string(intent.header) + " " + std::to_string(intent.user) + " " +
                      std::to_string(intent.before) + " " + std::to_string(intent.after) + " end\n");
}

void ClearDebitIntent(RunContext& ctx) { RequireIo(ctx.files().DeleteFile(IntentName(ctx))); }

void RecoverDebitIntent(RunContext& ctx) {
  FileSystem& files = ctx.files();
  if (FileExists(files, IntentName(ctx) + "~")) RequireIo(files.DeleteFile(IntentName(ctx) + "~"));
  std::vector<std::string> lines;
  IoResult read = ReadTextLines(files, IntentName(ctx), lines);
  if (read.error == DosError::FileNotFound) return;
  RequireIo(read);
  long header = -1, user = -1;
  int before = 0, after = 0;
  char end[4] = {};
  // The closing word proves the line whole: "12 3 500 4", cut short from 450, would otherwise set
  // the credit to 4.
  if (lines.size() == 1 && std::sscanf(lines[0].c_str(), "%ld %ld %d %d %3s", &header, &user, &before, &after, end) == 5 &&
      std::string(end) == "end" && header >= 0 && header < ctx.base.messages && user >= 0) {
    HudsonHeader h;
    ReadHeaderRecord(ctx, static_cast<std::int32_t>(header), h);
    std::int64_t size = 0;
    RequireIo(files.FileSize(ctx.base.users, size));
    // Users count from 0, so user 2 needs three whole records in the file.
    bool userThere = (user + 1) * static_cast<std::int64_t>(kHudsonUserBytes) <= size;
    if (TestByteBit(h.netAttr, kNetAttrSent) && userThere && ReadUserCredit(ctx, user) == before) {
      LogLine(ctx, 4, "Completing the charge for netmail " + IntToText(h.msgNumber) + " of a stopped run");
      WriteUserCredit(ctx, user, static_cast<std::int16_t>(after));
    }
  }
  // Deleted only after the credit is written: a stop in between leaves a record whose old credit
  // no longer matches, so nothing is charged twice. Malformed or outdated records go too.
  RequireIo(files.DeleteFile(IntentName(ctx)));
}
