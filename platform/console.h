// Console output for the console programs.
//
// The progress line is redrawn in place. On a terminal the cursor column is
// tracked and moved with escape sequences; anything else (a pipe, a file)
// refuses cursor moves, which the programs take as "no progress drawing".
#pragma once

#include <cstdio>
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
};

// Standard output.
class TStdConsole : public TConsole {
 public:
  explicit TStdConsole(std::FILE* out = stdout);
  bool write(const std::string& text) override;
  bool flush() override;
  bool cursor(int& x, int& y) override;
  bool moveCursor(int x, int y) override;

 private:
  std::FILE* out_;
  bool terminal_;
  int column_ = 0;  // column after the last text written
  int row_ = 0;     // lines written so far
};

// Collects the text, for tests; the cursor can be refused.
class TCaptureConsole : public TConsole {
 public:
  explicit TCaptureConsole(bool allowCursor = false) : allowCursor_(allowCursor) {}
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
