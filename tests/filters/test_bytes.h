// Seeded data for codec round trips: random bytes, and text-like bytes with
// the repetition of content streams.
#pragma once

#include <random>
#include <string>

#include "pdf_filters.h"

inline RawByteString randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  RawByteString s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Text-like data with repetition, so LZW and Flate tables fill the way they
// do on content streams.
inline RawByteString pageLikeBytes(size_t n, uint32_t seed) {
  static const char* kWords[] = {"BT ", "ET ", "/F1 12 Tf ", "0 0 1 rg ", "72 720 Td ", "(Hello) Tj ",
                                 "q ", "Q ", "re f\n", "1 0 0 1 0 0 cm "};
  std::mt19937 rng(seed);
  RawByteString s;
  while (s.size() < n) {
    s += kWords[rng() % 10];
    if (rng() % 7 == 0) s += std::to_string(rng() % 100000);
  }
  s.resize(n);
  return s;
}
