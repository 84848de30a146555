#ifndef VARNO_MSGFILE_MESSAGEDIRECTORY_H_
#define VARNO_MSGFILE_MESSAGEDIRECTORY_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "foundation/FileIo.h"
#include "foundation/LogSink.h"
#include "message/MessageBody.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "run/RunSettings.h"

// Message directories hold one message per file, named by a number from 1 to
// 32767 and ".MSG". The run keeps the highest number of each directory
// (RunState's netHighMsg, dupHighMsg, badHighMsg) and numbers new files above it.
//
// A new file is written whole under a private name in the directory's
// waiting subdirectory and only then renamed to its number, so that a mailer
// or editor never reads a torn message. Inside a group of units the rename
// waits for the group's done mark: undo then deletes only private names,
// never a numbered file.

inline constexpr std::int16_t kHighestMessageNumber = 32767;

// What writing message files takes: the file system that every step goes
// through, the settings and clock a message file is encoded with, the log,
// and the disk-space guard, asked before a new file of `bytes` goes into
// `directory`: it returns once the disk keeps room, or ends the run.
struct MessageDirectoryHandle {
  FileSystem& files;
  const RunSettings& settings;
  Clock& clock;
  LogSink& log;
  std::function<void(const std::string& directory, std::int64_t bytes)> checkRoom;
  // Set while a group of units is open: takes the rename of a new file from
  // its private name to its number, to be made after the group's done mark.
  // Unset: the file is numbered at once.
  std::function<void(const std::string& from, const std::string& to)> numberAfterMark;
};

// The waiting subdirectory of a message directory (with its slash). Names
// in it: the number and ".NEW" for a file whose rename waits for a done
// mark, ".TMP" for one numbered at once.
std::string WaitingDirectoryOf(const std::string& directory);

// directory + number + ".MSG".
std::string MessageFilePath(const std::string& directory, std::int16_t number);

// Stores `bytes` as a new message file above `highest` and returns its
// number; `highest` becomes that number (counting files still waiting for
// their rename). The directory itself is not looked at: a number another
// program took since `highest` was counted shows when the rename to it
// fails, and the file then moves on to the number above the directory's
// highest, never to a lower one; the rename never replaces a file. The
// bytes go out in one write; a failed write removes the new file before the
// run ends with the error. Past 32767 the run ends at level 3 and leaves
// no new file.
std::int16_t WriteNewMessageFile(const MessageDirectoryHandle& handle, const std::string& directory,
                                 std::int16_t& highest, std::span<const std::uint8_t> bytes);

// Numbers the waiting file `name` of a finished group whose number another
// program took since it was written: above everything the directory holds
// now, so that the files after it keep their order.
// Returns the number it got, 0 when none is left (it then stays waiting for
// the next run's settling); a waiting file is never deleted here.
std::int16_t NumberAboveTaken(const MessageDirectoryHandle& handle, const std::string& directory,
                              const std::string& name);

// Settles what an earlier run left in the waiting subdirectory (call once
// no group of units is open, after recovery): a ".NEW" file of a finished
// group whose number another program took meanwhile gets the next free
// number, a ".TMP" file (a run stopped before numbering it, possibly torn)
// is deleted. Then counts the directory's message files.
MessageFileCount SettleMessageDirectory(const MessageDirectoryHandle& handle, const std::string& directory);

// Replaces the content of an existing message file: the bytes are written
// to a temporary file in the same directory, which is then put over the old
// file in one replacing rename, so that the file always holds either the old
// or the new message.
void RewriteMessageFile(FileSystem& files, const std::string& path, std::span<const std::uint8_t> bytes);

// Stores a copy as the next file of `directory` above `highest`, with an
// INTL line for echomail in another zone when `intl` (the netmail
// directory), and logs " - Tossed [" label "] " n ".MSG" (level 6, line not
// ended) unless the label is empty. A directory that is not configured ("")
// keeps nothing: logs " - Killed" and returns 0. Returns the number written.
std::int16_t WriteCopyToMessageDirectory(const MessageDirectoryHandle& handle, const std::string& directory,
                                         std::int16_t& highest, const MessageCopy& copy, bool intl,
                                         const std::string& label);

#endif  // VARNO_MSGFILE_MESSAGEDIRECTORY_H_
