// Optional content a viewer hides, taken out of the objects a page or an
// annotation brings into an output that no longer carries the document's
// layers: without them every viewer would draw it.
#pragma once

class TOCVisibility;
class TPDFObject;
class TPDFReader;

// Lends a judge to the writer for the life of one import.
class TLentLayerJudge {
 public:
  TLentLayerJudge(TOCVisibility*& slot, TOCVisibility* judge) : slot_(slot), was_(slot) { slot_ = judge; }
  ~TLentLayerJudge() { slot_ = was_; }
  TLentLayerJudge(const TLentLayerJudge&) = delete;
  TLentLayerJudge& operator=(const TLentLayerJudge&) = delete;

 private:
  TOCVisibility*& slot_;
  TOCVisibility* was_;
};

// The object to write in place of copy (a copy of an input object, still
// under its input number): an empty form XObject under the same number for
// a form or image XObject whose /OC is hidden, so that every Do of it draws
// nothing and nothing dangles; otherwise copy itself, a form's content
// without the marked sections its Properties (for a form without
// Resources, those of what draws it) name hidden. copy is freed
// when replaced.
TPDFObject* withoutHiddenContent(TOCVisibility& judge, TPDFReader& reader, TPDFObject* copy);
