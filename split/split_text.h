// Small text helpers of the split engine.
#pragma once

#include <string>

namespace split_text {

inline std::string replaceAll(const std::string& s, const std::string& from, const std::string& to) {
  if (from.empty() || s.find(from) == std::string::npos) return s;
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// How many times from occurs in s, the occurrences not overlapping.
inline size_t countOf(const std::string& s, const std::string& from) {
  size_t n = 0;
  if (from.empty()) return n;
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + from.size())) ++n;
  return n;
}

// A-Z in lower case; other bytes as they are.
inline std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace split_text
