/*
 * Lets a run take the message-base steps with nothing but its context. Each step builds a log and
 * a fresh handle from the context and passes them to the overload that takes a handle, where the
 * work is done.
 */
#include "hudson/RunBase.h"

#include "hudson/LoadMessage.h"
#include "hudson/StoreMessage.h"
#include "run/AreaList.h"
#include "run/DiskSpace.h"
#include "run/Log.h"

// The handle refers to `ctx` and `log`, also through its two lambdas, so it must not outlive
// either. Whether records are held is fixed when it is built: a handle kept while a group opens or
// closes would go on with the old choice.
MessageBaseHandle RunMessageBase(RunContext& ctx, LogSink& log) {
  return MessageBaseHandle{ctx.base,
                           ctx.files(),
                           log,
                           ctx.settings,
                           ctx.areas,
                           [&ctx] { ReadAreaFile(ctx); },
                           [&ctx](const std::string& path) { ProbeSpace(ctx, path); },
                           ctx.units.GroupOpen()};
}

void OpenMessageBase(RunContext& ctx) {
  RunLog log(ctx);
  OpenMessageBase(RunMessageBase(ctx, log));
}

void CommitMessageBase(RunContext& ctx) {
  RunLog log(ctx);
  CommitMessageBase(RunMessageBase(ctx, log));
}

IoResult CloseMessageBase(RunContext& ctx) {
  RunLog log(ctx);
  return CloseMessageBase(RunMessageBase(ctx, log));
}

void WriteHeldRecords(RunContext& ctx) {
  RunLog log(ctx);
  WriteHeldRecords(RunMessageBase(ctx, log));
}

void StoreMessage(RunContext& ctx, std::int16_t board) {
  RunLog log(ctx);
  StoreMessage(RunMessageBase(ctx, log), ctx.message, board);
}

bool LoadMessage(RunContext& ctx, std::int32_t record, const HudsonHeader& header) {
  RunLog log(ctx);
  return LoadMessage(RunMessageBase(ctx, log), ctx.message, record, header);
}

std::string BaseFileName(const RunContext& ctx, const char* name) { return BaseFileName(ctx.settings, name); }
