/*
 * Writes text to a stdio stream and follows the cursor's column and row from the characters
 * written, so a progress line can be redrawn in place; position queries and moves are refused
 * unless the stream is a terminal.
 */
#include "console.h"

#include <unistd.h>

TStdConsole::TStdConsole(std::FILE* out) : out_(out), terminal_(::isatty(fileno(out)) == 1) {}

bool TStdConsole::write(const std::string& text) {
  if (text.empty()) return true;
  // On a short write the column and row stay as they were before this call.
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) return false;
  for (char c : text) {
    if (c == '\n') {
      column_ = 0;
      ++row_;
    } else if (c == '\r') {
      column_ = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column_;  // count characters, not UTF-8 continuation bytes
    }
  }
  return true;
}

bool TStdConsole::flush() { return std::fflush(out_) == 0; }

bool TStdConsole::cursor(int& x, int& y) {
  if (!terminal_) return false;
  x = column_;
  y = row_;
  return true;
}

bool TStdConsole::moveCursor(int x, int y) {
  // Only moves within the current line are possible without asking the terminal.
  if (!terminal_ || y != row_) return false;
  // Carriage return, then the 1-based column escape: x = 0 goes to column 1.
  if (std::fprintf(out_, "\r\x1b[%dG", x + 1) < 0) return false;
  column_ = x;
  return true;
}
