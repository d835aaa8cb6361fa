// Removal of hidden marked-content sections, token by token.
#include "pdf_content_marks.h"

#include <cstring>

#include "Tokeniser.h"
#include "pdf_exception.h"
#include "pdf_numbers.h"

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

// Appends s so that its first token never runs into the last one of out: a
// kept operator whose neighbours were removed stays a token of its own.
void put(RawByteString& out, const RawByteString& s) {
  if (!out.empty() && !s.empty() && isRegular(out.back()) && isRegular(s[0])) out += ' ';
  out += s;
}

bool isTextShowing(const RawByteString& op) { return isOneOf(op, {"Tj", "TJ", "'", "\""}); }

// Nesting of q beyond any real content is not followed further.
constexpr size_t kMaxSavedStates = 4096;
// Font names remembered; past this, a name is looked up again when needed
// (the lookup keeps the advances, so that costs no reading).
constexpr size_t kMaxCachedFonts = 4096;

}  // namespace

double THiddenContentFilter::number(size_t i, double def) const {
  if (i >= operands_.size() || operands_[i].name) return def;
  return parsePDFReal(operandText(i), def);
}

RawByteString THiddenContentFilter::operandText(size_t i) const {
  return span_.substr(operands_[i].start, operands_[i].end - operands_[i].start);
}

void THiddenContentFilter::trackTextState(const RawByteString& op) {
  const size_t n = operands_.size();
  TTextSpacing& s = text_.spacing;
  if (op == "q") {
    if (savedText_.size() < kMaxSavedStates) savedText_.push_back(text_);
  } else if (op == "Q") {
    if (!savedText_.empty()) {
      text_ = savedText_.back();
      savedText_.pop_back();
    }
  } else if (op == "Tf" && n >= 2) {
    if (operands_[n - 2].name) text_.font = operands_[n - 2].value;
    s.fontSize = number(n - 1, s.fontSize);
  } else if (op == "Tc" && n >= 1) {
    s.charSpacing = number(n - 1, s.charSpacing);
  } else if (op == "Tw" && n >= 1) {
    s.wordSpacing = number(n - 1, s.wordSpacing);
  } else if (op == "Tz" && n >= 1) {
    s.horizontalScale = number(n - 1, s.horizontalScale * 100) / 100;
  } else if (op == "\"" && n >= 3) {
    s.wordSpacing = number(n - 3, s.wordSpacing);
    s.charSpacing = number(n - 2, s.charSpacing);
  }
}

const TGlyphAdvances* THiddenContentFilter::currentFont() {
  if (!fonts_ || text_.font.empty()) return nullptr;
  auto it = fontCache_.find(text_.font);
  if (it == fontCache_.end()) {
    std::shared_ptr<const TGlyphAdvances> read;
    try {
      read = fonts_(text_.font);
    } catch (const EPDFError&) {
      // A damaged font gives no advance; a failure of the machine ends the job.
    }
    if (fontCache_.size() >= kMaxCachedFonts) fontCache_.clear();
    it = fontCache_.emplace(text_.font, std::move(read)).first;
  }
  return it->second.get();
}

std::optional<RawByteString> THiddenContentFilter::hiddenTextAdvance(const RawByteString& op) {
  const TGlyphAdvances* font = currentFont();
  if (!font) return std::nullopt;
  const size_t n = operands_.size();
  RawByteString lead;
  TTextSpacing s = text_.spacing;
  if (op == "'") {
    lead = "T*";
  } else if (op == "\"") {
    if (n < 3) return std::nullopt;
    s.wordSpacing = number(n - 3, s.wordSpacing);
    s.charSpacing = number(n - 2, s.charSpacing);
    lead = operandText(n - 3) + " Tw " + operandText(n - 2) + " Tc T*";
  }
  auto stringAdvance = [&](size_t i) -> std::optional<double> {
    const RawByteString t = operandText(i);
    if (t.empty() || (t[0] != '(' && t[0] != '<')) return std::nullopt;
    try {
      TPDFTokeniser tk(t);
      if (!tk.nextToken() || tk.getTokenType() != TOKEN_STRING) return std::nullopt;
      return font->advance(tk.getStringValue(), s);
    } catch (const EPDFError&) {
      return std::nullopt;
    }
  };
  double displacement = 0;
  if (op == "TJ") {
    // The array: its strings' advances and its adjustments.
    size_t open = n;
    while (open > 0 && operandText(open - 1) != "[") --open;
    if (open == 0 || operandText(n - 1) != "]") return std::nullopt;
    const double unit = font->vertical() ? s.fontSize : s.fontSize * s.horizontalScale;
    for (size_t i = open; i + 1 < n; ++i) {
      bool ok = false;
      const double adj = operands_[i].name ? 0 : parsePDFReal(operandText(i), 0, &ok);
      if (ok) {
        displacement -= adj / 1000 * unit;
      } else if (const std::optional<double> a = stringAdvance(i)) {
        displacement += *a;
      } else {
        return std::nullopt;
      }
    }
  } else {
    if (n < 1) return std::nullopt;
    const std::optional<double> a = stringAdvance(n - 1);
    if (!a) return std::nullopt;
    displacement = *a;
  }
  const std::optional<double> k = font->asAdjustment(displacement, s);
  if (!k) return std::nullopt;
  RawByteString out = lead;
  if (*k != 0) {
    if (!out.empty()) out += ' ';
    out += '[';
    appendReal(out, *k);
    out += "] TJ";
  }
  return out;
}

RawByteString THiddenContentFilter::filter(const RawByteString& data, bool& changed, bool last) {
  // Text held back from the stream before is written in this one.
  changed = !span_.empty();
  RawByteString out;
  out.reserve(data.size());
  TContentLexer lex(data);
  size_t pos = 0;  // data before this is in span_, out or the pending path
  TContentToken t;

  auto take = [&](size_t to) {
    span_.append(data, pos, to - pos);
    pos = to;
  };
  auto drop = [&](const RawByteString& s) {
    out += blanked(s);
    if (!s.empty()) changed = true;
  };
  auto flushPath = [&](bool keep) {
    if (pendingPath_.empty()) return;
    if (keep) {
      put(out, pendingPath_);
    } else {
      out += blanked(pendingPath_);
    }
    // Kept or not, the path was taken out where it was built: this stream
    // is written anew, perhaps one after the path's own.
    changed = true;
    pendingPath_.clear();
  };

  while (lex.next(t)) {
    const bool isOperator = t.kind == TokKind::Operator;
    if (inlineImage_ && !(isOperator && t.value == "ID")) {
      take(t.end);
      continue;
    }
    if (!isOperator || t.value == "BI") {
      if (operands_.empty() && !inlineImage_) bodyAt_ = span_.size() + (t.start - pos);
      const size_t at = span_.size() + (t.start - pos);
      take(t.end);
      if (isOperator) {
        // The inline image's dictionary runs to ID; the image is one unit.
        inlineImage_ = true;
        operands_.clear();
      } else {
        operands_.push_back({t.kind == TokKind::Name, at, span_.size(), t.value});
      }
      continue;
    }
    RawByteString op = t.value;
    if (operands_.empty() && !inlineImage_) bodyAt_ = span_.size() + (t.start - pos);
    take(t.end);
    if (inlineImage_) {
      lex.skipInlineImageData();
      take(lex.position());
      op = "EI";
      inlineImage_ = false;
    }
    const RawByteString gap = span_.substr(0, bodyAt_);
    const RawByteString body = span_.substr(bodyAt_);
    const bool hidden = hiddenOpen_ > 0;
    const bool pathOp = hidden && (isPathConstruction(op) || op == "W" || op == "W*");
    if (pathOp) {
      // Written where its painting operator is, perhaps in a later stream.
      put(pendingPath_, span_);
      changed = true;
      if (op == "W" || op == "W*") clipping_ = true;
    } else {
      // A path waiting to be judged goes before the gap: its last operator
      // and this one stay apart.
      if (!hidden) {
        flushPath(true);
        clipping_ = false;
        out += gap;
      }
      if (op == "BMC" || op == "BDC") {
        // The top two operands are the tag and its properties.
        const size_t n = operands_.size();
        const bool opens = !hidden && op == "BDC" && n >= 2 && operands_[n - 2].name &&
                           operands_[n - 2].value == "OC" && operands_[n - 1].name &&
                           marks_.count(operands_[n - 1].value) > 0;
        sections_.push_back(opens);
        if (opens) ++hiddenOpen_;
        if (hidden) out += gap;
        if (hidden || opens) drop(body);
        else put(out, body);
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
          drop(body);
          if (closes) --hiddenOpen_;
        } else {
          put(out, body);
        }
      } else if (!hidden) {
        put(out, body);
      } else if (isPathPainting(op)) {
        const bool onlyPaints = !pendingPath_.empty() && !clipping_;
        flushPath(!onlyPaints);
        out += gap;
        if (onlyPaints) {
          drop(body);
        } else {
          // The clip still applies; only the painting goes (and any stray
          // operand before it).
          drop(body.substr(0, body.size() - op.size()));
          put(out, "n");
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
          put(out, body);
        } else if (isTextShowing(op)) {
          // The text goes; the position it moves the next text to stays.
          const std::optional<RawByteString> advance = hiddenTextAdvance(op);
          if (op == "'" && !advance) {
            drop(body.substr(0, body.size() - 1));
            put(out, "T*");
          } else if (op == "\"" && !advance && operands_.size() >= 3) {
            // Word and character spacing and the new line stay.
            drop(body);
            out += " " + operandText(operands_.size() - 3) + " Tw " + operandText(operands_.size() - 2) + " Tc T*";
          } else {
            drop(body);
            if (advance && !advance->empty()) out += " " + *advance;
          }
        } else {
          drop(body);
        }
      }
    }
    trackTextState(op);
    span_.clear();
    bodyAt_ = 0;
    operands_.clear();
  }
  take(data.size());

  if (!last) {
    if (operands_.empty() && !inlineImage_) {
      // Only blanks and comments: they stay where they are.
      out += span_;
      span_.clear();
      bodyAt_ = 0;
    } else {
      // Operands wait for their operator in the next stream; the stream's
      // end divides tokens, and so does the line end put in its place.
      changed = true;
      if (span_.back() != '\n' && span_.back() != '\r') span_ += '\n';
    }
    // Some viewers join a page's streams unseparated: a stream written anew
    // ends apart from the next one.
    if (changed && !out.empty() && isRegular(out.back())) out += '\n';
    return out;
  }
  // A path still open ends with the content.
  flushPath(true);
  // Trailing operands without an operator, whitespace, an unfinished image.
  if (hiddenOpen_ > 0 && span_.find_first_not_of(" \t\r\n\f") != RawByteString::npos) {
    drop(span_);
  } else {
    put(out, span_);
  }
  span_.clear();
  bodyAt_ = 0;
  operands_.clear();
  inlineImage_ = false;
  return out;
}
