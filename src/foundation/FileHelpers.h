#ifndef VARNO_FOUNDATION_FILEHELPERS_H_
#define VARNO_FOUNDATION_FILEHELPERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// Bits of attribute bytes and words; bit n has the value 2^n.
bool TestByteBit(std::uint16_t value, int bit);  // low byte only
bool TestWordBit(std::uint16_t value, int bit);
std::uint8_t SetByteBit(std::uint8_t value, int bit, bool on);
std::uint16_t SetWordBit(std::uint16_t value, int bit, bool on);

// True if a directory search for `name` (wildcards allowed) finds anything.
bool FileExists(FileSystem& files, const std::string& name);
// Deletes a file; a failure ends the run with its DOS error number.
void DeleteFile(FileSystem& files, const std::string& name);
// Copies from the source's current position to its end; errors are fatal.
void CopyFileContents(FileSystem& files, FileHandle source, FileHandle destination);
// Renames, or copies and deletes when the rename fails (another file system,
// or the destination exists and is then replaced) and the destination's file
// system has room; leaves the source alone, silently, when it has not.
// Errors of the copy end the run; the source is deleted only after the copy
// is closed.
void MoveFile(FileSystem& files, const std::string& source, const std::string& destination);
// The path trimmed of blanks and of one trailing "/".
std::string StripTrailingSlash(const std::string& path);
// A directory setting: trimmed, one trailing "/" removed, one "/" added.
std::string DirectoryValue(const std::string& text);

struct MessageFileCount {
  std::int16_t highest = 0;
  std::int16_t lowest = 0;
  std::int16_t count = 0;
};
// The *.MSG files of a directory (ending in "/") whose name up to the first
// "." is a number above 0. All three are 0 when there is none, also when
// the directory is missing.
MessageFileCount MessageFileRange(FileSystem& files, const std::string& directory);

// Reads a text file as lines (CR LF or LF ends a line, ^Z ends the file; a
// last line without LF counts). `lines` is emptied first; returns the error
// of the open or a read.
IoResult ReadTextLines(FileSystem& files, const std::string& name, std::vector<std::string>& lines);
// Opens a text file for appending, creating it if it is missing, positioned
// at its end or over a ^Z that ends it.
IoResult OpenForAppend(FileSystem& files, const std::string& name, FileHandle& handle);
// Appends one line with CR LF through OpenForAppend.
IoResult AppendTextLine(FileSystem& files, const std::string& name, const std::string& line);

#endif  // VARNO_FOUNDATION_FILEHELPERS_H_
