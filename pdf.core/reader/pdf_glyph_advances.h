// How far a font's glyphs move the text position: what content that draws
// nothing in place of shown text needs to leave the text after it where a
// viewer puts it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data_types.h"

class TPDFDictionary;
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
  // The width ranges held: what the advances cost in memory.
  size_t rangeCount() const { return widths_.size(); }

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

// The advances of an input's fonts, each read once while it is used: kept by
// what the widths are read from (the width array's object, which many fonts
// may share, with the entries that scale it; else the font's own object),
// the least recently used going first once the widths held pass a bound.
class TGlyphAdvancesCache {
 public:
  explicit TGlyphAdvancesCache(TPDFReader& reader, size_t maxRanges = size_t(1) << 21)
      : reader_(reader), maxRanges_(maxRanges) {}

  // The advances of font (a font dictionary or a reference to one); nullptr
  // when it gives none this can read.
  std::shared_ptr<const TGlyphAdvances> get(TPDFObject* font);

 private:
  // What tells the widths of font apart; empty when nothing names them
  // (widths written in place in a font written in place).
  RawByteString widthsKey(TPDFObject* fontRef, TPDFDictionary* font);

  struct TEntry {
    RawByteString key;
    std::shared_ptr<const TGlyphAdvances> advances;
  };

  TPDFReader& reader_;
  size_t maxRanges_;
  size_t ranges_ = 0;
  std::list<TEntry> used_;  // most recently used first
  std::unordered_map<RawByteString, std::list<TEntry>::iterator> index_;
};
