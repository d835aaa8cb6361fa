// Removal of hidden marked-content sections, token by token.
#include "pdf_content_marks.h"

#include <cstring>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelim(char c) { return c != '\0' && std::strchr("()<>[]{}/%", c) != nullptr; }
bool isRegular(char c) { return !isSpace(c) && !isDelim(c); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class TokKind { Name, Operand, Operator };

struct TContentToken {
  TokKind kind = TokKind::Operand;
  size_t start = 0, end = 0;
  RawByteString value;  // a name's decoded text, an operator's keyword
};

// The tokens of one content stream; comments are skipped like whitespace.
class TContentLexer {
 public:
  explicit TContentLexer(const RawByteString& d) : d_(d) {}

  bool next(TContentToken& t) {
    skipSpace();
    if (i_ >= d_.size()) return false;
    t.start = i_;
    t.value.clear();
    const char c = d_[i_];
    if (c == '/') {
      t.kind = TokKind::Name;
      ++i_;
      while (i_ < d_.size() && isRegular(d_[i_])) {
        if (d_[i_] == '#' && i_ + 2 < d_.size() && hexValue(d_[i_ + 1]) >= 0 && hexValue(d_[i_ + 2]) >= 0) {
          t.value += static_cast<char>(hexValue(d_[i_ + 1]) * 16 + hexValue(d_[i_ + 2]));
          i_ += 3;
        } else {
          t.value += d_[i_++];
        }
      }
    } else if (c == '(') {
      t.kind = TokKind::Operand;
      skipString();
    } else if (c == '<') {
      t.kind = TokKind::Operand;
      if (i_ + 1 < d_.size() && d_[i_ + 1] == '<') {
        i_ += 2;
      } else {
        const size_t close = d_.find('>', i_);
        i_ = close == RawByteString::npos ? d_.size() : close + 1;
      }
    } else if (c == '>') {
      t.kind = TokKind::Operand;
      i_ += i_ + 1 < d_.size() && d_[i_ + 1] == '>' ? 2 : 1;
    } else if (isDelim(c)) {
      t.kind = TokKind::Operand;  // [ ] { } and a stray )
      ++i_;
    } else {
      while (i_ < d_.size() && isRegular(d_[i_])) t.value += d_[i_++];
      const char f = t.value[0];
      const bool number = (f >= '0' && f <= '9') || f == '+' || f == '-' || f == '.';
      t.kind = number || t.value == "true" || t.value == "false" || t.value == "null" ? TokKind::Operand
                                                                                      : TokKind::Operator;
    }
    t.end = i_;
    return true;
  }

  // After ID: the image data up to and including its EI.
  void skipInlineImageData() {
    if (i_ < d_.size() && isSpace(d_[i_])) ++i_;
    for (size_t p = i_; p + 1 < d_.size(); ++p) {
      if (d_[p] == 'E' && d_[p + 1] == 'I' && p > 0 && isSpace(d_[p - 1]) &&
          (p + 2 == d_.size() || isSpace(d_[p + 2]) || isDelim(d_[p + 2]))) {
        i_ = p + 2;
        return;
      }
    }
    i_ = d_.size();
  }

  size_t position() const { return i_; }

 private:
  void skipSpace() {
    while (i_ < d_.size()) {
      if (isSpace(d_[i_])) {
        ++i_;
      } else if (d_[i_] == '%') {
        while (i_ < d_.size() && d_[i_] != '\n' && d_[i_] != '\r') ++i_;
      } else {
        break;
      }
    }
  }

  void skipString() {
    size_t depth = 0;
    for (; i_ < d_.size(); ++i_) {
      const char c = d_[i_];
      if (c == '\\') {
        ++i_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        ++i_;
        return;
      }
    }
    i_ = d_.size();
  }

  const RawByteString& d_;
  size_t i_ = 0;
};

bool isOneOf(const RawByteString& op, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (op == n) return true;
  return false;
}

bool isPathConstruction(const RawByteString& op) { return isOneOf(op, {"m", "l", "c", "v", "y", "h", "re"}); }
bool isPathPainting(const RawByteString& op) {
  return isOneOf(op, {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"});
}

// Operators that draw nothing but set what later content draws with: a
// hidden section keeps them, as a viewer still applies them.
bool keepsState(const RawByteString& op) {
  return isOneOf(op, {"q",  "Q",  "cm", "w",  "J",  "j",  "M",  "d",  "ri", "i",  "gs", "CS", "cs",
                      "SC", "SCN", "sc", "scn", "G", "g",  "RG", "rg", "K",  "k",  "Tc", "Tw", "Tz",
                      "TL", "Tf", "Tr", "Ts", "Td", "TD", "Tm", "T*", "BT", "ET", "BX", "EX", "d0", "d1"});
}

RawByteString blanked(const RawByteString& s) {
  RawByteString out(s);
  for (char& c : out)
    if (c != '\n' && c != '\r') c = ' ';
  return out;
}

}  // namespace

RawByteString THiddenContentFilter::filter(const RawByteString& data, bool& changed) {
  changed = false;
  RawByteString out;
  out.reserve(data.size());
  TContentLexer lex(data);
  std::vector<TContentToken> operands;
  size_t emitted = 0;     // data before this is in out or in the pending path
  size_t opsStart = 0;    // where the current operator's operands begin
  bool inlineImage = false;
  TContentToken t;

  auto text = [&](size_t from, size_t to) { return data.substr(from, to - from); };
  auto drop = [&](size_t from, size_t to) {
    out += blanked(text(from, to));
    changed = true;
  };
  auto flushPath = [&](bool keep) {
    if (pendingPath_.empty()) return;
    if (keep) {
      out += pendingPath_;
    } else {
      out += blanked(pendingPath_);
      changed = true;
    }
    pendingPath_.clear();
  };

  while (lex.next(t)) {
    if (t.kind != TokKind::Operator) {
      if (operands.empty()) opsStart = t.start;
      operands.push_back(t);
      continue;
    }
    if (t.value == "BI") {
      // The inline image's dictionary runs to ID; the image is one unit.
      if (operands.empty()) opsStart = t.start;
      inlineImage = true;
      operands.clear();
      operands.push_back(t);
      continue;
    }
    if (inlineImage) {
      if (t.value != "ID") continue;
      lex.skipInlineImageData();
      t.value = "EI";
      t.end = lex.position();
      inlineImage = false;
    }
    const size_t start = operands.empty() ? t.start : opsStart;
    const bool hidden = hiddenOpen_ > 0;
    const RawByteString& op = t.value;
    const bool pathOp = hidden && (isPathConstruction(op) || op == "W" || op == "W*");
    // Whitespace and comments before the operator go where it goes.
    if (pathOp) {
      pendingPath_ += text(emitted, t.end);
      if (op == "W" || op == "W*") clipping_ = true;
      emitted = t.end;
      operands.clear();
      continue;
    }
    // A path waiting to be judged goes before the gap: its last operator
    // and this one stay apart.
    const RawByteString gap = text(emitted, start);
    if (!hidden) {
      flushPath(true);
      clipping_ = false;
      out += gap;
    }

    if (op == "BMC" || op == "BDC") {
      const bool opens = !hidden && op == "BDC" && operands.size() >= 2 && operands[0].kind == TokKind::Name &&
                         operands[0].value == "OC" && operands[1].kind == TokKind::Name &&
                         marks_.count(operands[1].value) > 0;
      sections_.push_back(opens);
      if (opens) ++hiddenOpen_;
      if (hidden) out += gap;
      if (hidden || opens) drop(start, t.end);
      else out += text(start, t.end);
    } else if (op == "EMC") {
      const bool closes = !sections_.empty() && sections_.back();
      if (!sections_.empty()) sections_.pop_back();
      if (hidden) {
        if (closes && hiddenOpen_ == 1) {
          // A path built in the section and painted after it is drawn.
          flushPath(true);
          clipping_ = false;
        }
        out += gap;
        drop(start, t.end);
        if (closes) --hiddenOpen_;
      } else {
        out += text(start, t.end);
      }
    } else if (!hidden) {
      out += text(start, t.end);
    } else if (isPathPainting(op)) {
      const bool onlyPaints = !pendingPath_.empty() && !clipping_;
      flushPath(!onlyPaints);
      out += gap;
      if (onlyPaints) {
        drop(start, t.end);
      } else {
        // The clip still applies; only the painting goes.
        out += "n";
        if (op != "n") {
          out += RawByteString(op.size() - 1, ' ');
          changed = true;
        }
      }
      clipping_ = false;
    } else {
      flushPath(false);
      clipping_ = false;
      out += gap;
      if (keepsState(op)) {
        out += text(start, t.end);
      } else if (op == "'") {
        drop(start, t.end - 1);
        out += "T*";
      } else if (op == "\"" && operands.size() >= 3) {
        // Word and character spacing and the new line stay.
        drop(start, t.end);
        out += " " + text(operands[0].start, operands[0].end) + " Tw " + text(operands[1].start, operands[1].end) +
               " Tc T*";
      } else {
        drop(start, t.end);
      }
    }
    emitted = t.end;
    operands.clear();
  }
  // A path still open stays in this stream, ended by what follows in the
  // next one.
  flushPath(true);
  // Trailing operands without an operator, whitespace, an unfinished image.
  const RawByteString rest = text(emitted, data.size());
  if (hiddenOpen_ > 0 && !rest.empty() && rest.find_first_not_of(" \t\r\n\f") != RawByteString::npos) {
    out += blanked(rest);
    changed = true;
  } else {
    out += rest;
  }
  return out;
}
