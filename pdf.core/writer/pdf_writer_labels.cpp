// Page labels: every output page gets the label its input page has (style,
// prefix and number within its range), whatever order the page list gives
// the pages in; the output's label array holds the fewest ranges that yield
// exactly those labels.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_reader.h"
#include "pdf_writer.h"

using namespace docimport;

namespace {

// One page's label: style (empty: no number part), prefix and number. A
// start is at most the largest integer a file holds and a page's offset in
// its range below 2^32, so the number is exact unsigned.
struct PageLabel {
  RawByteString style;
  RawByteString prefix;
  uint64_t number = 1;
  bool hasPrefix = false;  // given, if empty: written back as it was
  bool unlabelled = false;  // the source gives the page no label
  bool operator==(const PageLabel& o) const {
    return style == o.style && prefix == o.prefix && (style.empty() || number == o.number);
  }
};

// A label dictionary's style, prefix and start; values may be references.
PageLabel rangeStart(TPDFReader* reader, TPDFDictionary* d) {
  PageLabel l;
  if (auto* s = asName(resolveIn(reader, d->ValueByName("S")))) l.style = s->Value();
  TPDFObject* p = resolveIn(reader, d->ValueByName("P"));
  if (p && p->getType() == PDF_STRING) {
    l.prefix = static_cast<TPDFString*>(p)->Value();
    l.hasPrefix = true;
  }
  if (auto* st = asNumber(resolveIn(reader, d->ValueByName("St")))) {
    if (!st->isRealNumber() && st->Value() >= 1) l.number = static_cast<uint64_t>(st->Value());
  }
  return l;
}

// The start and prefix to write for a range whose first number is l.number.
// A number past the largest integer a file holds cannot be written as a
// start: a decimal one keeps its digits by moving its leading digit into the
// prefix (the rest, below 10^18 and without a leading zero for every number
// a range can reach there, counts on as the original does). A number in
// another style has no such form and stays at the largest start.
void writeStart(TPDFDictionary* d, const PageLabel& l) {
  RawByteString prefix = l.prefix;
  uint64_t start = l.number;
  constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX);
  if (start > kLargest) {
    if (l.style == "D") {
      const uint64_t lead = start / 1000000000000000000ULL;
      start -= lead * 1000000000000000000ULL;
      const TSuffixableName text(prefix);
      prefix = text.encode(text.base + std::to_string(lead));
    } else {
      start = kLargest;
    }
  }
  if (l.hasPrefix || !prefix.empty()) d->addItem("P", TPDFString::createString(prefix));
  // A range without a style shows no number, but its start is kept as the
  // input gave it.
  if (start != 1) d->addNumberItem("St", static_cast<int64_t>(start));
}

}  // namespace

void TPDFWriter::importPageLabels(TPDFReader* reader) {
  setStatusText("Adding page labels");
  if (!reader || Aborted() || FRemovePageLabels || reader->importedPages.empty()) return;
  if (importedPageSources_.empty()) return;
  TPDFObject* tree = reader->Catalog ? reader->Catalog->ValueByName("PageLabels") : nullptr;

  // The input's ranges by first page, read through the tree's Kids too; the
  // first range given for a page wins. Keys below 0 label no page.
  std::map<int64_t, PageLabel> ranges;
  if (dictIn(reader, tree)) {
    forEachTreeLeaf(reader, tree, "Nums", [&](TPDFArray* nums) {
      for (int32_t i = 0; i + 1 < nums->itemCount(); ++i) {
        TPDFNumber* key = asNumber(resolveIn(reader, nums->getItems(i)));
        if (!key) continue;
        TPDFDictionary* label = dictIn(reader, nums->getItems(i + 1));
        ++i;  // the label is consumed with its key
        if (!label || key->isRealNumber() || key->Value() < 0) continue;
        ranges.emplace(key->Value(), rangeStart(reader, label));
      }
    });
  }
  // An output without ranges labels its pages as a viewer numbers them: an
  // input without labels leaves it so.
  const bool labelled = PageLabels && PageLabels->itemCount() > 0;
  if (ranges.empty() && !labelled) return;

  // A page without a label (before the first range, or of an input without
  // labels) shows its number in the output, as a viewer shows an unlabelled
  // page: a range of its own, never the one an earlier input left running.
  auto labelOf = [&](int32_t page, int32_t at) {
    auto it = ranges.upper_bound(page);
    if (it == ranges.begin()) return PageLabel{"D", "", uint64_t(at) + 1, false, true};
    --it;
    PageLabel l = it->second;
    l.number += static_cast<uint64_t>(page - it->first);
    return l;
  };
  auto runLabel = [&](int32_t at) {
    PageLabel l{labelRun_.style, labelRun_.prefix, labelRun_.start, false};
    l.number += static_cast<uint64_t>(at - labelRun_.key);
    return l;
  };

  if (!PageLabels) PageLabels = TPDFArray::createArray();
  if (!PageLabelsObjectsList) PageLabelsObjectsList = new TPDFObjectsList();
  for (size_t j = 0; j < importedPageSources_.size(); ++j) {
    if (Aborted()) return;
    const int32_t at = PrevPages + static_cast<int32_t>(j);
    const PageLabel want = labelOf(importedPageSources_[j], at);
    // The range before goes on; before the output's first range, the
    // leading decimal range added below numbers an unlabelled page.
    if (PageLabels->itemCount() > 0 ? want == runLabel(at) : want.unlabelled) continue;
    TPDFDictionary* d = TPDFDictionary::createDictionary();
    if (!want.style.empty()) d->addNameItem("S", want.style);
    writeStart(d, want);
    PageLabels->addItem(TPDFNumber::createNumber(at));
    PageLabels->addItem(d);
    labelRun_ = TLabelRun{at, want.style, want.prefix, want.number};
  }

  // Output pages before the first range are numbered in decimal.
  if (PageLabels->itemCount() > 0) {
    TPDFNumber* firstKey = asNumber(PageLabels->getItems(0));
    if (firstKey && firstKey->Value() > 0) {
      TPDFDictionary* d = TPDFDictionary::createDictionary();
      d->addNameItem("S", "D");
      d->setObjectNumber(getLastObjectNumber(false, false, nullptr));
      PageLabelsObjectsList->addObject(d);
      PageLabels->addItem(makeRef(d->objectNumber()), 0);
      PageLabels->addItem(TPDFNumber::createNumber(0), 0);
    }
  }
}
