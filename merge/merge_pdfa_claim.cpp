#include "merge_pdfa_claim.h"

#include <cctype>

namespace {

RawByteString upper(RawByteString s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The level every file of the part meets: B, and none for part 4.
RawByteString basicLevel(const RawByteString& part) { return part == "4" ? RawByteString() : RawByteString("B"); }

// The input's level as far as the part knows it; an unknown letter vouches
// only for the basic level.
RawByteString knownLevel(const RawByteString& part, const RawByteString& level) {
  const RawByteString l = upper(level);
  if (part == "1" && l == "A") return l;
  if ((part == "2" || part == "3") && (l == "A" || l == "U")) return l;
  if (part == "4" && (l == "E" || l == "F")) return l;
  return basicLevel(part);
}

// Levels A of parts 2 and 3 include every requirement of level U, so a file
// of either meets U.
RawByteString commonLevel(const RawByteString& part, const RawByteString& a, const RawByteString& b) {
  if (a == b) return a;
  const bool unicodeA = a == "A" || a == "U";
  const bool unicodeB = b == "A" || b == "U";
  if ((part == "2" || part == "3") && unicodeA && unicodeB) return "U";
  return basicLevel(part);
}

}  // namespace

RawByteString pdfaPartVersion(const RawByteString& part) {
  if (part == "1") return "1.4";
  if (part == "2" || part == "3") return "1.7";
  if (part == "4") return "2.0";
  return {};
}

void TMergePdfaClaim::take(const TPdfaInputFacts& input, const UnicodeString& name) {
  const bool first = !taken_;
  taken_ = true;
  if (input.claims) anyClaimed_ = true;
  if (!reason_.empty()) return;
  if (!input.claims) {
    reason_ = name + " claims no PDF/A";
    return;
  }
  if (pdfaPartVersion(input.part).empty()) {
    reason_ = name + " claims PDF/A part \"" + input.part + "\", which is not known";
    return;
  }
  if (input.components < 0) {
    reason_ = name + " carries no GTS_PDFA1 output intent with a usable ICC profile";
    return;
  }
  if (input.components == 0) {
    reason_ = "the output intent of " + name + " has no Gray, RGB or CMYK profile";
    return;
  }
  const RawByteString level = knownLevel(input.part, input.conformance);
  if (first) {
    first_ = name;
    part_ = input.part;
    conformance_ = level;
    components_ = input.components;
    return;
  }
  if (input.part != part_) {
    reason_ = name + " claims PDF/A-" + input.part + ", " + first_ + " PDF/A-" + part_;
    return;
  }
  // Device colours of one input are meant for its own intent's colour space.
  if (input.components != components_) {
    reason_ = "the output intent of " + name + " has " + std::to_string(input.components) +
              " colour components, that of " + first_ + " " + std::to_string(components_);
    return;
  }
  conformance_ = commonLevel(part_, conformance_, level);
}

void TMergePdfaClaim::refuse(const UnicodeString& reason) {
  if (reason_.empty()) reason_ = reason;
}

void TMergePdfaClaim::outputWithoutStructure() {
  if (conformance_ == "A") conformance_ = part_ == "1" ? RawByteString("B") : RawByteString("U");
}
