// The default configuration's judgement of optional content.
#include "pdf_oc_visibility.h"

#include "pdf_exception.h"
#include "pdf_reader.h"

namespace {

// Expressions nest no deeper than this, and one judgement visits no more
// items: a hostile file (cyclic or widely shared expressions) costs little.
constexpr int kMaxExpressionDepth = 32;
constexpr int32_t kJudgementBudget = 10000;

void collectGroupNumbers(TPDFReader& r, TPDFObject* list, std::set<int32_t>& into) {
  auto* a = asArray(r.getDirectPDFObject(list, false));
  if (!a) return;
  for (TPDFObject* it : a->FArray)
    if (it && it->getType() == PDF_REFERENCE && it->objectNumber() > 0) into.insert(it->objectNumber());
}

}  // namespace

TOCVisibility::TOCVisibility(TPDFReader& reader) : reader_(reader) {
  try {
    if (!reader.Catalog) return;
    auto* oc = asDictionary(reader.getDirectPDFObject(reader.Catalog->ValueByName("OCProperties"), false));
    if (!oc) return;
    active_ = true;
    auto* d = asDictionary(reader.getDirectPDFObject(oc->ValueByName("D"), false));
    if (!d) return;
    auto* base = asName(reader.getDirectPDFObject(d->ValueByName("BaseState"), false));
    baseOff_ = base && base->Value() == "OFF";
    collectGroupNumbers(reader, d->ValueByName("ON"), on_);
    collectGroupNumbers(reader, d->ValueByName("OFF"), off_);
  } catch (const EPDFError&) {
    // A damaged configuration: what was read stands, the rest is left at
    // its default (on). A failure of the machine ends the job.
  }
}

bool TOCVisibility::groupOn(int32_t objNum) const {
  if (off_.count(objNum) > 0) return false;
  return !baseOff_ || on_.count(objNum) > 0;
}

std::optional<bool> TOCVisibility::groupItem(TPDFObject* item) {
  if (!item || item->getType() != PDF_REFERENCE || item->objectNumber() <= 0) return std::nullopt;
  if (!asDictionary(reader_.getDirectPDFObject(item, false))) return std::nullopt;
  return groupOn(item->objectNumber());
}

std::optional<bool> TOCVisibility::expression(TPDFObject* ve, int depth) {
  if (depth > kMaxExpressionDepth || --budget_ < 0) return std::nullopt;
  TPDFObject* v = reader_.getDirectPDFObject(ve, false);
  if (asDictionary(v)) return groupItem(ve);
  auto* a = asArray(v);
  if (!a || a->itemCount() < 2) return std::nullopt;
  auto* opName = asName(reader_.getDirectPDFObject(a->getItems(0), false));
  if (!opName) return std::nullopt;
  const RawByteString op = opName->Value();
  if (op == "Not") {
    const std::optional<bool> r = expression(a->getItems(1), depth + 1);
    return r ? std::optional<bool>(!*r) : std::nullopt;
  }
  if (op != "And" && op != "Or") return std::nullopt;
  // Operands that name nothing are left out, as if absent.
  bool anyTrue = false, anyFalse = false;
  for (int32_t i = 1; i < a->itemCount() && budget_ >= 0; ++i) {
    const std::optional<bool> r = expression(a->getItems(i), depth + 1);
    if (!r) continue;
    (*r ? anyTrue : anyFalse) = true;
  }
  if (!anyTrue && !anyFalse) return std::nullopt;
  return op == "And" ? !anyFalse : anyTrue;
}

std::optional<bool> TOCVisibility::membership(TPDFObject* ocmd) {
  auto* d = asDictionary(ocmd);
  if (!d) return std::nullopt;
  // An expression, when there is one, decides alone.
  if (asArray(reader_.getDirectPDFObject(d->ValueByName("VE"), false))) return expression(d->ValueByName("VE"), 0);
  bool anyOn = false, anyOff = false;
  TPDFObject* groups = d->ValueByName("OCGs");
  if (auto* a = asArray(reader_.getDirectPDFObject(groups, false))) {
    for (int32_t i = 0; i < a->itemCount() && --budget_ >= 0; ++i) {
      const std::optional<bool> on = groupItem(a->getItems(i));
      if (on) (*on ? anyOn : anyOff) = true;
    }
  } else if (const std::optional<bool> on = groupItem(groups)) {
    (*on ? anyOn : anyOff) = true;
  }
  // Without a group it names, the dictionary hides nothing.
  if (!anyOn && !anyOff) return std::nullopt;
  auto* p = asName(reader_.getDirectPDFObject(d->ValueByName("P"), false));
  const RawByteString policy = p ? p->Value() : RawByteString("AnyOn");
  if (policy == "AllOn") return !anyOff;
  if (policy == "AnyOff") return anyOff;
  if (policy == "AllOff") return !anyOn;
  return anyOn;
}

bool TOCVisibility::hides(TPDFObject* oc) {
  if (!active_ || !oc) return false;
  try {
    budget_ = kJudgementBudget;
    auto* d = asDictionary(reader_.getDirectPDFObject(oc, false));
    if (!d) return false;
    const RawByteString type = getTypeName(d);
    const int32_t n = oc->getType() == PDF_REFERENCE ? oc->objectNumber() : -1;
    if (type == "OCG") return n > 0 && !groupOn(n);
    if (type != "OCMD") return false;
    if (n > 0) {
      auto it = judged_.find(n);
      if (it != judged_.end()) return !it->second;
    }
    std::optional<bool> judged = membership(d);
    // A judgement cut short by the budget is no judgement.
    if (budget_ < 0) judged.reset();
    const bool shown = judged.value_or(true);
    if (n > 0) judged_[n] = shown;
    return !shown;
  } catch (const EPDFError&) {
    // Content whose layer is damaged beyond reading stays; a failure of the
    // machine ends the job, never shows what a viewer hides.
    return false;
  }
}

std::set<RawByteString> TOCVisibility::hiddenNames(TPDFDictionary* properties) {
  std::set<RawByteString> hidden;
  if (!properties) return hidden;
  for (int32_t i = 0; i < properties->ItemCount(); ++i) {
    TPDFDictionaryElement e = properties->getItems(i);
    if (hides(e.Value)) hidden.insert(e.Key);
  }
  return hidden;
}
