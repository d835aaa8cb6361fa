// Removal of marked-content sections from content streams: what a viewer
// hides under a named mark ("/OC /name BDC ... EMC") is taken out, while the
// state the hidden operators leave behind (graphics state, colours, text
// state and position, clipping) stays, so the content after the section
// draws as before.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data_types.h"
#include "pdf_glyph_advances.h"

class TPDFReader;
class TPDFStream;

class THiddenContentFilter {
 public:
  // The advances of the font a content's resources name (the operand of
  // Tf); nullptr when it has none this can read.
  using TFontLookup = std::function<std::shared_ptr<const TGlyphAdvances>(const RawByteString& name)>;

  explicit THiddenContentFilter(std::set<RawByteString> marks, TFontLookup fonts = nullptr)
      : marks_(std::move(marks)), fonts_(std::move(fonts)) {}

  // Filters the next stream of one page's content. The streams of an array
  // are one content divided anywhere between tokens: operands waiting for
  // their operator, a path and a section go on into the next stream (what is
  // held back is written there). last says no stream follows. Returns the
  // new bytes; changed tells whether they differ from data.
  RawByteString filter(const RawByteString& data, bool& changed, bool last = true);

 private:
  struct TOperand {
    bool name = false;
    size_t start = 0, end = 0;  // in span_
    RawByteString value;        // a name's decoded text
  };
  struct TTextState {
    RawByteString font;
    TTextSpacing spacing;
  };

  // An operator (hidden or shown) that sets the text state.
  void trackTextState(const RawByteString& op);
  // What a hidden text-showing operator leaves in its place: the move to
  // the next line and the spacing it sets, and its advance as a TJ of one
  // number; nothing when the advance is unknown.
  std::optional<RawByteString> hiddenTextAdvance(const RawByteString& op);
  const TGlyphAdvances* currentFont();
  double number(size_t i, double def) const;
  RawByteString operandText(size_t i) const;

  std::set<RawByteString> marks_;
  TFontLookup fonts_;
  // The font of each name met, looked up once (the lookup keeps the
  // advances themselves).
  std::unordered_map<RawByteString, std::shared_ptr<const TGlyphAdvances>> fontCache_;
  // One entry per open BMC/BDC: whether it opened a hidden section.
  std::vector<bool> sections_;
  size_t hiddenOpen_ = 0;
  // Path construction seen while hidden, waiting for its painting operator;
  // clipping says a W or W* came with it.
  RawByteString pendingPath_;
  bool clipping_ = false;
  // The text not yet written since the last operator: the gap before the
  // operands (bodyAt_ long), then the operands, perhaps from earlier streams.
  RawByteString span_;
  size_t bodyAt_ = 0;
  std::vector<TOperand> operands_;
  bool inlineImage_ = false;
  TTextState text_;
  std::vector<TTextState> savedText_;  // by q, restored by Q
};

// The content of streams of reader, one content divided anywhere between
// tokens, without the sections marked "/OC /name" with a name of marks,
// fonts giving the advances of hidden text. Per stream its new bytes, or
// nothing where it stays as it is (unchanged, or data that cannot be
// decoded, across which the content goes on). Nothing is changed here.
std::vector<std::optional<RawByteString>> contentWithoutSections(TPDFReader& reader,
                                                                 const std::vector<TPDFStream*>& streams,
                                                                 const std::set<RawByteString>& marks,
                                                                 const THiddenContentFilter::TFontLookup& fonts);
// Gives a content stream the bytes data, Flate-encoded.
void setContentBytes(TPDFStream* stm, const RawByteString& data);
