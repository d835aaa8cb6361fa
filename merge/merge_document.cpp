// Per input, after its pages: the document-level parts (first input's
// information and settings, name trees, structure, annotations, labels,
// layers, threads, outlines, form), new bookmarks and the version raise.
#include <cctype>

#include "merge_job.h"
#include "merge_text.h"

namespace {

const char* const kPageModes[] = {"usenone", "useoutlines", "usethumbs", "useoc", "useattachments", "fullscreen"};
// In digit order 1..6.
const char* const kPageLayouts[] = {"singlepage", "onecolumn", "twopageleft", "twocolumnleft", "twopageright",
                                    "twocolumnright"};
const TPDFPageLayout kLayoutByDigit[] = {plSinglePage, plOneColumn, plTwoPageLeft, plTwoColumnLeft, plTwoPageRight,
                                         plTwoColumnRight};

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The digit (1..6) of a page mode or layout given as name or digit; 0 for none.
int32_t settingDigit(const RawByteString& value, const char* const (&names)[6]) {
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '6') return value[0] - '0';
  for (int32_t i = 0; i < 6; ++i)
    if (value == names[i]) return i + 1;
  return 0;
}

UnicodeString baseName(const UnicodeString& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isBlank(const UnicodeString& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

void copyInfo(TMergeJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  if (!r.Trailer || !w.Info) return;
  auto* info = dynamic_cast<TPDFDictionary*>(r.getPDFObject(r.Trailer->ValueByName("Info")));
  if (!info) return;
  for (int32_t i = 0; i < info->ItemCount(); ++i) {
    TPDFDictionaryElement item = info->getItems(i);
    TPDFObject* value = r.getPDFObject(item.Value);
    if (!value) continue;
    w.Info->addItem(item.Key, copyPDFObject(value));
    if (item.Key == "CreationDate" && value->getType() == PDF_STRING)
      job.infoCreationDate = static_cast<TPDFString*>(value)->Value();
  }
}

void copyOutputIntent(TMergeJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  TPDFObject* intents = r.Catalog ? r.getPDFObject(r.Catalog->ValueByName("OutputIntents")) : nullptr;
  TPDFDictionary* intent = nullptr;
  if (intents && intents->getType() == PDF_DICTIONARY) {
    intent = static_cast<TPDFDictionary*>(intents);
  } else if (intents && intents->getType() == PDF_ARRAY) {
    TPDFObject* firstItem = r.getPDFObject(static_cast<TPDFArray*>(intents)->getItems(0));
    if (firstItem && firstItem->getType() == PDF_DICTIONARY) intent = static_cast<TPDFDictionary*>(firstItem);
  }
  if (!intent || !w.Catalog) {
    w.setPDFA(false);
    return;
  }
  auto* copy = static_cast<TPDFDictionary*>(copyPDFObject(intent));
  copy->setObjectNumber(-1);
  TPDFObject* profile = r.getPDFObject(intent->ValueByName("DestOutputProfile"));
  if (profile) {
    TPDFObject* profileCopy = copyPDFObject(profile);
    const int32_t num = w.getLastObjectNumber(false, false, nullptr);
    profileCopy->setObjectNumber(num);
    w.addPDFObject(profileCopy, true);
    copy->addItem("DestOutputProfile", TPDFIndirectObject::createIndirect(num));
  }
  TPDFArray* array = TPDFArray::createArray();
  array->addItem(copy);
  w.Catalog->addItem("OutputIntents", array);
  w.setOutputIntent("default");
}

void firstInputSettings(TMergeJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;

  job.result = merge_rc::DocInfo;
  copyInfo(job);
  job.result = merge_rc::OutputIntent;
  if (w.PDFA()) copyOutputIntent(job);

  job.result = merge_rc::ViewerSettings;
  w.Producer = mergeProducerText();
  if (!job.infoCreationDate.empty()) w.CreationDateStr = job.infoCreationDate;

  auto catalogName = [&](const char* key) -> RawByteString {
    TPDFName* n = r.Catalog ? dynamic_cast<TPDFName*>(r.getPDFObject(r.Catalog->ValueByName(key))) : nullptr;
    return n ? n->Value() : RawByteString();
  };
  if (p.pageMode.empty() || p.pageMode == "0") p.pageMode = catalogName("PageMode");
  p.pageMode = lowerAscii(p.pageMode);
  if (int32_t d = settingDigit(p.pageMode, kPageModes)) {
    w.PageMode = static_cast<TPDFPageMode>(d);
    p.pageMode = std::to_string(d);
  }
  if (p.pageLayout.empty() || p.pageLayout == "0") p.pageLayout = catalogName("PageLayout");
  p.pageLayout = lowerAscii(p.pageLayout);
  if (int32_t d = settingDigit(p.pageLayout, kPageLayouts)) {
    w.PageLayout = kLayoutByDigit[d - 1];
    p.pageLayout = std::to_string(d);
  }

  auto* prefs = r.Catalog ? dynamic_cast<TPDFDictionary*>(r.getPDFObject(r.Catalog->ValueByName("ViewerPreferences")))
                          : nullptr;
  if (prefs) {
    auto flag = [&](const char* key) {
      auto* b = dynamic_cast<TPDFBoolean*>(r.getPDFObject(prefs->ValueByName(key)));
      return b && b->Value();
    };
    if (flag("HideToolbar")) w.ViewerPreferences |= vpBit(vpHideToolbar);
    if (flag("HideMenubar")) w.ViewerPreferences |= vpBit(vpHideMenubar);
    if (flag("HideWindowUI")) w.ViewerPreferences |= vpBit(vpHideWindowUI);
    if (flag("FitWindow")) w.ViewerPreferences |= vpBit(vpFitWindow);
    if (flag("CenterWindow")) w.ViewerPreferences |= vpBit(vpCenterWindow);
    if (flag("DisplayDocTitle") && p.displayDocTitle.empty()) w.ViewerPreferences |= vpBit(vpDisplayDocTitle);
  }
  if (p.openMagn <= 0 && r.Catalog) w.OpenMagn = getOpenActionZoom(&r);
}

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

}  // namespace

TVersion parseVersion(const RawByteString& text, int32_t extLevel) {
  TVersion v;
  size_t i = 0;
  auto number = [&](int& out) {
    int n = 0;
    bool any = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n < 1000000) {
      n = n * 10 + (text[i++] - '0');
      any = true;
    }
    if (any) out = n;
    return any;
  };
  number(v.major);
  if (i < text.size() && text[i] == '.') {
    ++i;
    number(v.minor);
  }
  if (i < text.size() && (text[i] == '_' || text[i] == ' ')) {
    ++i;
    number(v.ext);
  }
  if (extLevel >= 0) v.ext = extLevel;
  return v;
}

int compareVersions(const TVersion& a, const TVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.ext != b.ext) return a.ext < b.ext ? -1 : 1;
  return 0;
}

void mergeDocumentParts(TMergeJob& job) {
  TPDFReader& r = *job.reader;
  TPDFWriter& w = *job.writer;
  TMERGEparams& p = job.p;
  TMergeObserver& obs = job.obs;

  if (job.firstInput) {
    job.firstInput = false;
    firstInputSettings(job);
  }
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
  if (!p.doNotImportOriginal) {
    job.result = merge_rc::Outlines;
    obs.stepStarting("merging bookmarks");
    w.importOutlines(&r, p.createNewBookmarks, job.title, p.fixZoom, false, p.BookmarkOpenDepth);
  }
  if (!p.removeAcroForms) {
    job.result = merge_rc::Form;
    obs.stepStarting("merging forms");
    w.importAcroForm(&r, p.renameDuplicateFormFields);
  }
  job.abortCheck();

  job.result = merge_rc::NewBookmarks;
  if (p.createNewBookmarks && (p.doNotImportOriginal || !hasOutlineTree(r))) {
    obs.stepStarting("creating page level bookmarks");
    newBookmarks(job);
  }
  if (p.Ver.empty()) {
    const TVersion out = parseVersion(w.PDFVersion(), w.PDFExtensionLevel());
    const TVersion in = parseVersion(r.PDFVersion(), r.PDFExtensionLevel());
    if (compareVersions(out, in) < 0) w.setPDFVersion(r.PDFVersion() + "_" + std::to_string(r.PDFExtensionLevel()));
  }

  job.result = merge_rc::CatalogEntries;
  w.importCatalogEntries(&r, p.importSignature);
  w.auxXref.clear();
  job.freeReader();
  job.hookEvent();
  job.pdfaSnapshot = w.PDFA();
  job.outputIntentSnapshot = w.OutputIntent();
  if (p.deleteFilesAfterMerging) job.mergedInputs.push_back(job.fileName);
  obs.inputDone();
}
