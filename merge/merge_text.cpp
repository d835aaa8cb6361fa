/*
 * Builds the merge's producer text from the toolkit name, the merge version numbers and the build
 * number.
 */
#include "merge_text.h"

#include "job_text.h"
#include "pdf_merge.h"

#ifndef JUNCTOR_BUILD_NUMBER
// When no build number is defined at compile time, the build number text is "1".
#define JUNCTOR_BUILD_NUMBER "1"
#endif

UnicodeString mergeBuildNumberText() { return JUNCTOR_BUILD_NUMBER; }

RawByteString mergeProducerText() {
  return producerText("Junctor PDF toolkit", kMergeVersionMajor, kMergeVersionMinor, mergeBuildNumberText());
}
