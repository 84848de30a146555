#ifndef VARNO_ROUTE_MESSAGEDIRECTORIES_H_
#define VARNO_ROUTE_MESSAGEDIRECTORIES_H_

#include <cstdint>
#include <string>

#include "foundation/LogSink.h"
#include "msgfile/MessageDirectory.h"
#include "run/RunContext.h"

// The run's three message directories (netmail, duplicates, bad messages),
// written through msgfile's handle with the run's files, log and guard.

enum class MessageDirectoryKind { Net, Dup, Bad };

// The handle of a run: its file system, settings, clock, `log` and the run's
// disk-space guard; while a group of units is open, new files get their
// numbers after its done mark.
MessageDirectoryHandle RunMessageDirectory(RunContext& ctx, LogSink& log);

// Gives the waiting subdirectories of the configured message directories to
// the run's units as private directories (undo deletes what a group left
// there; emptied, they go). Call before the first group opens.
void WatchMessageDirectories(RunContext& ctx);

// The path setting of a kind ("" when it is not configured) and its highest number.
const std::string& MessageDirectoryPath(const RunContext& ctx, MessageDirectoryKind kind);
std::int16_t& MessageDirectoryHighest(RunContext& ctx, MessageDirectoryKind kind);

// WriteCopyToMessageDirectory into the directory of a kind; only the
// netmail directory's files carry INTL lines on echomail.
std::int16_t WriteCopyToMessageDirectory(RunContext& ctx, const MessageCopy& copy, MessageDirectoryKind kind,
                                         const std::string& label);
std::int16_t WriteToMessageDirectory(RunContext& ctx, const MessageRecord& message, MessageDirectoryKind kind,
                                     const std::string& label);

#endif  // VARNO_ROUTE_MESSAGEDIRECTORIES_H_
