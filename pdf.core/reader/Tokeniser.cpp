/*
 * Lexes PDF syntax from a TPDFByteSource one token at a time, leaving the token's kind in FType
 * and its text in FStringValue, which TTokenText fills in buffered runs. nextValidToken builds on
 * nextToken: it drops comments and reads up to two tokens ahead to fold "n g R" into one reference
 * token, seeking back when the pattern fails. Static conversions turn token text into integers or
 * doubles, each with its own strictness. The file probes move the source position themselves and
 * leave it where they stopped.
 */
#include "Tokeniser.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "interrupts.h"
#include "pdf_exception.h"

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isOctal(int c) { return c >= '0' && c <= '7'; }

// After a CR: an LF belongs to the same line end, anything else is given back.
void consumeLF(TPDFByteSource& s) {
  int d = s.readByte();
  // At the end of data nothing was read, so nothing is given back.
  if (d >= 0 && d != kLF) s.backOne();
}

// Gathers a token's bytes and appends them to its text in runs: a call into
// the string per byte costs more than lexing the byte. Each way out of a
// token flushes; after an error the text holds what could be kept.
class TTokenText {
 public:
  explicit TTokenText(RawByteString& out) : out_(out) {}
  // The destructor flushes on every way out, including a throwError in the middle of a token. An
  // exception from the append is swallowed, because a destructor that throws during unwinding
  // would terminate the program.
  ~TTokenText() {
    try {
      flush();
    } catch (...) {
    }
  }
  TTokenText(const TTokenText&) = delete;
  TTokenText& operator=(const TTokenText&) = delete;
  void put(char c) {
    if (n_ == sizeof buf_) {
      // Checks for a stop once every 4096 full runs, that is once per 1 MiB (4096 × 256 bytes) of
      // token text.
      flush();
      // A token of decoded data in memory can be a gigabyte long.
      if ((++fullRuns_ & 0xFFF) == 0) stopIfInterrupted();
    }
    buf_[n_++] = c;
  }
  void flush() {
    if (n_ == 0) return;
    out_.append(buf_, n_);
    n_ = 0;
  }

 private:
  RawByteString& out_;
  char buf_[256];
  size_t n_ = 0;
  uint32_t fullRuns_ = 0;
};

}  // namespace

TPDFTokeniser::TPDFTokeniser(TPDFByteSource* FStream) : FObjStream(FStream) {}

TPDFTokeniser::TPDFTokeniser(const RawByteString& inData)
    : ownedStream_(TPDFByteSource::CreateFromMemory(inData)), FStringParsingMode(true) {
  // FObjStream points into ownedStream_, so the private copy lives exactly as long as the
  // tokenizer.
  FObjStream = ownedStream_.get();
}

TPDFTokeniser::~TPDFTokeniser() = default;

// ---------------------------------------------------------------------------
// Token reader.

bool TPDFTokeniser::nextToken() {
  TPDFByteSource& s = *FObjStream;
  // Cleared first so that punctuation tokens and the end of data leave an empty text; TTokenText
  // only appends.
  FStringValue.clear();
  TTokenText text(FStringValue);
  int c;
  do {
    c = s.readByte();
  } while (c >= 0 && isWhitespace(c, true));
  // Only here, before the first byte of a token, does the end of data give false; data that ends
  // inside a name, number or keyword still returns true.
  if (c < 0) {
    FType = TOKEN_EOF;
    return false;
  }

  switch (c) {
    case '%':
      // The comment text is never needed; only its end matters.
      do {
        c = s.readByte();
      } while (c >= 0 && c != kCR && c != kLF);
      FType = TOKEN_COMMENT;
      return true;

    case '(': {
      FType = TOKEN_STRING;
      FHexString = false;
      // depth counts the unmatched '(' inside the string. The ')' that takes it below zero ends
      // the token and is not stored. Example: for (a(b)c), depth goes 1 then 0, and the last ')'
      // makes -1, giving the text a(b)c.
      int depth = 0;
      for (;;) {
        c = s.readByte();
        // The bytes read so far still reach FStringValue, because the TTokenText destructor
        // flushes them.
        if (c < 0) throwError("Error reading string", "NextToken");
        if (c == '(') {
          ++depth;
          text.put('(');
        } else if (c == ')') {
          if (--depth < 0) break;
          text.put(')');
        } else if (c == '\\') {
          c = s.readByte();
          if (c < 0) throwError("Error reading string", "NextToken");
          switch (c) {
            case 'n': text.put('\n'); break;
            case 'r': text.put('\r'); break;
            case 't': text.put('\t'); break;
            case 'b': text.put('\b'); break;
            case 'f': text.put('\f'); break;
            case kCR:  // line continuation: CR LF or a lone CR
              consumeLF(s);
              break;
            case kLF:
              break;
            default:
              // Reads up to three octal digits and gives back the first non-octal byte. Example:
              // \101 gives 65, and \7x gives 7 and leaves x. \777 (511) keeps only its low 8 bits.
              if (isOctal(c)) {
                int v = c - '0';
                for (int i = 0; i < 2; ++i) {
                  int d = s.readByte();
                  if (d < 0) break;
                  if (!isOctal(d)) {
                    s.backOne();
                    break;
                  }
                  v = v * 8 + (d - '0');
                }
                text.put(static_cast<char>(v & 0xFF));
              } else {
                // Other escapes, such as \\, \( and \), store just the escaped byte. An escaped
                // parenthesis does not change depth.
                text.put(static_cast<char>(c));
              }
          }
        } else if (c == kCR) {
          // An unescaped line end inside a string is one LF, whatever its form.
          consumeLF(s);
          text.put('\n');
        } else {
          text.put(static_cast<char>(c));
        }
      }
      text.flush();
      return true;
    }

    case '<': {
      c = s.readByte();
      if (c == '<') {
        FType = TOKEN_DICT_START;
        return true;
      }
      // The byte after a single '<' is given back so that the hex loop sees it.
      if (c >= 0) s.backOne();
      FType = TOKEN_STRING;
      FHexString = true;
      for (;;) {
        do {
          c = s.readByte();
        } while (c >= 0 && isWhitespace(c, true));
        if (c == '>') break;
        // The end of data, or a non-hex byte, throws; white space between digits is skipped.
        int hi = c < 0 ? -1 : getHex(c);
        if (hi < 0) throwError("Error reading AnsiString", "nextToken");
        do {
          c = s.readByte();
        } while (c >= 0 && isWhitespace(c, true));
        // With an odd count of digits, the last one is the high nibble, padded with 0. Example:
        // <ABC> gives the bytes 0xAB and 0xC0.
        if (c == '>') {
          text.put(static_cast<char>(hi << 4));
          break;
        }
        int lo = c < 0 ? -1 : getHex(c);
        if (lo < 0) throwError("Error reading AnsiString", "nextToken");
        text.put(static_cast<char>((hi << 4) | lo));
      }
      text.flush();
      return true;
    }

    case '>':
      // A lone '>' reaches here only outside a hex string. The byte after it is consumed even when
      // it throws.
      if (s.readByte() != '>') throwError("> not expected", "nextToken");
      FType = TOKEN_DICT_END;
      return true;

    case '[':
      FType = TOKEN_ARRAY_START;
      return true;
    case ']':
      FType = TOKEN_ARRAY_END;
      return true;

    case '/':
      // The '/' is not stored, and '#' sequences stay as written.
      FType = TOKEN_NAME;
      for (;;) {
        c = s.readByte();
        if (c < 0) break;
        if (isDelimiterWhitespace(c)) {
          s.backOne();
          break;
        }
        text.put(static_cast<char>(c));
      }
      text.flush();
      return true;

    default:
      break;
  }

  // The first byte of a number or keyword is stored before its kind is chosen.
  text.put(static_cast<char>(c));
  // After the first byte, only digits and dots continue the number. So "12-3" lexes as 12, then
  // -3, and "1.2.3" is one number token.
  if (c == '+' || c == '-' || c == '.' || isDigit(c)) {
    FType = TOKEN_NUMBER;
    for (;;) {
      c = s.readByte();
      if (c < 0) break;
      if (!isDigit(c) && c != '.') {
        s.backOne();
        break;
      }
      text.put(static_cast<char>(c));
    }
    text.flush();
    return true;
  }

  FType = TOKEN_KEYWORD;
  for (;;) {
    c = s.readByte();
    if (c < 0) break;
    if (isDelimiterWhitespace(c)) {
      s.backOne();
      break;
    }
    text.put(static_cast<char>(c));
  }
  // Flushed before comparing, since until then FStringValue lacks the buffered bytes.
  text.flush();
  if (FStringValue == "true" || FStringValue == "false") FType = TOKEN_BOOLEAN;
  return true;
}

int TPDFTokeniser::peekPastBlanks() {
  TPDFByteSource& s = *FObjStream;
  const int64_t at = s.position();
  int c;
  do {
    c = s.readByte();
  } while (c >= 0 && isWhitespace(c, true));
  // A seek rather than backOne, because any number of blanks may have been read.
  s.seek(at);
  return c;
}

bool TPDFTokeniser::nextValidToken() {
  auto nextNoComment = [this] {
    bool more;
    do {
      more = nextToken();
    } while (more && FType == TOKEN_COMMENT);
    return more;
  };
  if (!nextNoComment()) return false;
  // Only a number can start a reference.
  if (FType != TOKEN_NUMBER) return true;

  // A token that cannot continue "n g R" is not read ahead: the next call
  // would lex it again. Those whose lexing may fail are, so that the failure
  // is still reported here.
  auto mayFollow = [](int c, bool number) {
    if (number && (c == '+' || c == '-' || c == '.' || isDigit(c))) return true;
    if (!number && c == 'R') return true;
    return c == '%' || c == '(' || c == '<' || c == '>';
  };
  // Example: for "5 0 obj", the peek after 5 sees '0', so 0 is lexed. The next peek sees 'o', not
  // 'R', so 5 is given back without lexing "obj".
  if (!mayFollow(peekPastBlanks(), true)) return true;

  const int64_t afterFirst = getFilePointer();
  RawByteString first = FStringValue;
  // Restores the state just after the first number; the tokens after it are lexed again by the
  // next call.
  auto giveFirst = [&] {
    Seek(afterFirst);
    FType = TOKEN_NUMBER;
    FStringValue = first;
    return true;
  };
  if (!nextNoComment() || FType != TOKEN_NUMBER) return giveFirst();
  RawByteString second = FStringValue;
  if (!mayFollow(peekPastBlanks(), false)) return giveFirst();
  if (!nextNoComment() || FType != TOKEN_KEYWORD || FStringValue != "R") return giveFirst();

  // Numbers beyond 32 bits cannot name an object: they take the defaults.
  int64_t ref = pcharToIntDef(first, -1);
  int64_t gen = pcharToIntDef(second, 0);
  // pcharToIntDef rejects signs and dots, so "7 -1 R" gives generation 0 and "1.5 0 R" gives
  // reference -1. "2147483648 0 R" is above INT32_MAX and also gives -1.
  FReference = ref > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(ref);
  FGeneration = gen > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(gen);
  FType = TOKEN_REFERENCE;
  return true;
}

// ---------------------------------------------------------------------------
// Conversions.

int64_t TPDFTokeniser::strToInt64Def(const RawByteString& s, int64_t def) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // An empty text, or a sign alone, gives def.
  if (i >= s.size()) return def;
  uint64_t v = 0;
  // The negative limit is one larger so that INT64_MIN fits. For "-9223372036854775808", v reaches
  // 2^63 and 0 - v converts to INT64_MIN.
  const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                             : uint64_t(std::numeric_limits<int64_t>::max());
  bool hex = false;
  if (s[i] == '$') {
    hex = true;
    ++i;
  } else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A prefix with no digits after it, such as "0x" or "$", gives def; "0" alone is decimal 0.
  if (i >= s.size()) return def;
  for (; i < s.size(); ++i) {
    int d = hex ? getHex(static_cast<uint8_t>(s[i])) : (isDigit(s[i]) ? s[i] - '0' : -1);
    if (d < 0) return def;
    const uint64_t base = hex ? 16 : 10;
    // With floor division, v*base + d stays at or below limit exactly when v <= (limit - d) /
    // base.
    if (v > (limit - d) / base) return def;  // overflow
    v = v * base + d;
  }
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int64_t TPDFTokeniser::pcharToIntDef(const RawByteString& s, int32_t def) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == 0) break;  // the text ends at a zero byte
    if (!isDigit(s[i])) return def;
    // Rejects before v*10 + 9 could pass INT64_MAX. Some values just below the maximum therefore
    // also give def.
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return def;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

int32_t TPDFTokeniser::ansiStrToIntDef(const RawByteString& s, int32_t def) {
  if (s.empty()) return def;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-') {
    neg = true;
    i = 1;
  }
  uint32_t v = 0;  // unsigned: the wrap-around is defined
  // '$' is followed by hex digits, and any other byte there gives def. Example: "-$10" gives -16.
  if (i < s.size() && s[i] == '$') {
    for (++i; i < s.size(); ++i) {
      int d = getHex(static_cast<uint8_t>(s[i]));
      if (d < 0) return def;
      v = v * 16 + static_cast<uint32_t>(d);
    }
  } else {
    // Each byte adds its value minus '0' with no check, modulo 2^32. "123" gives 123.
    for (; i < s.size(); ++i) v = v * 10 + static_cast<uint32_t>(static_cast<uint8_t>(s[i]) - 48);
  }
  if (neg) v = 0 - v;
  return static_cast<int32_t>(v);
}

int32_t TPDFTokeniser::intValue() const { return ansiStrToIntDef(FStringValue, 0); }

int64_t TPDFTokeniser::int64Value() const { return strToInt64Def(FStringValue, 0); }

double TPDFTokeniser::doubleValue() const {
  const char* b = FStringValue.data();
  const char* e = b + FStringValue.size();
  // from_chars takes no leading '+', so it is skipped here.
  if (b < e && *b == '+') ++b;
  if (b == e) return 0;
  double v = 0;
  // The fixed format takes no exponent, so "1e5" stops at 'e', and the end-pointer test then gives
  // 0.
  auto r = std::from_chars(b, e, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != e) return 0;
  return v;
}

int TPDFTokeniser::getHex(int v) {
  if (v >= '0' && v <= '9') return v - '0';
  if (v >= 'A' && v <= 'F') return v - 'A' + 10;
  if (v >= 'a' && v <= 'f') return v - 'a' + 10;
  return -1;
}

RawByteString TPDFTokeniser::readString(int32_t size) {
  if (size <= 0) return {};
  // Zero-filled and sized up front, so a short read at the end leaves zero bytes at the tail and
  // the size stays the same.
  RawByteString out(static_cast<size_t>(size), '\0');
  FObjStream->read(out.data(), out.size());
  return out;
}

int32_t TPDFTokeniser::lastIndexOf(const RawByteString& sub, const RawByteString& str) {
  if (sub.empty() || sub.size() > str.size()) return -1;
  size_t p = str.rfind(sub);
  return p == RawByteString::npos ? -1 : static_cast<int32_t>(p);
}

// ---------------------------------------------------------------------------
// File probes.

RawByteString TPDFTokeniser::checkHeader(const char* marker, const char* failure) {
  // The marker may appear anywhere in the first 1024 bytes, so bytes before the header are
  // accepted.
  Seek(0);
  FStringValue = readString(1024);
  size_t p = FStringValue.find(marker);
  if (p == RawByteString::npos) throw EPDFError(failure);
  // A version is a digit, a dot and a digit: "%PDF-1." followed by a line end
  // names none.
  RawByteString version = FStringValue.substr(p + 5, 3);
  // p + 5 skips the five-byte marker. substr can give fewer than three bytes near the window's
  // end, and the size test runs before digit indexes. "%PDF-1.7" gives "1.7".
  auto digit = [&](size_t i) { return version[i] >= '0' && version[i] <= '9'; };
  if (version.size() < 3 || !digit(0) || version[1] != '.' || !digit(2)) version = "1.5";
  return version;
}

RawByteString TPDFTokeniser::checkPDFHeader() { return checkHeader("%PDF-", "invalid PDF document!"); }

RawByteString TPDFTokeniser::checkFDFHeader() { return checkHeader("%FDF-", "invalid FDF document!"); }

int64_t TPDFTokeniser::findInStream(const RawByteString& pattern) {
  // Block-wise search, blocks overlapping by |pattern| - 1.
  constexpr size_t kBlock = 8192;
  // The pattern is cut at its first zero byte and to at most 255 bytes. With no zero byte, find
  // gives npos, which min turns into 255.
  RawByteString pat = pattern.substr(0, std::min<size_t>(pattern.find('\0'), 255));
  if (pat.empty()) return 0;
  char block[kBlock];
  for (;;) {
    int64_t p = getFilePointer();
    size_t got = FObjStream->read(block, kBlock);
    if (got >= pat.size()) {
      const void* hit = memmem(block, got, pat.data(), pat.size());
      if (hit) return p + (static_cast<const char*>(hit) - block);
    }
    // A short block means the data has ended; 0 stands for absent.
    if (got < kBlock) return 0;
    // Steps back pat.size() - 1 bytes so that a match across two blocks lies whole in the next
    // one. With "startxref", the next block starts 8 bytes before the end of this one.
    Seek(getFilePointer() - static_cast<int64_t>(pat.size() - 1));
  }
}

int64_t TPDFTokeniser::getStartXref() {
  const int64_t size = getLength();
  // The last 1024 bytes, or the whole file when it is shorter. A 500-byte file gives start 0.
  const int64_t start = size - std::min<int64_t>(size, 1024);
  Seek(start);
  RawByteString window = readString(1024);
  int32_t idx = lastIndexOf("startxref", window);
  if (idx >= 0) return start + idx;

  // Junk after the end, or a file cut short: the last one in the file (the
  // first of a linearized file names only its first-page section).
  Seek(0);
  int64_t last = 0;
  for (int64_t r; (r = findInStream("startxref")) > 0;) {
    last = r;
    // Continues past this hit's nine bytes, so the loop ends holding the last occurrence.
    Seek(r + 9);
  }
  if (last <= 0) throwError("PDF startxref not found", "getStartXref");
  return last;
}

XrefLine TPDFTokeniser::readXrefLine() {
  char b[20];
  // Zeroed so that a short read at the end leaves zeros. A classic entry is a 10-digit offset, a
  // space, a 5-digit generation, a space, a keyword and a two-byte line end.
  std::memset(b, 0, sizeof b);
  FObjStream->read(b, sizeof b);
  XrefLine line;
  line.offset = strToInt64Def(RawByteString(b, 10), -1);
  line.gen = static_cast<int32_t>(std::min<int64_t>(pcharToIntDef(RawByteString(b + 11, 5), 0),
                                                    std::numeric_limits<int32_t>::max()));
  line.keyword = b[17];
  // A lone LF at b[18] makes the entry 19 bytes long, so b[19] belongs to the next entry and is
  // given back.
  if (b[18] == kLF) FObjStream->backOne();
  return line;
}

bool TPDFTokeniser::readLineSegment(char* input, int32_t len, bool isNullWhiteSpace) {
  TPDFByteSource& s = *FObjStream;
  int c = -1;
  // Leading white space, and NUL when isNullWhiteSpace is set, is skipped only when there is room
  // to store anything.
  if (len > 0) {
    do {
      c = s.readByte();
    } while (c >= 0 && isWhitespace(c, isNullWhiteSpace));
    if (c >= 0) s.backOne();
  }
  int32_t stored = 0;
  bool lineEnded = false;
  bool dataEnded = false;
  while (stored < len) {
    c = s.readByte();
    if (c < 0) {
      dataEnded = true;
      lineEnded = true;
      break;
    }
    if (c == kCR || c == kLF) {
      if (c == kCR) consumeLF(s);
      lineEnded = true;
      break;
    }
    input[stored++] = static_cast<char>(c);
  }
  if (!lineEnded) {  // buffer full: drop the rest of the line
    for (;;) {
      c = s.readByte();
      if (c < 0) {
        dataEnded = true;
        break;
      }
      if (c == kCR || c == kLF) {
        if (c == kCR) consumeLF(s);
        break;
      }
    }
  }
  // False only when the data ended with nothing stored.
  if (stored == 0 && dataEnded) return false;
  // When at least two bytes are free, " X" follows the stored text. No terminator is written and
  // the count is not returned.
  if (len - stored >= 2) {
    input[stored] = ' ';
    input[stored + 1] = 'X';
  }
  return true;
}

namespace {

// Reads "n g obj" at the start of a line with a throwaway tokenizer.
bool objectHeaderTokens(const char* line, size_t len, RawByteString& n, RawByteString& g) {
  // A malformed token in the line, such as an unterminated string, throws EPDFError, which counts
  // as no header.
  try {
    auto src = TPDFByteSource::CreateFromView(line, len);
    // src is declared first, so it outlives t.
    TPDFTokeniser t(src.get());
    if (!t.nextToken() || t.getTokenType() != TOKEN_NUMBER) return false;
    n = t.getStringValue();
    if (!t.nextToken() || t.getTokenType() != TOKEN_NUMBER) return false;
    g = t.getStringValue();
    return t.nextToken() && t.getTokenType() == TOKEN_KEYWORD && t.getStringValue() == "obj";
  } catch (const EPDFError&) {
    return false;
  }
}

}  // namespace

TIntegerArray TPDFTokeniser::checkObjectStart(const RawByteString& line) {
  RawByteString n, g;
  if (!objectHeaderTokens(line.data(), line.size(), n, g)) return {};
  // Example: "12 0 obj" gives [12, 0].
  return {ansiStrToIntDef(n, 0), ansiStrToIntDef(g, 0)};
}

bool TPDFTokeniser::checkObjectStartStrict(const char* line, size_t len, int64_t& n, int64_t& g) {
  RawByteString ns, gs;
  if (!objectHeaderTokens(line, len, ns, gs)) return false;
  if (ns.empty() || gs.empty() || ns[0] == '+' || ns[0] == '-' || gs[0] == '+' || gs[0] == '-')
    return false;
  // pcharToIntDef gives -1 for dots or overflow, for example "1.5", so the >= 0 test rejects them.
  n = pcharToIntDef(ns, -1);
  g = pcharToIntDef(gs, -1);
  return n >= 0 && g >= 0;
}

void TPDFTokeniser::throwError(const std::string& error, const std::string& Api) const {
  if (Api.empty()) throw EPDFError(error);
  throw EPDFError(Api + " " + error + " at file pointer " + std::to_string(getFilePointer()));
}
