// Glyph advances from a font's width entries: simple fonts (Widths,
// FirstChar, MissingWidth), Type 3 fonts (through FontMatrix) and composite
// fonts with an Identity CMap (W, DW; W2, DW2 when vertical).
#include "pdf_glyph_advances.h"

#include <algorithm>
#include <cmath>

#include "pdf_reader.h"

namespace {

// A hostile width array costs no more than this many entries.
constexpr size_t kMaxRanges = 1 << 16;
// Fonts an advances cache remembers at most, with or without widths.
constexpr size_t kMaxRememberedFonts = 1 << 16;

// Resolves o through the reader and returns its real value; def stands for anything that is not a
// number, so a missing or mistyped entry falls back to the caller's default.
double numberIn(TPDFReader& r, TPDFObject* o, double def) {
  auto* n = asNumber(r.getDirectPDFObject(o, false));
  return n ? n->RealValue() : def;
}

// Only these four names get a fixed width of 600 when a font has no Widths array; any other base
// font without Widths gives no advances.
bool isCourier(const RawByteString& base) {
  return base == "Courier" || base == "Courier-Bold" || base == "Courier-Oblique" ||
         base == "Courier-BoldOblique";
}

}  // namespace

// A Type0 font is read only with an Identity-H or Identity-V encoding, so its codes are two bytes
// taken as they are; every other subtype reads Widths (scaled for Type3) or falls back to Courier.
std::optional<TGlyphAdvances> TGlyphAdvances::read(TPDFReader& reader, TPDFObject* fontObj) {
  auto* font = asDictionary(reader.getDirectPDFObject(fontObj, false));
  if (!font) return std::nullopt;
  TGlyphAdvances g;
  const RawByteString subtype = getSubtypeName(font);
  // Entries beyond kMaxRanges, reversed ranges and non-finite widths are skipped quietly, so a
  // malformed array shortens the table rather than failing the read.
  auto addRange = [&g](uint32_t first, uint32_t last, double w) {
    if (g.widths_.size() < kMaxRanges && first <= last && std::isfinite(w)) g.widths_.push_back({first, last, w});
  };

  if (subtype == "Type0") {
    auto* enc = asName(reader.getDirectPDFObject(font->ValueByName("Encoding"), false));
    if (!enc || (enc->Value() != "Identity-H" && enc->Value() != "Identity-V")) return std::nullopt;
    g.vertical_ = enc->Value() == "Identity-V";
    g.twoByte_ = true;
    auto* kids = asArray(reader.getDirectPDFObject(font->ValueByName("DescendantFonts"), false));
    auto* cid = kids && kids->itemCount() > 0 ? asDictionary(reader.getDirectPDFObject(kids->getItems(0), false))
                                              : nullptr;
    if (!cid) return std::nullopt;
    // Vertical metrics give w1y (negative: down the page) in W2 and DW2.
    int per = 1;
    // A W2 entry is a triple (w1y vx vy) per code, so per is 3 and only the first number of each
    // triple is kept; DW2's second item is its w1y, with -1000 when absent.
    if (g.vertical_) {
      per = 3;
      auto* dw2 = asArray(reader.getDirectPDFObject(cid->ValueByName("DW2"), false));
      g.defaultWidth_ = dw2 && dw2->itemCount() >= 2 ? numberIn(reader, dw2->getItems(1), -1000) : -1000;
    } else {
      g.defaultWidth_ = numberIn(reader, cid->ValueByName("DW"), 1000);
    }
    auto* w = asArray(reader.getDirectPDFObject(cid->ValueByName(g.vertical_ ? "W2" : "W"), false));
    // Two forms alternate: "c [w w ...]" gives consecutive codes, and "cfirst clast w" gives one
    // width to a range. For example, W = [10 [500 600] 20 30 250] yields 10:500, 11:600, then
    // 20..30:250; in W2 the array steps by three and the range form consumes five items.
    for (int32_t i = 0; w && i + 1 < w->itemCount();) {
      auto* first = asNumber(reader.getDirectPDFObject(w->getItems(i), false));
      // A first code outside 0..0xFFFF stops the whole scan, and the entries after it are left to
      // the default width.
      if (!first || numberAsInt(first) < 0 || numberAsInt(first) > 0xFFFF) break;
      const auto c = static_cast<uint32_t>(numberAsInt(first));
      TPDFObject* next = reader.getDirectPDFObject(w->getItems(i + 1), false);
      if (auto* list = asArray(next)) {
        for (int32_t k = 0; k + per <= list->itemCount(); k += per)
          addRange(c + static_cast<uint32_t>(k / per), c + static_cast<uint32_t>(k / per),
                   numberIn(reader, list->getItems(k), g.defaultWidth_));
        i += 2;
      } else if (auto* last = asNumber(next); last && i + 2 < w->itemCount()) {
        // The last code is clamped into range; a last below c gives a reversed range that addRange
        // drops.
        const int64_t l = std::clamp<int64_t>(numberAsInt(last), 0, 0xFFFF);
        addRange(c, static_cast<uint32_t>(l), numberIn(reader, w->getItems(i + 2), g.defaultWidth_));
        i += 2 + per;
      } else {
        break;
      }
    }
  } else {
    auto* widths = asArray(reader.getDirectPDFObject(font->ValueByName("Widths"), false));
    double scale = 1;
    if (subtype == "Type3") {
      auto* m = asArray(reader.getDirectPDFObject(font->ValueByName("FontMatrix"), false));
      // FontMatrix[0] times 1000 turns glyph-space widths into thousandths of text space: 0.01
      // gives scale 10, so a width of 50 becomes 500, while the usual 0.001 gives scale 1.
      scale = (m && m->itemCount() >= 1 ? numberIn(reader, m->getItems(0), 0.001) : 0.001) * 1000;
    }
    if (widths) {
      auto* fd = asDictionary(reader.getDirectPDFObject(font->ValueByName("FontDescriptor"), false));
      g.defaultWidth_ = fd ? numberIn(reader, fd->ValueByName("MissingWidth"), 0) * scale : 0;
      // FirstChar is clamped to 0..255 and the loop stops at code 255, so a long array cannot
      // reach past one-byte codes.
      const int64_t first = std::clamp<int64_t>(
          static_cast<int64_t>(numberIn(reader, font->ValueByName("FirstChar"), 0)), 0, 255);
      for (int32_t i = 0; i < widths->itemCount() && first + i <= 255; ++i) {
        const auto c = static_cast<uint32_t>(first + i);
        // A width that is not a number reads as NaN and takes MissingWidth, already scaled,
        // instead.
        const double w = numberIn(reader, widths->getItems(i), std::nan(""));
        addRange(c, c, std::isnan(w) ? g.defaultWidth_ : w * scale);
      }
    } else {
      auto* base = asName(reader.getDirectPDFObject(font->ValueByName("BaseFont"), false));
      if (subtype == "Type3" || !base || !isCourier(base->Value())) return std::nullopt;
      g.defaultWidth_ = 600;
    }
  }
  // widthOf's binary search needs ranges ordered by first; the stable sort keeps equal firsts in
  // array order, so the later of them is the one found.
  std::stable_sort(g.widths_.begin(), g.widths_.end(),
                   [](const TRange& a, const TRange& b) { return a.first < b.first; });
  return g;
}

// upper_bound finds the first range starting past code, and the range before it is the only
// candidate. With ranges 10..10 and 20..30, code 25 steps back to 20..30 and gets its width, while
// code 15 steps back to 10..10, lies beyond it and gets the default.
double TGlyphAdvances::widthOf(uint32_t code) const {
  auto it = std::upper_bound(widths_.begin(), widths_.end(), code,
                             [](uint32_t c, const TRange& r) { return c < r.first; });
  if (it == widths_.begin()) return defaultWidth_;
  --it;
  return code <= it->last ? it->width : defaultWidth_;
}

double TGlyphAdvances::advance(const RawByteString& str, const TTextSpacing& s) const {
  double total = 0;
  const size_t step = twoByte_ ? 2 : 1;
  // In two-byte mode a trailing odd byte is ignored. Example: width 500, size 12, Tc 1, Tw 2 and
  // the string "a " give (6+1)+(6+1+2) = 16, then times the Tz scale when horizontal.
  for (size_t i = 0; i + step <= str.size(); i += step) {
    uint32_t code = static_cast<unsigned char>(str[i]);
    if (twoByte_) code = code << 8 | static_cast<unsigned char>(str[i + 1]);
    // Word spacing applies to the one-byte code 32 only.
    const double spacing = s.charSpacing + (!twoByte_ && code == 32 ? s.wordSpacing : 0);
    total += widthOf(code) / 1000 * s.fontSize + spacing;
  }
  return vertical_ ? total : total * s.horizontalScale;
}

std::optional<double> TGlyphAdvances::asAdjustment(double displacement, const TTextSpacing& s) const {
  const double unit = vertical_ ? s.fontSize : s.fontSize * s.horizontalScale;
  // A zero displacement succeeds before the unit is checked, so a zero font size with nothing to
  // move still yields 0. Otherwise k = -d*1000/unit: displacement 16 at size 12 and scale 1 gives
  // about -1333.3.
  if (displacement == 0) return 0.0;
  if (unit == 0 || !std::isfinite(unit) || !std::isfinite(displacement)) return std::nullopt;
  const double k = -displacement * 1000 / unit;
  // Beyond any page: a hostile width, not a displacement to write.
  if (!std::isfinite(k) || std::fabs(k) > 1e9) return std::nullopt;
  return k;
}

RawByteString TGlyphAdvancesCache::widthsKey(TPDFObject* fontRef, TPDFDictionary* font) {
  // Only a reference with a positive object number counts; direct objects give -1.
  auto num = [](TPDFObject* o) {
    return o && o->getType() == PDF_REFERENCE && o->objectNumber() > 0 ? o->objectNumber() : -1;
  };
  // A value as it reads: the number of an object, else its text.
  auto part = [&](TPDFObject* o) -> RawByteString {
    if (num(o) > 0) return RawByteString("@").append(std::to_string(num(o)));
    auto* n = asNumber(reader_.getDirectPDFObject(o, false));
    if (n) return std::to_string(n->RealValue());
    auto* name = asName(reader_.getDirectPDFObject(o, false));
    return name ? RawByteString("/").append(name->Value()) : RawByteString("-");
  };
  const RawByteString subtype = getSubtypeName(font);
  RawByteString key = subtype + "|" + part(font->ValueByName("Encoding")) + "|";
  TPDFObject* widths = nullptr;
  TPDFObject* holder = fontRef;
  if (subtype == "Type0") {
    auto* kids = asArray(reader_.getDirectPDFObject(font->ValueByName("DescendantFonts"), false));
    TPDFObject* kid = kids && kids->itemCount() > 0 ? kids->getItems(0) : nullptr;
    auto* cid = asDictionary(reader_.getDirectPDFObject(kid, false));
    if (!cid) return {};
    // An indirect descendant font becomes the holder, so widths written in place inside it are
    // keyed by that object.
    if (num(kid) > 0) holder = kid;
    const bool vertical = part(font->ValueByName("Encoding")) == "/Identity-V";
    widths = cid->ValueByName(vertical ? "W2" : "W");
    TPDFObject* dw = cid->ValueByName(vertical ? "DW2" : "DW");
    key += part(dw);
    if (auto* a = asArray(reader_.getDirectPDFObject(dw, false)))
      for (TPDFObject* it : a->FArray) key += "," + part(it);
  } else {
    widths = font->ValueByName("Widths");
    key += part(font->ValueByName("FirstChar")) + "|" + part(font->ValueByName("BaseFont"));
    if (auto* fd = asDictionary(reader_.getDirectPDFObject(font->ValueByName("FontDescriptor"), false)))
      key += "|" + part(fd->ValueByName("MissingWidth"));
    if (auto* m = asArray(reader_.getDirectPDFObject(font->ValueByName("FontMatrix"), false)))
      if (m->itemCount() > 0) key += "|" + part(m->getItems(0));
  }
  // Widths in an object of their own are the same for every font naming
  // it; widths in place belong to the object holding them.
  if (num(widths) > 0) return key + "|W" + std::to_string(num(widths));
  // Without Widths only the fixed Courier width applies, so the key alone, which carries BaseFont,
  // tells such fonts apart.
  if (!widths && subtype != "Type0") return key;  // a standard font's fixed width
  if (num(holder) > 0) return key + "|H" + std::to_string(num(holder));
  // Nothing names the widths: get then reads them every time and stores nothing.
  return {};
}

std::shared_ptr<const TGlyphAdvances> TGlyphAdvancesCache::get(TPDFObject* fontObj) {
  auto* font = asDictionary(reader_.getDirectPDFObject(fontObj, false));
  if (!font) return nullptr;
  const RawByteString key = widthsKey(fontObj, font);
  if (!key.empty()) {
    const auto it = index_.find(key);
    if (it != index_.end()) {
      // splice moves the hit to the front without invalidating iterators, so index_ stays correct.
      used_.splice(used_.begin(), used_, it->second);
      return it->second->advances;
    }
  }
  std::optional<TGlyphAdvances> read = TGlyphAdvances::read(reader_, fontObj);
  std::shared_ptr<const TGlyphAdvances> advances;
  if (read) advances = std::make_shared<const TGlyphAdvances>(std::move(*read));
  if (key.empty()) return advances;
  // A font without advances is remembered too: it is not read again.
  ranges_ += advances ? advances->rangeCount() : 0;
  used_.push_front({key, advances});
  index_[key] = used_.begin();
  // The least recently used entries go from the back until both bounds hold, but the newest one
  // always stays, even when it alone passes maxRanges_; callers keep their shared_ptr after
  // eviction.
  while ((ranges_ > maxRanges_ || used_.size() > kMaxRememberedFonts) && used_.size() > 1) {
    ranges_ -= used_.back().advances ? used_.back().advances->rangeCount() : 0;
    index_.erase(used_.back().key);
    used_.pop_back();
  }
  return advances;
}
