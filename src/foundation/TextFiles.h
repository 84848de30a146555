#ifndef VARNO_FOUNDATION_TEXTFILES_H_
#define VARNO_FOUNDATION_TEXTFILES_H_

#include <string>
#include <vector>

#include "platform/FileSystem.h"

// DOS text files: read as lines, appended to line by line.

// Reads a text file as lines (CR LF or LF ends a line, ^Z ends the file; a
// last line without LF counts). `lines` is emptied first; returns the error
// of the open or a read.
IoResult ReadTextLines(FileSystem& files, const std::string& name, std::vector<std::string>& lines);
// Opens a text file for appending, creating it if it is missing, positioned
// at its end or over a ^Z that ends it.
IoResult OpenForAppend(FileSystem& files, const std::string& name, FileHandle& handle);
// Appends one line with CR LF through OpenForAppend.
IoResult AppendTextLine(FileSystem& files, const std::string& name, const std::string& line);

// Opens a text file that stays open to take whole lines (a log), creating it
// if it is missing: each write goes to its end, whoever else appends to it
// meanwhile. A ^Z that ends it is cut first, since it would hide the lines.
IoResult OpenForLines(FileSystem& files, const std::string& name, FileHandle& handle);
// One line with CR LF, in one write, to a file from OpenForLines.
IoResult WriteTextLine(FileSystem& files, FileHandle handle, const std::string& line);

#endif  // VARNO_FOUNDATION_TEXTFILES_H_
