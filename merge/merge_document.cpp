// Per input, after its pages: the document-level parts (first input's
// information and settings, name trees, structure, annotations, labels,
// layers, threads, outlines, form), new bookmarks and the version raise.
#include "job_text.h"
#include "merge_job.h"
#include "merge_text.h"
#include "output_settings.h"

namespace {

UnicodeString baseName(const UnicodeString& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isBlank(const UnicodeString& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

void firstInputSettings(TMergeJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;

  job.result = merge_rc::DocInfo;
  job.infoCreationDate = copyInputInfo(r, w);

  job.result = merge_rc::ViewerSettings;
  w.Producer = mergeProducerText();
  if (!job.infoCreationDate.empty()) w.CreationDateStr = job.infoCreationDate;

  applyInputViewerSettings(r, w, p);
}

// An outline root without items is no outline: the input's new bookmark is
// made once, by the merge, as for an input without one.
bool hasOutlineTree(TPDFReader& r) {
  if (!r.Catalog) return false;
  auto* root = dynamic_cast<TPDFDictionary*>(r.getPDFObject(r.Catalog->ValueByName("Outlines")));
  return root && root->ValueByName("First");
}

void newBookmarks(TMergeJob& job) {
  TPDFWriter& w = *job.writer;
  const TMERGEparams& p = job.p;
  RawByteString bkTitle = pdfTextString(baseName(job.fileName));
  if (!isBlank(job.title)) bkTitle = pdfTextString(job.title);
  const int32_t total = w.getNumberOfPages();
  int32_t parent = -1;
  for (int32_t j = job.prevPages + 1; j <= total; ++j) {
    const RawByteString dest = "destpage=" + std::to_string(j);
    if (j == job.prevPages + 1) {
      parent = w.addBookmark(bkTitle, -1, dest);
    } else if (p.createPageBookmarks) {
      w.addBookmark("page " + std::to_string(j - job.prevPages), parent, dest);
    } else {
      break;
    }
  }
}

// The input's claim joins those of the inputs before it. The intent the
// output may carry is the first input's: a claim that holds has every
// input's intent of the same colour components.
void takePdfaFacts(TMergeJob& job) {
  TPDFReader& r = *job.reader;
  TPdfaInputFacts facts;
  facts.claims = r.isPDFA;
  facts.part = r.PDFA_part;
  facts.conformance = r.PDFA_conformance;
  if (facts.claims) facts.components = outputIntentComponents(r);
  const bool first = !job.pdfa.taken();
  job.pdfa.take(facts, job.shownName);
  if (!job.pdfa.holds()) {
    job.pdfaIntent.clear();
    mergePdfaWriterOff(job);
  } else if (first) {
    job.pdfaIntent = takeOutputIntent(r);
  }
}

}  // namespace

void mergeDocumentParts(TMergeJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;
  TMergeObserver& obs = job.obs;

  if (job.firstInput) {
    job.firstInput = false;
    firstInputSettings(job);
  }
  job.result = merge_rc::OutputIntent;
  if (p.preservePDFA) takePdfaFacts(job);
  job.abortCheck();

  job.result = merge_rc::Names;
  obs.stepStarting("merging names");
  w.importNames(&r, false);
  job.abortCheck();
  if (!p.removeTaggedInfo) {
    job.result = merge_rc::Tagged;
    obs.stepStarting("merging tagged info");
    w.importTaggedInfo(&r, job.fullFile, false, false);
  }
  job.abortCheck();
  if (!p.removeAnnotations) {
    job.result = merge_rc::Annots;
    obs.stepStarting("merging annotations");
    w.importAnnotations(&r, false, p.fixBadSignAnnot, false);
  }
  job.abortCheck();
  if (!p.removePageLabels) {
    job.result = merge_rc::Labels;
    obs.stepStarting("merging page labels");
    w.importPageLabels(&r);
  }
  job.abortCheck();
  if (!p.removeLayers) {
    job.result = merge_rc::Layers;
    obs.stepStarting("merging layers");
    w.importLayers(&r);
  }
  job.abortCheck();
  if (!p.removeArticleThreads) {
    job.result = merge_rc::Threads;
    obs.stepStarting("merging article threads");
    w.importArticleThreads(&r);
  }
  job.abortCheck();
  // Asked before the import, which may put the input's items under a new root.
  const bool outlineTree = hasOutlineTree(r);
  if (!p.doNotImportOriginal) {
    job.result = merge_rc::Outlines;
    obs.stepStarting("merging bookmarks");
    w.importOutlines(&r, p.createNewBookmarks && outlineTree, job.title, p.fixZoom, false, p.BookmarkOpenDepth);
  }
  if (!p.removeAcroForms) {
    job.result = merge_rc::Form;
    obs.stepStarting("merging forms");
    w.importAcroForm(&r, p.renameDuplicateFormFields);
  }
  job.abortCheck();

  job.result = merge_rc::NewBookmarks;
  if (p.createNewBookmarks && (p.doNotImportOriginal || !outlineTree)) {
    obs.stepStarting("creating page level bookmarks");
    newBookmarks(job);
  }
  if (p.Ver.empty()) {
    const TVersion out = parseVersion(w.PDFVersion(), w.PDFExtensionLevel());
    const TVersion in = parseVersion(r.PDFVersion(), r.PDFExtensionLevel());
    if (compareVersions(out, in) < 0) w.setPDFVersion(r.PDFVersion() + "_" + std::to_string(r.PDFExtensionLevel()));
  }

  job.result = merge_rc::CatalogEntries;
  // A PDF/A input's intent reaches the output only with the claim.
  w.skipInputOutputIntents = p.preservePDFA && r.isPDFA;
  w.importCatalogEntries(&r, p.importSignature);
  w.auxXref.clear();
  if (p.deleteFilesAfterMerging) job.mergedInputs.push_back({job.fileName, job.openedInput()});
  job.freeReader();
  job.hookEvent();
  obs.inputDone();
}
