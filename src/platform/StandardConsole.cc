/*
 * Sends text by its length to the buffered stdout; Flush pushes the buffer out.
 */
#include <cstdio>

#include "platform/Console.h"

void StandardConsole::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void StandardConsole::Flush() { std::fflush(stdout); }
