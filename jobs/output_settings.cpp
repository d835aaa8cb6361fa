/*
 * Implements the writer steps that the merge and the split share. Version texts are parsed and
 * compared, so a cipher only ever raises the output version. Page mode and layout arrive as names
 * or digits and leave as digits. One private search for a PDF/A output intent serves
 * hasUsableOutputIntent, outputIntentComponents and takeOutputIntent, and a TOutputIntentCopy owns
 * its deep copies until addOutputIntent hands them to the writer. writeOutputSequence runs the
 * writer's closing steps in a fixed order.
 */
#include "output_settings.h"

#include <cctype>
#include <utility>
#include <vector>

#include "icc_header.h"
#include "pdf_exception.h"

namespace {

// The names are indexed so that digit d is names[d - 1]; settingDigit matches them exactly, so
// callers lower-case the value first.
const char* const kPageModes[] = {"usenone", "useoutlines", "usethumbs", "useoc", "useattachments", "fullscreen"};
// In digit order 1..6.
const char* const kPageLayouts[] = {"singlepage", "onecolumn", "twopageleft", "twocolumnleft", "twopageright",
                                    "twocolumnright"};
// Page layouts go through this table, while page modes are cast straight from their digit.
const TPDFPageLayout kLayoutByDigit[] = {plSinglePage, plOneColumn, plTwoPageLeft, plTwoColumnLeft, plTwoPageRight,
                                         plTwoColumnRight};

// A lone digit 1..6 wins first, then an exact name: "onecolumn" gives 2, while "7", "" or
// "OneColumn" give 0.
int32_t settingDigit(const RawByteString& value, const char* const (&names)[6]) {
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '6') return value[0] - '0';
  for (int32_t i = 0; i < 6; ++i)
    if (value == names[i]) return i + 1;
  return 0;
}

// Example: {1, 7, 3} gives "1.7_3", and {1, 6, 0} gives "1.6", since an extension level of 0 is
// left out.
RawByteString versionText(const TVersion& v) {
  // Appended piece by piece: GCC 12 warns (wrongly) about operator+ chains
  // of temporaries here at -O2.
  RawByteString t = std::to_string(v.major);
  t += '.';
  t += std::to_string(v.minor);
  if (v.ext > 0) {
    t += '_';
    t += std::to_string(v.ext);
  }
  return t;
}

const char* zoomText(int32_t magn) {
  switch (magn) {
    case 1: return "actualsize";
    case 2: return "fitwindow";
    case 3: return "fitwidth";
    case 4: return "fitheight";
    case 5: return "fitvisible";
    default: return nullptr;
  }
}

}  // namespace

// Parts missing from the text keep TVersion's defaults: "1.4" gives {1, 4, 0}, "1.7 8" gives {1,
// 7, 8}, and "" gives {1, 0, 0}.
TVersion parseVersion(const RawByteString& text, int32_t extLevel) {
  TVersion v;
  size_t i = 0;
  auto number = [&](int& out) {
    int n = 0;
    bool any = false;
    // The cap keeps n below ten million, so the int never overflows; digits past the cap stay
    // unread and end the parse.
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

void raiseVersionForCipher(TPDFWriter& w, int32_t keyLength, bool aes, bool encryptMeta) {
  if (keyLength < 128) return;
  // RC4 with clear metadata is written with crypt filters (V 4): 1.5.
  TVersion needed{1, encryptMeta ? 4 : 5, 0};
  // Later lines override earlier ones. 128-bit RC4 needs 1.4 with encrypted metadata and 1.5
  // without; AES needs 1.6; key length 256 gives 1.7_3 and 257 gives 1.7_8.
  if (aes) needed = {1, 6, 0};
  if (keyLength == 256) needed = {1, 7, 3};
  if (keyLength == 257) needed = {1, 7, 8};
  // Example: a writer at "1.7" with extension level 0 and key length 257 compares below 1.7_8, so
  // it is set to "1.7_8".
  const TVersion current = parseVersion(w.PDFVersion(), w.PDFExtensionLevel());
  // Only ever raised: a file that declares more than the cipher needs keeps it.
  if (compareVersions(current, needed) < 0) w.setPDFVersion(versionText(needed));
}

int32_t pageModeDigit(const RawByteString& value) { return settingDigit(value, kPageModes); }
int32_t pageLayoutDigit(const RawByteString& value) { return settingDigit(value, kPageLayouts); }
TPDFPageLayout pageLayoutOfDigit(int32_t digit) {
  return digit >= 1 && digit <= 6 ? kLayoutByDigit[digit - 1] : plNone;
}

RawByteString copyInputInfo(TPDFReader& r, TPDFWriter& w, RawByteString* modDate) {
  RawByteString creationDate;
  if (!r.Trailer || !w.Info) return creationDate;
  auto* info = asDictionary(r.getPDFObject(r.Trailer->ValueByName("Info")));
  if (!info) return creationDate;
  for (int32_t i = 0; i < info->ItemCount(); ++i) {
    TPDFDictionaryElement item = info->getItems(i);
    TPDFObject* value = r.getPDFObject(item.Value);
    if (!value) continue;
    // Every entry is copied whatever its type; only string values feed the returned dates.
    w.Info->addItem(item.Key, copyPDFObject(value));
    if (value->getType() != PDF_STRING) continue;
    if (item.Key == "CreationDate") creationDate = static_cast<TPDFString*>(value)->Value();
    if (item.Key == "ModDate" && modDate) *modDate = static_cast<TPDFString*>(value)->Value();
  }
  return creationDate;
}

namespace {

// The input's first PDF/A output intent (S GTS_PDFA1) with an ICC profile
// stream, and that profile; nulls when it carries none. Intents for other
// standards (GTS_PDFX) may come first: they describe another condition.
std::pair<TPDFDictionary*, TPDFStream*> usableOutputIntent(TPDFReader& r) {
  if (!r.Catalog) return {};
  TPDFObject* intents = r.getPDFObject(r.Catalog->ValueByName("OutputIntents"));
  std::vector<TPDFObject*> candidates;
  // OutputIntents may be a lone object instead of an array; it is then tried as the only
  // candidate.
  if (auto* a = asArray(intents)) candidates.assign(a->FArray.begin(), a->FArray.end());
  else candidates.push_back(intents);
  for (TPDFObject* c : candidates) {
    TPDFDictionary* intent = asDictionary(r.getPDFObject(c));
    TPDFName* s = intent ? asName(r.getPDFObject(intent->ValueByName("S"))) : nullptr;
    if (!s || s->Value() != "GTS_PDFA1") continue;
    TPDFStream* profile = intent ? asStream(r.getPDFObject(intent->ValueByName("DestOutputProfile"))) : nullptr;
    // An intent with S GTS_PDFA1 but no profile stream is passed over, and the search goes on.
    if (profile) return {intent, profile};
  }
  return {};
}

}  // namespace

bool hasUsableOutputIntent(TPDFReader& r) { return usableOutputIntent(r).second != nullptr; }

int32_t outputIntentComponents(TPDFReader& r) {
  TPDFStream* profile = usableOutputIntent(r).second;
  if (!profile) return -1;
  // The profile's own header says what it describes; N only stands in for a
  // profile that cannot be read.
  try {
    const RawByteString data = r.getStreamBytes(profile);
    // An ICC header is 128 bytes; a shorter stream, or one that fails to decode, falls back to N
    // below.
    if (data.size() >= 128) return iccHeaderComponents(data);
  } catch (const EPDFError&) {
  }
  TPDFNumber* n = asNumber(r.getPDFObject(profile->Attributes()->ValueByName("N")));
  const int64_t v = n ? numberAsInt(n) : 0;
  // A missing N, or any value other than 1, 3 or 4, gives 0.
  return v == 1 || v == 3 || v == 4 ? static_cast<int32_t>(v) : 0;
}

TOutputIntentCopy::~TOutputIntentCopy() { clear(); }

TOutputIntentCopy& TOutputIntentCopy::operator=(TOutputIntentCopy&& other) noexcept {
  if (this != &other) {
    // The holder's own copies are freed before the swap, so other ends empty; the move constructor
    // relies on this with its null members.
    clear();
    std::swap(intent_, other.intent_);
    std::swap(profile_, other.profile_);
  }
  return *this;
}

void TOutputIntentCopy::clear() noexcept {
  freeAndNilSafe(intent_);
  freeAndNilSafe(profile_);
}

TOutputIntentCopy takeOutputIntent(TPDFReader& r) {
  TOutputIntentCopy c;
  const auto [intent, profile] = usableOutputIntent(r);
  // An intent without a profile makes no valid PDF/A file.
  if (!profile) return c;
  c.intent_ = static_cast<TPDFDictionary*>(copyPDFObject(intent));
  c.intent_->setObjectNumber(-1);
  c.profile_ = copyPDFObject(profile);
  return c;
}

bool addOutputIntent(TPDFWriter& w, TOutputIntentCopy& c) {
  if (c.empty() || !w.Catalog) return false;
  const int32_t num = w.getLastObjectNumber(false, false, nullptr);
  c.profile_->setObjectNumber(num);
  // The profile is added under the number getLastObjectNumber gave, and the intent points to it
  // indirectly. Each pointer is nulled once handed on, so the holder's clear leaves them to the
  // writer.
  w.addPDFObject(c.profile_, true);
  c.profile_ = nullptr;
  c.intent_->addItem("DestOutputProfile", TPDFIndirectObject::createIndirect(num));
  TPDFArray* array = TPDFArray::createArray();
  array->addItem(c.intent_);
  c.intent_ = nullptr;
  w.Catalog->addItem("OutputIntents", array);
  w.setOutputIntent("default");
  return true;
}

bool copyOutputIntent(TPDFReader& r, TPDFWriter& w) {
  TOutputIntentCopy c = takeOutputIntent(r);
  return addOutputIntent(w, c);
}

RawByteString catalogName(TPDFReader& r, const char* key) {
  TPDFName* n = r.Catalog ? asName(r.getPDFObject(r.Catalog->ValueByName(key))) : nullptr;
  return n ? n->Value() : RawByteString();
}

TPDFViewerPreferences inputViewerPreferences(TPDFReader& r, bool keepTitleFlag) {
  TPDFViewerPreferences set = 0;
  auto* prefs = r.Catalog ? asDictionary(r.getPDFObject(r.Catalog->ValueByName("ViewerPreferences"))) : nullptr;
  if (!prefs) return set;
  auto flag = [&](const char* key) {
    TPDFObject* v = r.getPDFObject(prefs->ValueByName(key));
    return v && v->getType() == PDF_BOOLEAN && static_cast<TPDFBoolean*>(v)->Value();
  };
  if (flag("HideToolbar")) set |= vpBit(vpHideToolbar);
  if (flag("HideMenubar")) set |= vpBit(vpHideMenubar);
  if (flag("HideWindowUI")) set |= vpBit(vpHideWindowUI);
  if (flag("FitWindow")) set |= vpBit(vpFitWindow);
  if (flag("CenterWindow")) set |= vpBit(vpCenterWindow);
  // keepTitleFlag is true when the options leave displayDocTitle empty, so an option that was
  // given is not overridden by the input.
  if (flag("DisplayDocTitle") && keepTitleFlag) set |= vpBit(vpDisplayDocTitle);
  return set;
}

RawByteString openActionList(int32_t openAtPage, int32_t openMagn) {
  if (openAtPage == 1 && openMagn == 0) return {};
  // Examples: page 1 with zoom 0 gives empty; page 3 with zoom 3 gives "page=3 zoom=fitwidth";
  // page 0 with zoom 7 gives "page=1 zoom=7".
  RawByteString action = "page=" + std::to_string(openAtPage > 1 ? openAtPage : 1);
  if (openMagn > 0) {
    const char* z = zoomText(openMagn);
    action += z ? RawByteString(" zoom=") + z : " zoom=" + std::to_string(openMagn);
  }
  return action;
}

std::string openPagePastEndWarning(int32_t openAtPage, int32_t pages) {
  // Page 12 of a 10-page output warns; page 0 or 1 never does, since those open at page 1 anyway.
  if (openAtPage <= 1 || openAtPage <= pages) return {};
  return "-openpage " + std::to_string(openAtPage) + " is past the last page (" + std::to_string(pages) +
         "): the output opens at page 1";
}

void addOpenAction(TPDFWriter& w, const RawByteString& list) {
  if (list.empty()) return;
  const int32_t num = w.addAction(actPage, -1, list, true);
  if (w.Catalog && num > 0) w.Catalog->addItem("OpenAction", TPDFIndirectObject::createIndirect(num));
}

void writeOutputSequence(TPDFWriter& w, int32_t& result, const std::function<void()>& afterXref,
                         int32_t firstCode) {
  // With the default -120 the codes run from -120 to -125. A step that throws leaves its own code
  // in result, and afterXref runs under the cross-reference code, -123.
  result = firstCode;
  w.createInfo(true);
  result = firstCode - 1;
  w.createCatalog();
  result = firstCode - 2;
  w.writeObjects();
  result = firstCode - 3;
  w.writeXrefTable(false);
  if (afterXref) afterXref();
  result = firstCode - 4;
  w.writeTrailer();
  result = firstCode - 5;
  w.closeFileStream();
}
