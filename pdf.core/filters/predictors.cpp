// TIFF and PNG predictors on decoded Flate and LZW data.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "filters_internal.h"
#include "interrupts.h"
#include "pdf_filters.h"
#include "utils.h"

namespace {

// Rows between checks for a stop: about a megabyte of data however long rows are.
int64_t rowsPerCheck(int64_t rowLength) { return std::max<int64_t>(1, (int64_t(1) << 20) / rowLength); }

RawByteString undoTiff(const RawByteString& content, int64_t bpp, int64_t rowLength) {
  RawByteString out = content;
  const int64_t rows = int64_t(out.size()) / rowLength;
  const int64_t every = rowsPerCheck(rowLength);
  for (int64_t r = 0; r < rows; ++r) {
    if (r % every == 0) stopIfInterrupted();
    char* row = &out[size_t(r * rowLength)];
    for (int64_t k = bpp; k < rowLength; ++k)
      row[k] = static_cast<char>(uint8_t(row[k]) + uint8_t(row[k - bpp]));
  }
  return out;
}

// Returns false when a row type asks to give up (10): the caller keeps the
// input. Throws through reportError for an unknown row type.
bool undoPng(const RawByteString& content, int64_t bpp, int64_t rowLength, RawByteString& out) {
  const int64_t n = int64_t(content.size());
  // A row cut short by the end of the data is dropped: never read past the
  // input, and never allocate for rows the data do not hold.
  const int64_t rows = n / (rowLength + 1);
  out.clear();
  if (rows == 0) return true;
  out.resize(size_t(rows * rowLength));
  const uint8_t* in = reinterpret_cast<const uint8_t*>(content.data());
  uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
  const int64_t every = rowsPerCheck(rowLength);
  for (int64_t r = 0; r < rows; ++r) {
    if (r % every == 0) stopIfInterrupted();
    const uint8_t type = in[r * (rowLength + 1)];
    const uint8_t* src = in + r * (rowLength + 1) + 1;
    uint8_t* cur = dst + r * rowLength;
    const uint8_t* prev = r > 0 ? cur - rowLength : nullptr;
    switch (type) {
      case 0:
        std::copy(src, src + rowLength, cur);
        break;
      case 1:
        for (int64_t k = 0; k < rowLength; ++k)
          cur[k] = uint8_t(src[k] + (k >= bpp ? cur[k - bpp] : 0));
        break;
      case 2:
        for (int64_t k = 0; k < rowLength; ++k) cur[k] = uint8_t(src[k] + (prev ? prev[k] : 0));
        break;
      case 3:
        for (int64_t k = 0; k < rowLength; ++k) {
          const int left = k >= bpp ? cur[k - bpp] : 0;
          const int up = prev ? prev[k] : 0;
          cur[k] = uint8_t(src[k] + (left + up) / 2);
        }
        break;
      case 4:
        for (int64_t k = 0; k < rowLength; ++k) {
          const int left = k >= bpp ? cur[k - bpp] : 0;
          const int up = prev ? prev[k] : 0;
          const int upLeft = (prev && k >= bpp) ? prev[k - bpp] : 0;
          const int p = left + up - upLeft;
          const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
          int pred;
          if (pa <= pb && pa <= pc) pred = left;
          else if (pb <= pc) pred = up;
          else pred = upLeft;
          cur[k] = uint8_t(src[k] + pred);
        }
        break;
      case 10:
        return false;
      default:
        reportErrorAnsi("PNG filter unknown.", "DecodePredictor", true);
    }
  }
  return true;
}

}  // namespace

RawByteString DecodePredictor(const RawByteString& content, TPDFObject* parms, TPDFDocument* doc) {
  try {
    TPDFObject* p = parms;
    if (p && p->getType() == PDF_REFERENCE) p = doc ? resolveWith(doc, p) : nullptr;
    if (!p || p->getType() != PDF_DICTIONARY) return content;
    auto* dict = static_cast<TPDFDictionary*>(p);

    const int64_t predictor = intEntry(dict, "Predictor", doc, 1);
    if (predictor != 2 && predictor < 10) return content;
    const int64_t columns = intEntry(dict, "Columns", doc, 1);
    const int64_t colors = intEntry(dict, "Colors", doc, 1);
    const int64_t bpc = intEntry(dict, "BitsPerComponent", doc, 8);

    // Hostile sizes: products in 64 bits with overflow checks; an overflow
    // is a row longer than any data.
    int64_t pixelBits, rowBits;
    const bool overflow = __builtin_mul_overflow(colors, bpc, &pixelBits) ||
                          __builtin_mul_overflow(pixelBits, columns, &rowBits) ||
                          rowBits > INT64_MAX - 7;
    if (overflow) return predictor == 2 ? content : RawByteString();
    const int64_t bpp = (pixelBits + 7) / 8;
    const int64_t rowLength = (rowBits + 7) / 8;
    if (rowLength <= 0 || bpp <= 0) return content;

    if (predictor == 2) {
      if (bpc != 8) return content;
      return undoTiff(content, bpp, rowLength);
    }
    RawByteString out;
    if (!undoPng(content, bpp, rowLength, out)) return content;
    return out;
  } catch (const EPDFError&) {
    stopIfInterrupted();  // a stop is no predictor failure: it ends the job
    return RawByteString();
  }
}
