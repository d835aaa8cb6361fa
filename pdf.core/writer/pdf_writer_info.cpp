// Document information dictionary and catalog: the last objects of a job,
// written after every page and document-level part.
#include <sys/stat.h>

#include <fstream>
#include <tuple>

#include "config.h"
#include "icc_header.h"
#include "pdf_dates.h"
#include "pdf_exception.h"
#include "pdf_metadata.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"

namespace {

// Whether the output's fields (held in list until the catalog is written)
// hold a signature field. A field type given other than as a name might be
// one: it counts.
bool holdsSignatureField(const TPDFObjectsList* list) {
  if (!list) return false;
  for (TPDFObject* o : list->FList) {
    auto* d = asDictionary(o);
    TPDFObject* ft = d ? d->ValueByName("FT") : nullptr;
    if (!ft) continue;
    auto* name = asName(ft);
    if (!name || name->Value() == "Sig") return true;
  }
  return false;
}

const char* const kPageModeNames[] = {"", "UseNone", "UseOutlines", "UseThumbs",
                                      "UseOC", "UseAttachments", "FullScreen"};
const char* const kPageLayoutNames[] = {"SinglePage", "OneColumn", "TwoColumnLeft",
                                        "TwoColumnRight", "TwoPageLeft", "TwoPageRight", ""};
const char* const kViewerPrefNames[] = {"HideToolbar", "HideMenubar", "HideWindowUI",
                                        "FitWindow", "CenterWindow", "DisplayDocTitle"};

TPDFObject* ref(int32_t n) { return TPDFIndirectObject::createIndirect(n); }

bool regularFileExists(const UnicodeString& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The profile's bytes when the file is an ICC profile (its header signature
// "acsp" at byte 36), else empty. Profiles are small; a huge file is refused.
RawByteString readICCProfile(const UnicodeString& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return RawByteString();
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 128 || size > (64 << 20)) return RawByteString();
  in.seekg(0);
  RawByteString data(static_cast<size_t>(size), '\0');
  if (!in.read(data.data(), size)) return RawByteString();
  if (data.size() < 128 || data.compare(36, 4, "acsp") != 0) return RawByteString();
  return data;
}

}  // namespace

void TPDFWriter::createInfo(bool writeObj) {
  if (Aborted()) return;
  if (Info->objectNumber() < 1) Info->setObjectNumber(getLastObjectNumber(false, false, nullptr));
  const std::pair<const char*, const RawByteString*> fields[] = {
      {"Title", &Title},       {"Author", &Author},   {"Subject", &Subject},
      {"Keywords", &Keywords}, {"Creator", &Creator}, {"Producer", &Producer}};
  for (const auto& [key, value] : fields) {
    if (!value->empty()) Info->addItem(key, TPDFString::createString(*value));
  }
  // A date kept from an input stands as it was written. PDF/A wants the
  // packet's date beside each Info date, and the packet leaves out a date
  // that cannot be read: such a date is left out of both.
  const std::tuple<const char*, const RawByteString&, TDateTime> dates[] = {
      {"CreationDate", CreationDateStr, _CreationDate}, {"ModDate", ModDateStr, _ModDate}};
  for (const auto& [key, kept, taken] : dates) {
    TWrittenDate readable;
    if (kept.empty()) Info->addItem(key, TPDFString::createString(dateTimeToPDFDate(taken, _DateOffset)));
    else if (!FPDFA || readWrittenDate(kept, readable)) Info->addItem(key, TPDFString::createString(kept));
    else Info->removeItem(key);
  }
  if (!FPDFA) {
    try {
      for (const TDocInfo& d : CustomDocInfo) {
        // A key from outside text must read back as the same bytes.
        RawByteString key = escapeNameFromText(encodeTextString(d.name, false));
        if (key.empty() || Info->ValueByName(key)) continue;
        Info->addItem(key, TPDFString::createString(encodeTextString(d.value, false)));
      }
    } catch (const EPDFError&) {
      // A name or value that cannot be encoded: the entries added so far stay.
    }
  }
  if (writeObj) {
    writePDFObject(Info, false, false);
  } else {
    addPDFObject(Info, true);
  }
}

void TPDFWriter::writeOutputIntent() {
  UnicodeString file;
  const UnicodeString& oi = FOutputIntent;
  const UnicodeString iccDir = getICCDir();
  if (oi == "gray") {
    if (!iccDir.empty()) file = iccDir + "gray.icm";
  } else if (oi == "srgb" || oi == "rgb") {
    if (!iccDir.empty()) file = iccDir + "srgb.icm";
  } else if (oi == "cmyk" || oi == "swop") {
    if (!iccDir.empty()) file = iccDir + "cmyk.icm";
  } else if (regularFileExists(oi)) {
    file = oi;
  }
  // An output intent without a real profile makes an invalid PDF/A file:
  // fail instead of writing one.
  RawByteString iccData = file.empty() || !regularFileExists(file) ? RawByteString() : readICCProfile(file);
  if (iccData.empty()) {
    throw EPDFError("No usable ICC profile for the PDF/A output intent \"" + oi + "\"");
  }
  TPDFStream* profile = TPDFStream::createStream();
  profile->setObjectNumber(getLastObjectNumber(false, false, nullptr));
  addPDFObject(profile, false);
  profile->setStreamContent(iccData);
  // N is required; it follows the profile's own colour space (RGB when the
  // header names another).
  const int32_t components = iccHeaderComponents(profile->MemoryStream());
  profile->Attributes()->addNumberItem("N", components ? components : 3);
  TPDFDictionary* intent = TPDFDictionary::createDictionary();
  intent->addNameItem("Type", "OutputIntent");
  intent->addNameItem("S", "GTS_PDFA1");
  intent->addItem("OutputConditionIdentifier", TPDFString::createString("RGB"));
  intent->addItem("Info", TPDFString::createString("Model: "));
  intent->addItem("RegistryName", TPDFString::createString("http://www.color.org"));
  intent->addItem("DestOutputProfile", ref(profile->objectNumber()));
  TPDFArray* intents = TPDFArray::createArray();
  intents->addItem(intent);
  Catalog->addItem("OutputIntents", intents);
}

void TPDFWriter::writeMetadata() {
  if (!MetaData) return;
  if (MetaData->MemoryStream().empty() && MetaData->streamType() == MEMORY_STM) {
    setMetadataStream(this);
  }
  if (MetaData->objectNumber() < 1) MetaData->setObjectNumber(getLastObjectNumber(false, false, nullptr));
  Catalog->addItem("Metadata", ref(MetaData->objectNumber()));
  writePDFObject(MetaData, false, false);
}

void TPDFWriter::createCatalog() {
  setStatusText("Creating catalog");
  if (Aborted() || step_createCatalog) return;
  step_createCatalog = true;

  if (Catalog->objectNumber() < 1) Catalog->setObjectNumber(getLastObjectNumber(false, false, nullptr));
  if (FEncryptOutput && FEncryptionObj && FEncryptionObj->objectNumber() < 1) {
    FEncryptionObj->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    addPDFObject(FEncryptionObj, true);
  }
  Catalog->addNameItem("Type", "Catalog");
  freeAndNilSafe(NamesDict);
  freeAndNilSafe(NamesKids);

  if (AcroForm && AcroFormFieldsArray) {
    AcroForm->addItem("Fields", AcroFormFieldsArray);
    AcroFormFieldsArray = nullptr;  // the form owns it now
  }
  if (AcroForm && !AcroForm->ValueByName("Fields")) AcroForm->addItem("Fields", TPDFArray::createArray());
  // SigFlags say the document holds signatures; an output whose pages left
  // the input's signature fields behind holds none.
  if (AcroForm && AcroForm->ValueByName("SigFlags") && !holdsSignatureField(AnnotsObjectsList))
    AcroForm->removeItem("SigFlags", true);

  settleHeldAnnotations();
  if (AnnotsObjectsList && AnnotsObjectsList->ItemCount() > 0) writePDFObjectsList(AnnotsObjectsList, false);
  closeOldObjsRecords(OldAnnotsObjects);
  closeOldObjsRecords(OldThreadsObjects);

  // One leaf per name tree, keys in byte order.
  const std::pair<const char*, TPDFObjectList*> trees[] = {
      {"Dests", FRemoveNamedDests ? nullptr : Names_Dests},
      {"AP", Names_AP},
      {"JavaScript", Names_JavaScript},
      {"Pages", Names_Pages},
      {"Templates", Names_Templates},
      {"IDS", Names_IDS},
      {"URLS", Names_URLS},
      {"EmbeddedFiles", Names_EmbeddedFiles},
      {"AlternatePresentations", Names_AlternatePresentations},
      {"Renditions", Names_Renditions}};
  for (const auto& [treeName, list] : trees) {
    if (!list || list->ItemCount() == 0) continue;
    TPDFArray* names = TPDFArray::createArray();
    TPDFDictionary* leaf = TPDFDictionary::createDictionary();
    leaf->addItem("Names", names);
    for (const RawByteString& key : list->getAllKeys(true)) {
      if (Aborted()) {
        freeAndNilSafe(leaf);
        return;
      }
      RawByteString k = key;
      if (RawByteString(treeName) == "EmbeddedFiles") k = encodeTextString(decodeTextString(key), true);
      names->addItem(TPDFString::createString(k));
      TPDFObject* v = copyPDFObject(list->ValueByName(key));
      names->addItem(v ? v : TPDFNull::createNull());
    }
    leaf->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    if (!NamesDict) {
      NamesDict = TPDFDictionary::createDictionary();
      NamesDict->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    }
    NamesDict->addItem(treeName, ref(leaf->objectNumber()));
    writePDFObject(leaf, false, true);
  }
  if (NamesDict && NamesDict->objectNumber() > 0 && NamesDict->ItemCount() > 0) {
    Catalog->addItem("Names", ref(NamesDict->objectNumber()));
    writePDFObject(NamesDict, false, false);
  }

  if (StructTreeRoot && StructObjectsList && StructObjectsList->ItemCount() > 0) {
    if (StructTreeRoot->objectNumber() < 1) StructTreeRoot->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    Catalog->addItem("StructTreeRoot", ref(StructTreeRoot->objectNumber()));
    writePDFObject(StructTreeRoot, false, false);
    writePDFObjectsList(StructObjectsList, false);
  } else if (TPDFDictionary* mark = Catalog->PDFDictionaryByName("MarkInfo")) {
    // Without a structure tree the output is no tagged document.
    mark->removeItem("Marked", true);
    if (mark->ItemCount() == 0) Catalog->removeItem("MarkInfo", true);
  }
  if (Threads) {
    if (Threads->objectNumber() < 1) Threads->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    Catalog->addItem("Threads", ref(Threads->objectNumber()));
    writePDFObject(Threads, false, false);
    if (ThreadsObjectsList && ThreadsObjectsList->ItemCount() > 0) writePDFObjectsList(ThreadsObjectsList, false);
  }
  if (OutlinesRoot && OutlinesRoot->objectNumber() > 0) {
    Catalog->addItem("Outlines", ref(OutlinesRoot->objectNumber()));
    writePDFObject(OutlinesRoot, false, false);
    writePDFObjectsList(OutlinesObjectsList, false);
  }
  if (LayersObjectsList) {
    for (int32_t i = LayersObjectsList->ItemCount() - 1; i >= 0; --i) {
      writePDFObject(LayersObjectsList->getObject(i), false, false);
    }
  }
  if (Collection) {
    if (Collection->objectNumber() < 1) Collection->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    Catalog->addItem("Collection", ref(Collection->objectNumber()));
    writePDFObjectsList(CollectionObjectsList, false);
    writePDFObject(Collection, false, false);
  }
  if (AcroForm && AcroForm->objectNumber() > 0) {
    Catalog->addItem("AcroForm", ref(AcroForm->objectNumber()));
    writePDFObject(AcroForm, false, false);
  }

  if (Root->objectNumber() < 1) Root->setObjectNumber(getLastObjectNumber(false, false, nullptr));
  writePageTree();
  writePDFObject(Root, false, false);

  if (OCProperties) {
    if (OCProperties->objectNumber() < 1) OCProperties->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    Catalog->addItem("OCProperties", ref(OCProperties->objectNumber()));
    writePDFObject(OCProperties, false, false);
  }
  // Pages that all show their numbers need no label tree: an empty one
  // labels no page 0, which readers refuse.
  if (PageLabels && PageLabels->itemCount() > 0) {
    writePDFObjectsList(PageLabelsObjectsList, false);
    TPDFDictionary* labels = TPDFDictionary::createDictionary();
    labels->setObjectNumber(getLastObjectNumber(false, false, nullptr));
    labels->addItem("Nums", PageLabels);
    PageLabels = nullptr;  // the label dictionary owns the array now
    Catalog->addItem("PageLabels", ref(labels->objectNumber()));
    writePDFObject(labels, false, true);
  }
  Catalog->addItem("Pages", ref(Root->objectNumber()));

  if (FPDFA && FOutputIntent != "default") writeOutputIntent();
  writeMetadata();

  // The layers panel shows the optional-content properties: without them
  // the mode names nothing to show.
  const bool layersPanelWithoutLayers = PageMode == pmUseOC && !Catalog->ValueByName("OCProperties");
  if (PageMode != pmNone && PageMode >= pmNone && PageMode <= pmFullScreen && !layersPanelWithoutLayers) {
    Catalog->addNameItem("PageMode", kPageModeNames[PageMode]);
  }
  if (PageLayout != plNone && PageLayout >= plSinglePage && PageLayout < plNone) {
    Catalog->addNameItem("PageLayout", kPageLayoutNames[PageLayout]);
  }
  if (ViewerPreferences != 0) {
    TPDFDictionary* vp = TPDFDictionary::createDictionary();
    for (int i = vpHideToolbar; i <= vpDisplayDocTitle; ++i) {
      if (ViewerPreferences & vpBit(static_cast<TPDFViewerPreference>(i))) {
        vp->addItem(kViewerPrefNames[i], TPDFBoolean::createBoolean(true));
      }
    }
    if (vp->ItemCount() > 0) {
      Catalog->addItem("ViewerPreferences", vp);
    } else {
      freeAndNilSafe(vp);
    }
  }
  if (FExtensionLevel > 0) {
    TPDFObject* e = Catalog->ValueByName("Extensions");
    TPDFDictionary* ext = e && e->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(e) : nullptr;
    if (!ext) {
      if (e) Catalog->removeItem("Extensions", true);
      ext = TPDFDictionary::createDictionary();
      Catalog->addItem("Extensions", ext);
    }
    TPDFDictionary* adbe = TPDFDictionary::createDictionary();
    adbe->addNameItem("BaseVersion", FBaseVersion);
    adbe->addNumberItem("ExtensionLevel", FExtensionLevel);
    ext->addItem("ADBE", adbe);
  }
  if (FRemoveOutlines) Catalog->removeItem("Outlines", true);
  if (FRemoveArticleThreads) Catalog->removeItem("Threads", true);
  if (Aborted()) return;
  writePDFObject(Catalog, false, false);
}
