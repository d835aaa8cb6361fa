#include "option_walk.h"

#include <cctype>
#include <charconv>

#include "output_settings.h"
#include "pdf_writer.h"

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

std::string strayWordFailure(const TWalkNotes& notes, const std::string& names, const std::string& hint,
                             const std::string& output) {
  std::string why = notes.strayAfter.empty() ? hint : "it follows " + notes.strayAfter + ", which is no option";
  // An option in place 2 left the command without an output: the stray
  // word was meant as it, but it stands after an option.
  if (notes.optionInPlaceOfOutput) why = output + " is the second word, before any option";
  // An option in place 1 shifted both names: a hint about the words would
  // show the user the very command they typed.
  if (notes.optionFirst) why = "the input and the output come first, before any option";
  return "\"" + notes.strayWord + "\" is neither an option, an option's value, " + names + ": " + why;
}

std::string valueWarning(const std::string& option, const std::string& value, const std::string& what) {
  const bool quote = value.empty() || value.find_first_of(" \t") != std::string::npos;
  return option + " " + (quote ? "\"" + value + "\"" : value) + " " + what;
}

bool isRecognisedVersionText(const std::string& ver) {
  RawByteString base;
  int32_t level = 0;
  return readPDFVersionText(ver, base, level);
}

std::string checkVersion(const std::string& value) {
  if (value.empty() || isRecognisedVersionText(value)) return {};
  return "is not a PDF version (2 to 7, or 1.x or 2.x): the output gets the default version 1.5, not the inputs'";
}

// Page modes and layouts: a digit or a name in any case; "0" (or nothing)
// keeps the input's.
std::string checkPageMode(const std::string& value) {
  if (value.empty() || value == "0" || pageModeDigit(lowerWord(value)) != 0) return {};
  return "is no page mode (0 to 6, or UseNone, UseOutlines, UseThumbs, UseOC, UseAttachments, FullScreen): "
         "it is not used";
}

std::string checkPageLayout(const std::string& value) {
  if (value.empty() || value == "0" || pageLayoutDigit(lowerWord(value)) != 0) return {};
  return "is no page layout (1 to 6, or SinglePage, OneColumn, TwoPageLeft, TwoColumnLeft, TwoPageRight, "
         "TwoColumnRight): it is not used";
}

// A string of 0 and 1 is a bit mask; any other text is a list of letters,
// each denying a right, and other characters deny nothing.
std::string checkPermissions(const std::string& value) {
  if (value.find_first_not_of("01") == std::string::npos) return {};
  std::string unknown;
  for (char c : value)
    if (std::string_view("pcsaiedq").find(c) == std::string_view::npos && unknown.find(c) == std::string::npos)
      unknown += c;
  if (unknown.empty()) return {};
  return "holds characters that name no right (" + unknown +
         "; the rights are the lower-case letters pcsaiedq): they deny nothing";
}

std::string checkMemUsage(const std::string& value) {
  const std::string l = lowerWord(value);
  int32_t n;
  // None (the last word) is the usual 1.
  if (l.empty() || l == "lo" || l == "low" || l == "hi" || l == "high" || parseWholeInt(value, n)) return {};
  return "is neither lo, hi nor a number: 1 is used";
}

std::string checkOpenPage(const std::string& value) {
  int32_t n;
  if (!parseWholeInt(value, n) || n >= 1) return {};  // no number: the option refuses it itself
  return "is below 1: the output opens at page 1";
}

std::string checkOpenMagn(const std::string& value) {
  int32_t n;
  if (!parseWholeInt(value, n) || n >= 0) return {};
  return "is below 0: the output opens at its default magnification";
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
