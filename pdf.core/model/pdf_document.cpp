// The document base shared by the reader and the writer.
#include "custom_object_list.h"
#include "interrupts.h"
#include "pdf_types.h"

TFontsCollection::TFontsCollection() : List(new TCustomObjectList(false)) {}
TFontsCollection::~TFontsCollection() { delete List; }

TPDFObject* TPDFDocument::getPDFObject(TPDFObject*) { return nullptr; }
TPDFObject* TPDFDocument::getDirectPDFObject(TPDFObject*, bool) { return nullptr; }
int32_t TPDFDocument::getNumberOfPages() { return 0; }
int32_t TPDFDocument::getLastObjectNumber(bool, bool, TPDFObject*) { return 0; }
// The base has no pages; an empty rectangle is its answer.
TPDFRect TPDFDocument::getPageSize(int32_t) { return {}; }
TPDFRect TPDFDocument::getPageSize(TPDFObject*) { return {}; }
void TPDFDocument::enumObjects(TPDFObject*, TPDFDictionary*&, bool) {}
void TPDFDocument::addPDFObject(TPDFObject*, bool) {}
void TPDFDocument::writePDFObject(TPDFObject*, bool, bool) {}

void TPDFDocument::setStatus(const RawByteString& text) {
  FStatusMessage = text;
  if (FOnEvent) FOnEvent(this);
}

bool TPDFDocument::Aborted() const { return FAbort || interruptSignal() != 0; }
