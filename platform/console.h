// Console output for the console programs.
//
// The progress line is redrawn in place. On a terminal the cursor column is
// tracked and moved with escape sequences; anything else (a pipe, a file)
// refuses cursor moves, which the programs take as "no progress drawing".
#pragma once

#include <cstdio>
#include <new>
#include <string>

class TConsole {
 public:
  virtual ~TConsole() = default;
  virtual bool write(const std::string& text) = 0;
  bool writeLine(const std::string& text) { return write(text + "\n"); }
  virtual bool flush() = 0;
  // The cursor position; false when the console cannot tell.
  virtual bool cursor(int& x, int& y) = 0;
  virtual bool moveCursor(int x, int y) = 0;
  // A terminal shows a line that is still being written; a pipe or a file is
  // read line by line.
  virtual bool isTerminal() const = 0;
  // Nothing written yet, or the last text ended its line.
  virtual bool atLineStart() const = 0;

  // A message that a terminal continues on the same line (its outcome follows
  // it there); anywhere else it ends its line, so logs read one message a line.
  bool writePart(const std::string& text) { return isTerminal() ? write(text) : writeLine(text); }
  // Ends a line that was started, so that the next text begins a line.
  bool endLine() { return atLineStart() || write("\n"); }
};

// Runs one drawing of a progress display; false when its memory ran out. The
// caller turns its display off then: a job's result never depends on what its
// progress display could draw.
template <class Draw>
bool drawnWithinMemory(Draw&& draw) {
  try {
    draw();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Standard output.
class TStdConsole : public TConsole {
 public:
  explicit TStdConsole(std::FILE* out = stdout);
  bool write(const std::string& text) override;
  bool flush() override;
  bool cursor(int& x, int& y) override;
  bool moveCursor(int x, int y) override;
  bool isTerminal() const override { return terminal_; }
  bool atLineStart() const override { return column_ == 0; }

 private:
  std::FILE* out_;
  bool terminal_;
  int column_ = 0;  // column after the last text written
  int row_ = 0;     // lines written so far
};

// Collects the text, for tests; the cursor can be refused, and a console that
// refuses it is no terminal.
class TCaptureConsole : public TConsole {
 public:
  explicit TCaptureConsole(bool allowCursor = false) : allowCursor_(allowCursor) {}
  bool isTerminal() const override { return allowCursor_; }
  bool atLineStart() const override { return text_.empty() || text_.back() == '\n'; }
  bool write(const std::string& text) override {
    text_ += text;
    return true;
  }
  bool flush() override { return true; }
  bool cursor(int& x, int& y) override {
    x = y = 0;
    return allowCursor_;
  }
  bool moveCursor(int, int) override {
    if (allowCursor_) text_ += "\r";
    return allowCursor_;
  }
  const std::string& text() const { return text_; }

 private:
  bool allowCursor_;
  std::string text_;
};
