// Names for the cases of a parameterized table, from their labels. CTest
// takes the names gtest gives, so they must be stable from build to build;
// gtest accepts letters, digits and underscores only.
#pragma once

#include <cctype>
#include <string>

namespace mt {

// Each other byte becomes an underscore, one for one, so that labels differing
// only in punctuation keep apart.
inline std::string caseName(std::string label) {
  for (char& c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return label.empty() ? std::string("empty") : label;
}

// Numbers joined by underscores: a case that is a list of numbers.
template <typename Numbers>
std::string numbersName(const Numbers& numbers) {
  std::string name;
  for (const auto n : numbers) name += (name.empty() ? "" : "_") + std::to_string(n);
  return name.empty() ? std::string("none") : name;
}

}  // namespace mt
