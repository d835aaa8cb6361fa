// A small two-page input with text, a filled shape, document information and
// an array and dictionaries enough to fill object streams, for the tests of
// encrypted and compressed output.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>

#include "writer_test_support.h"

namespace outforms {

inline std::string twoPageSource(const std::string& version = "1.4") {
  auto content = [](const std::string& text, int gray) {
    return wt::streamObj("", "0." + std::to_string(gray) + " g 72 500 200 120 re f BT /F1 24 Tf 72 700 Td (" +
                                 text + ") Tj ET");
  };
  std::vector<std::string> objs = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 800]/Resources<</Font<</F1 7 0 R>>>>/Contents 5 0 R>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 800]/Resources<</Font<</F1 7 0 R>>>>/Contents 6 0 R"
      "/Annots 9 0 R>>",
      content("Hello secret page one", 3),
      content("Second page (B)", 6),
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
      "<</Title(Plain Title Marker)/Author(Someone)>>",
      "[10 0 R]",
      "<</Type/Annot/Subtype/Link/Rect[72 690 300 730]/Border[0 0 0]/A<</S/URI/URI(http://example.com/x)>>>>",
  };
  return wt::buildPdf(objs, 1, "/Info 8 0 R", version);
}

// The integer right after the first `key` at or after `from`, or LONG_MIN;
// `pos` receives the position after the number.
inline long numberAfter(const std::string& s, const std::string& key, size_t from = 0,
                        size_t* pos = nullptr) {
  size_t p = s.find(key, from);
  if (p == std::string::npos) return LONG_MIN;
  p += key.size();
  char* end = nullptr;
  const long v = std::strtol(s.c_str() + p, &end, 10);
  if (end == s.c_str() + p) return LONG_MIN;
  if (pos) *pos = static_cast<size_t>(end - s.c_str());
  return v;
}

}  // namespace outforms
