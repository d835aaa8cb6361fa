// The PDF/A claim a merge's output can make: only what every input is. Each
// input must claim the same part, with output intents of the same colour
// components; the level is the one they all meet.
#pragma once

#include <cstdint>

#include "data_types.h"

// What one input claims, as its reader found it.
struct TPdfaInputFacts {
  bool claims = false;
  RawByteString part;
  RawByteString conformance;
  // Of its first usable GTS_PDFA1 output intent: 1, 3 or 4; 0 for a
  // profile of another colour space; -1 when it carries no usable intent.
  int32_t components = -1;
};

// The header version a part requires ("1.4", "1.7", "2.0"); empty for a
// part this system does not know.
RawByteString pdfaPartVersion(const RawByteString& part);

class TMergePdfaClaim {
 public:
  // One more input of the output; name is the input as messages name it.
  void take(const TPdfaInputFacts& input, const UnicodeString& name);
  // Ends the claim for a reason about the whole output.
  void refuse(const UnicodeString& reason);
  // Level A asks for the structure tree: an output without one claims the
  // highest level below A that the inputs meet.
  void outputWithoutStructure();

  bool taken() const { return taken_; }
  // Some input claimed PDF/A.
  bool anyClaimed() const { return anyClaimed_; }
  bool holds() const { return taken_ && reason_.empty(); }
  const RawByteString& part() const { return part_; }
  const RawByteString& conformance() const { return conformance_; }
  int32_t components() const { return components_; }
  // Why no claim can be made, naming the input it comes from.
  const UnicodeString& reason() const { return reason_; }

 private:
  bool taken_ = false;
  bool anyClaimed_ = false;
  RawByteString part_;
  RawByteString conformance_;
  int32_t components_ = 0;
  UnicodeString first_;  // the first input, that the others are compared with
  UnicodeString reason_;
};
