/*
 * Keeps the process-wide code page name under a mutex, together with a generation counter that
 * grows on each change, and converts between that code page and UTF-8 through iconv. Each thread
 * holds its own pair of iconv handles in a thread slot and reopens them when it sees a newer
 * generation, so a change made on one thread reaches the others at their next conversion. Pure
 * ASCII text bypasses iconv; other text goes through convert, with a per-call policy for bytes
 * that cannot be converted. The UTF-8/UTF-16 routines are written by hand and do not depend on the
 * setting.
 */
#include "codepage.h"

#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <mutex>

#include "pdf_exception.h"
#include "thread_slot.h"

namespace {

std::mutex g_mutex;
std::string g_codePage = "WINDOWS-1252";
// Starts at 1 so that a thread's fresh Converters, at generation 0, always opens its handles on
// first use.
std::atomic<uint32_t> g_generation{1};

// One pair of converters per thread (an iconv handle is not thread-safe),
// reopened when the setting changes.
struct Converters {
  uint32_t generation = 0;
  iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);

  ~Converters() { close(); }
  void close() {
    if (toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8);
    if (fromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf8);
    toUtf8 = fromUtf8 = reinterpret_cast<iconv_t>(-1);
  }
};

Converters& converters() {
  static ThreadSlot<Converters> slot;
  Converters& c = slot.obtain();
  // The generation is read before the name: a change that lands in between leaves the stored
  // generation behind, so the next call reopens the handles instead of keeping ones for an old
  // name.
  uint32_t gen = g_generation.load(std::memory_order_acquire);
  if (c.generation != gen) {
    c.close();
    std::string cp = ansiCodePage();
    c.toUtf8 = iconv_open("UTF-8", cp.c_str());
    c.fromUtf8 = iconv_open(cp.c_str(), "UTF-8");
    if (c.toUtf8 == reinterpret_cast<iconv_t>(-1) || c.fromUtf8 == reinterpret_cast<iconv_t>(-1)) {
      // Both handles are closed and generation is left unchanged, so the next call tries to open
      // them again.
      c.close();
      throw EPDFError("The code page " + cp + " is not supported.");
    }
    c.generation = gen;
  }
  return c;
}

// Length of the UTF-8 sequence that starts with lead byte b (1 for a byte
// that cannot start one, so that bad input is skipped a byte at a time).
size_t utf8SequenceLength(unsigned char b) {
  // For example 0xF0 gives 4, 0xE2 gives 3 and 0xC3 gives 2, while continuation bytes, 0xC0, 0xC1
  // and 0xF5 to 0xFF each count as one bad byte.
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0) return b <= 0xEF ? 3 : 1;
  if (b >= 0xC2) return 2;
  return 1;
}

// Runs cd over in. On a byte sequence it cannot convert, onBad decides:
// it appends its replacement to out and returns how many input bytes to skip,
// or returns 0 to stop the conversion (and the function returns false).
template <class OnBad>
bool convert(iconv_t cd, const std::string& in, std::string& out, OnBad onBad) {
  // The reset stops shift state left from an earlier call on this thread's shared handle from
  // affecting this input.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  out.clear();
  out.reserve(in.size() + in.size() / 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // errno is saved before the append, which may allocate and change errno.
    int err = errno;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means the 1024-byte buffer filled; its bytes are already appended, so the loop
    // simply runs again with an empty buffer.
    if (err == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut at the end): replace and go on.
    size_t skip = onBad(static_cast<unsigned char>(*src), out);
    if (skip == 0) return false;
    // The clamp keeps a sequence cut off at the end of the input from stepping past it.
    if (skip > srcLeft) skip = srcLeft;
    src += skip;
    srcLeft -= skip;
  }
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  // The flush call writes any closing shift sequence the target encoding needs.
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return true;
}

}  // namespace

// For example U+00E9 is below 0x800 and becomes the two bytes C3 A9.
void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ansiCodePage() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_codePage;
}

void setAnsiCodePage(const std::string& iconvName) {
  iconv_t to = iconv_open("UTF-8", iconvName.c_str());
  if (to == reinterpret_cast<iconv_t>(-1)) throw EPDFError("The code page " + iconvName + " is not supported.");
  // The engine steps one byte per character: every single byte must either
  // convert on its own or be unmapped, never begin a longer sequence.
  bool singleByte = true;
  for (int b = 0; b < 256 && singleByte; ++b) {
    iconv(to, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    char* src = &in;
    size_t srcLeft = 1;
    char out[16];
    char* dst = out;
    size_t dstLeft = sizeof out;
    size_t r = iconv(to, &src, &srcLeft, &dst, &dstLeft);
    // EINVAL on one whole byte means iconv waits for more, so that byte opens a multi-byte
    // sequence. EILSEQ, an unmapped byte, is allowed.
    if (r == static_cast<size_t>(-1) && errno == EINVAL) singleByte = false;
    // Every ASCII byte must convert to exactly itself, which is what lets the converters below
    // return pure ASCII text unchanged.
    if (b < 0x80 && (r == static_cast<size_t>(-1) || dst - out != 1 || out[0] != in)) singleByte = false;
  }
  iconv_close(to);
  if (!singleByte) throw EPDFError("The code page " + iconvName + " is not a single-byte code page.");
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only a different name bumps the generation; setting the same name again leaves every thread's
  // handles open.
  if (g_codePage != iconvName) {
    g_codePage = iconvName;
    g_generation.fetch_add(1, std::memory_order_acq_rel);
  }
}

uint32_t ansiCodePageGeneration() { return g_generation.load(std::memory_order_acquire); }

std::string ansiToUnicode(const std::string& bytes) {
  bool ascii = true;
  for (unsigned char c : bytes) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return bytes;
  std::string out;
  // The replacement never returns 0, so this conversion runs to the end and its result needs no
  // check.
  convert(converters().toUtf8, bytes, out, [](unsigned char, std::string& o) {
    o += "\xEF\xBF\xBD";
    return size_t{1};
  });
  return out;
}

std::string unicodeToAnsi(const std::string& utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return utf8;
  std::string out;
  convert(converters().fromUtf8, utf8, out, [](unsigned char lead, std::string& o) {
    o += '?';
    // The whole sequence of the lead byte is skipped, so an unmappable three-byte character yields
    // a single '?'.
    return utf8SequenceLength(lead);
  });
  return out;
}

bool isAnsiRepresentable(const std::string& utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return true;
  std::string out;
  // Returning 0 stops at the first unmappable character or invalid UTF-8, which makes the answer
  // false.
  return convert(converters().fromUtf8, utf8, out, [](unsigned char, std::string&) { return size_t{0}; });
}

std::u16string utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    char32_t c = 0xFFFD;
    size_t len = utf8SequenceLength(b);
    if (b < 0x80) {
      c = b;
    } else if (len > 1 && i + len <= n) {
      bool ok = true;
      char32_t v = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        v = (v << 6) | (s[i + k] & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are invalid.
      static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
      // The minimum per length rejects overlong forms, for example E0 80 80 decoding to 0, below
      // 0x800. Values past 0x10FFFF (from F4 90 onwards) and surrogates (from ED A0 80) are
      // rejected as well.
      if (ok && v >= minimum[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        c = v;
      } else {
        // Only the lead byte is replaced, so the bytes after it are looked at again as the start
        // of new characters.
        len = 1;
      }
    } else {
      // A sequence cut off at the end of the text gives one U+FFFD per remaining byte.
      len = 1;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      // For example U+1F600 minus 0x10000 is 0xF600, which gives D83D then DE00.
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // This combines a high and a low surrogate back into one code point: D83D DE00 gives 0x10000
      // + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // unpaired surrogate
    }
    appendUtf8(c, out);
  }
  return out;
}
