// How far a font's glyphs move the text position: what content that draws
// nothing in place of shown text needs to leave the text after it where a
// viewer puts it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "data_types.h"

class TPDFObject;
class TPDFReader;

// The text state that scales a string's advance.
struct TTextSpacing {
  double fontSize = 0;
  double charSpacing = 0;  // Tc
  double wordSpacing = 0;  // Tw
  double horizontalScale = 1;  // Tz / 100
};

class TGlyphAdvances {
 public:
  // The advances of a font dictionary; nothing when the font gives no
  // widths this can read (a standard font other than Courier without
  // Widths, a composite font whose CMap is a stream it cannot read).
  static std::optional<TGlyphAdvances> read(TPDFReader& reader, TPDFObject* font);

  // The font writes vertically: advances go down the page.
  bool vertical() const { return vertical_; }
  // The displacement, in text space units along the writing direction, that
  // showing the bytes of str makes.
  double advance(const RawByteString& str, const TTextSpacing& s) const;
  // The same displacement as one TJ adjustment (thousandths of a text space
  // unit, negative moving forward); nothing where no adjustment can express
  // it (a font size or horizontal scaling of 0 with some displacement).
  std::optional<double> asAdjustment(double displacement, const TTextSpacing& s) const;

 private:
  struct TRange {
    uint32_t first, last;
    double width;  // thousandths of text space along the writing direction
  };
  double widthOf(uint32_t code) const;

  bool vertical_ = false;
  bool twoByte_ = false;
  double defaultWidth_ = 0;
  std::vector<TRange> widths_;  // sorted by first, not overlapping
};
