// The whole input's judgement of form XObjects' marked sections: the pages'
// resources and those of the forms they reach, each dictionary read once.
#include "pdf_form_layer_marks.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_oc_visibility.h"
#include "pdf_reader.h"

namespace {

class TFormLayerMarksScan {
 public:
  TFormLayerMarksScan(TOCVisibility& judge, TPDFReader& reader,
                      std::unordered_map<int32_t, std::set<RawByteString>>& hidden)
      : judge_(judge), reader_(reader), hidden_(hidden) {}

  // A resource dictionary (or a reference to one): every form its XObjects
  // name is drawn with its Properties.
  void resources(TPDFObject* value) {
    if (value && value->getType() == PDF_REFERENCE && !resourcesSeen_.insert(value->objectNumber()).second) return;
    TPDFDictionary* res = dictOf(value);
    if (!res) return;
    const std::set<RawByteString> names = judge_.hiddenNames(dictOf(res->ValueByName("Properties")));
    TPDFObject* list = res->ValueByName("XObject");
    // A shared XObject dictionary tells the same to whatever hides the same.
    if (list && list->getType() == PDF_REFERENCE && !listsSeen_.emplace(list->objectNumber(), names).second) return;
    TPDFDictionary* xobjects = dictOf(list);
    if (!xobjects) return;
    for (TPDFObject* v : xobjects->FArrayValue) {
      if (!v || v->getType() != PDF_REFERENCE || v->objectNumber() <= 0) continue;
      const int32_t n = v->objectNumber();
      TPDFDictionary* attrs = formAttributes(v);
      if (!attrs) continue;
      if (dictOf(attrs->ValueByName("Resources"))) {
        if (ownResources_.insert(n).second) forms_.push_back(n);
      } else {
        drawnWith(n, names);
      }
    }
  }

  // The forms with resources of their own met so far, and what they reach.
  void formsMet() {
    while (!forms_.empty()) {
      const int32_t n = forms_.back();
      forms_.pop_back();
      TPDFObject* ref = docimport::makeRef(n);
      TPDFDictionary* attrs = nullptr;
      try {
        attrs = formAttributes(ref);
      } catch (...) {
        destroyPDFObject(ref);
        throw;
      }
      destroyPDFObject(ref);
      if (!attrs) continue;
      TPDFObject* res = attrs->ValueByName("Resources");
      TPDFDictionary* own = dictOf(res);
      hidden_[n] = judge_.hiddenNames(own ? dictOf(own->ValueByName("Properties")) : nullptr);
      resources(res);
    }
  }

  // Forms judged by what draws them: a drawer left unread could show what
  // the others hide, so they are not judged at all.
  void forgetInherited() {
    for (int32_t n : inherited_) hidden_.erase(n);
  }

 private:
  TPDFDictionary* dictOf(TPDFObject* o) { return o ? asDictionary(reader_.getDirectPDFObject(o, false)) : nullptr; }

  TPDFDictionary* formAttributes(TPDFObject* ref) {
    auto* form = asStream(reader_.getDirectPDFObject(ref, false));
    TPDFDictionary* attrs = form ? form->Attributes() : nullptr;
    return attrs && getSubtypeName(attrs) == "Form" ? attrs : nullptr;
  }

  // Only what every drawer hides goes.
  void drawnWith(int32_t n, const std::set<RawByteString>& names) {
    if (inherited_.insert(n).second) {
      hidden_[n] = names;
      return;
    }
    std::set<RawByteString>& h = hidden_[n];
    for (auto it = h.begin(); it != h.end();) it = names.count(*it) ? std::next(it) : h.erase(it);
  }

  TOCVisibility& judge_;
  TPDFReader& reader_;
  std::unordered_map<int32_t, std::set<RawByteString>>& hidden_;
  std::unordered_set<int32_t> resourcesSeen_;                     // indirect resource dictionaries
  std::set<std::pair<int32_t, std::set<RawByteString>>> listsSeen_;  // indirect XObject lists
  std::unordered_set<int32_t> ownResources_;                      // forms with their own
  std::unordered_set<int32_t> inherited_;                         // forms without
  std::vector<int32_t> forms_;                                    // met, not yet read
};

}  // namespace

std::shared_ptr<const TFormLayerMarks> TFormLayerMarks::judge(TOCVisibility& judge, TPDFReader& reader,
                                                              const std::function<bool()>& stopped) {
  auto marks = std::make_shared<TFormLayerMarks>();
  TFormLayerMarksScan scan(judge, reader, marks->hidden_);
  bool complete = true;
  int32_t pages = 0;
  try {
    pages = reader.getNumberOfPages();
  } catch (...) {
    complete = false;
  }
  for (int32_t p = 1; p <= pages; ++p) {
    if (stopped()) {
      complete = false;
      break;
    }
    TPDFDictionary* page = nullptr;
    try {
      page = reader.getPageObject(p, true);
      if (page) scan.resources(page->ValueByName("Resources"));
      scan.formsMet();
    } catch (...) {
      complete = false;
    }
    reader.releasePageObject(page);
  }
  if (!complete) scan.forgetInherited();
  return marks;
}
