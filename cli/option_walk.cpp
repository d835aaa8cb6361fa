#include "option_walk.h"

#include <cctype>
#include <charconv>

namespace cli {

std::string lowerWord(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool parseWholeInt(const std::string& s, int32_t& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

bool wholeNumberValue(const char* option, const std::string& value, std::string& failure, int32_t& out) {
  if (parseWholeInt(value, out)) return true;
  failure = std::string(option) + " needs a whole number, not \"" + value + "\"";
  return false;
}

std::string strayWordFailure(const TWalkNotes& notes, const std::string& names, const std::string& hint) {
  return "\"" + notes.strayWord + "\" is neither an option, an option's value, " + names + ": " +
         (notes.strayAfter.empty() ? hint : "it follows " + notes.strayAfter + ", which is no option") +
         "; nothing was written";
}

std::string trimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

int keyLengthForPasswords(const TParamWords& words, int current) {
  int len = current;
  for (int i = 1; i <= words.paramWordCount(); ++i)
    if (lowerWord(words.paramWord(i)) == "-aes256") len = 256;
  for (int i = 1; i <= words.paramWordCount(); ++i) {
    const std::string w = lowerWord(words.paramWord(i));
    if (w == "-aes256v2" || w == "-aes256r6") len = 257;
  }
  return len;
}

int32_t memUsageValue(const std::string& value) {
  const std::string l = lowerWord(value);
  if (l == "lo" || l == "low") return 0;
  if (l == "hi" || l == "high") return 2;
  int32_t m = 1;
  return parseWholeInt(value, m) ? m : 1;
}

}  // namespace cli
