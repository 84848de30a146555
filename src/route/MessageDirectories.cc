/*
 * Binds the run's settings, counters, log and unit handling to the message directory writer. A
 * kind selects both a path and a highest number, and the write functions look up the two together.
 * While a group of units is open and not yet marked, the rename that gives a file its number is
 * deferred; if that name turns out to be taken, the callback set up by WatchMessageDirectories
 * raises the counter of the directory concerned.
 */
#include "route/MessageDirectories.h"

#include <algorithm>

#include "foundation/FileIo.h"

#include "run/DiskSpace.h"
#include "run/Log.h"

MessageDirectoryHandle RunMessageDirectory(RunContext& ctx, LogSink& log) {
  // The handle keeps `ctx` by reference in its disk-space guard, so it must not outlive the run
  // context.
  MessageDirectoryHandle handle{
      ctx.files(), ctx.settings, ctx.platform.clock, log,
      [&ctx](const std::string& directory, std::int64_t bytes) { EnsureRoomFor(ctx, directory, bytes); }, {}};
  UnitFiles& units = ctx.units;
  // Once the group is marked, numberAfterMark stays empty and no rename is deferred.
  if (units.GroupOpen() && !units.Marked()) {
    handle.numberAfterMark = [&units](const std::string& from, const std::string& to) { units.DeferRename(from, to); };
  }
  return handle;
}

void WatchMessageDirectories(RunContext& ctx) {
  for (const std::string* directory : {&ctx.settings.mailPath, &ctx.settings.dupPath, &ctx.settings.badPath}) {
    if (!directory->empty()) ctx.units.WatchDirectory(WaitingDirectoryOf(*directory), true);
  }
  ctx.units.OnTakenName([&ctx](const std::string& from, const std::string& to) {
    for (MessageDirectoryKind kind : {MessageDirectoryKind::Net, MessageDirectoryKind::Dup, MessageDirectoryKind::Bad}) {
      const std::string& directory = MessageDirectoryPath(ctx, kind);
      // Directories are compared by key, not by spelling; a kind without a path cannot match.
      if (directory.empty() || UnitPathKey(DirectoryOf(to)) != UnitPathKey(directory)) continue;
      RunLog log(ctx);
      std::int16_t& highest = MessageDirectoryHighest(ctx, kind);
      // The maximum keeps the counter from falling: 15 stays 15 when the number found is 12.
      highest = std::max(highest, NumberAboveTaken(RunMessageDirectory(ctx, log), directory, from));
      return;
    }
  });
}

const std::string& MessageDirectoryPath(const RunContext& ctx, MessageDirectoryKind kind) {
  switch (kind) {
    case MessageDirectoryKind::Net:
      return ctx.settings.mailPath;
    case MessageDirectoryKind::Dup:
      return ctx.settings.dupPath;
    case MessageDirectoryKind::Bad:
      break;
  }
  return ctx.settings.badPath;
}

// Returns a reference because the taken-name callback raises the counter in ctx.run through it.
std::int16_t& MessageDirectoryHighest(RunContext& ctx, MessageDirectoryKind kind) {
  switch (kind) {
    case MessageDirectoryKind::Net:
      return ctx.run.netHighMsg;
    case MessageDirectoryKind::Dup:
      return ctx.run.dupHighMsg;
    case MessageDirectoryKind::Bad:
      break;
  }
  return ctx.run.badHighMsg;
}

// The log adapter is a local, which is enough because the handle made from it lasts only for this
// call.
std::int16_t WriteCopyToMessageDirectory(RunContext& ctx, const MessageCopy& copy, MessageDirectoryKind kind,
                                         const std::string& label) {
  RunLog log(ctx);
  return WriteCopyToMessageDirectory(RunMessageDirectory(ctx, log), MessageDirectoryPath(ctx, kind),
                                     MessageDirectoryHighest(ctx, kind), copy, kind == MessageDirectoryKind::Net,
                                     label);
}

std::int16_t WriteToMessageDirectory(RunContext& ctx, const MessageRecord& message, MessageDirectoryKind kind,
                                     const std::string& label) {
  return WriteCopyToMessageDirectory(ctx, CopyOf(message), kind, label);
}
