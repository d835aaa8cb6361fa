// Writer steps that the merge and the split share: writer options and
// encryption, the input's document information, output intent and viewer
// settings, the options' document settings, and the writing sequence.
//
// The option records of both jobs name these fields alike, so the steps that
// read options are templates over the record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "data_types.h"
#include "job_text.h"
#include "pdf_reader.h"
#include "pdf_writer.h"

// Version texts "M.m" with an optional "_" or " " and extension level.
struct TVersion {
  int major = 1, minor = 0, ext = 0;
};
TVersion parseVersion(const RawByteString& text, int32_t extLevel = -1);
int compareVersions(const TVersion& a, const TVersion& b);

// Raises the writer's version to what its cipher needs (never lowers it).
void raiseVersionForCipher(TPDFWriter& w, int32_t keyLength, bool aes, bool encryptMeta);

// The digit (1..6) of a page mode or layout given as a lower-case name or a
// digit; 0 for none.
int32_t pageModeDigit(const RawByteString& value);
int32_t pageLayoutDigit(const RawByteString& value);
TPDFPageLayout pageLayoutOfDigit(int32_t digit);

// Every existing entry of the input's Info, deep-copied into the writer's
// Info. Returns the CreationDate bytes; modDate receives the ModDate bytes.
RawByteString copyInputInfo(TPDFReader& r, TPDFWriter& w, RawByteString* modDate = nullptr);

// The input's first usable output intent (S GTS_PDFA1, with an ICC profile
// stream), with a renumbered copy of its profile, becomes the writer's.
// False, and the writer unchanged, when the input carries none.
bool copyOutputIntent(TPDFReader& r, TPDFWriter& w);

// The input carries an intent that copyOutputIntent would take.
bool hasUsableOutputIntent(TPDFReader& r);

// The colour components of the intent copyOutputIntent would take: 1, 3 or
// 4 as its profile's header (else its N) says; 0 when the profile describes
// no Gray, RGB or CMYK space; -1 when the input carries no usable intent.
int32_t outputIntentComponents(TPDFReader& r);

// That intent and its profile copied out of the input, held until a writer
// takes them or dropped with the holder: a job that decides about its
// output intent only after the input is closed.
class TOutputIntentCopy {
 public:
  TOutputIntentCopy() = default;
  TOutputIntentCopy(TOutputIntentCopy&& other) noexcept { *this = std::move(other); }
  TOutputIntentCopy& operator=(TOutputIntentCopy&& other) noexcept;
  TOutputIntentCopy(const TOutputIntentCopy&) = delete;
  TOutputIntentCopy& operator=(const TOutputIntentCopy&) = delete;
  ~TOutputIntentCopy();
  bool empty() const { return !intent_; }
  void clear() noexcept;

 private:
  friend TOutputIntentCopy takeOutputIntent(TPDFReader& r);
  friend bool addOutputIntent(TPDFWriter& w, TOutputIntentCopy& c);
  TPDFDictionary* intent_ = nullptr;
  TPDFObject* profile_ = nullptr;
};
// Empty when the input carries no usable intent.
TOutputIntentCopy takeOutputIntent(TPDFReader& r);
// The writer takes the held intent (the holder is empty after); false when
// there is none.
bool addOutputIntent(TPDFWriter& w, TOutputIntentCopy& c);

// The catalog name value of key ("PageMode", ...), empty when none.
RawByteString catalogName(TPDFReader& r, const char* key);
// The input's viewer preferences that are true; DisplayDocTitle only when
// keepTitleFlag.
TPDFViewerPreferences inputViewerPreferences(TPDFReader& r, bool keepTitleFlag);

// The open action list for a page and a magnification code; empty when none
// is wanted (page 1, zoom 0).
RawByteString openActionList(int32_t openAtPage, int32_t openMagn);
// Adds the open action to the catalog. A page the output lacks gives no
// action at all.
void addOpenAction(TPDFWriter& w, const RawByteString& list);

// The writing sequence, each step setting its result code first (firstCode
// and the five below it); afterXref runs between the cross-reference data and
// the trailer.
void writeOutputSequence(TPDFWriter& w, int32_t& result, const std::function<void()>& afterXref = {},
                         int32_t firstCode = -120);

// Writer options from a job's record: compression, removals, encryption and
// the cipher's version. Layers are removed as the merge removes them, so the
// page import blanks what the input hides.
template <class P>
void applyWriterOptions(TPDFWriter& w, const P& p) {
  w.setCompressObjects(p.COS && !p.Lin);
  w.setRemoveAnnotations(p.removeAnnotations);
  w.setRemoveAcroForms(p.removeAcroForms);
  w.setRemoveArticleThreads(p.removeArticleThreads);
  w.setRemovePageLabels(p.removePageLabels);
  w.setRemoveNamedDests(p.removeNamedDests);
  w.setRemoveTaggedInfo(p.removeTaggedInfo);
  w.setRemoveEmbeddedFiles(p.removeEmbeddedFiles);
  w.setRemoveLayers(p.removeLayers);
  if (p.encrypt && !p.Lin) {
    w.setEncryptOutput(true);
    w.setUserPassword(p.userPwd);
    w.setOwnerPassword(p.ownerPwd);
    w.setEncryptionKeyLength(p.encryptKeyLength == 257 ? 256 : p.encryptKeyLength);
    w.setEncryptMetadata(p.encryptMeta);
    w.setEncryptOnlyAttachments(p.encryptOnlyAttachments);
    w.setPermissions(p.perms);
    if (p.encryptKeyLength >= 128) {
      if (p.aes) w.Cipher = AESCipher;
      if (p.encryptKeyLength == 256) w.Cipher = AES256Cipher;
      if (p.encryptKeyLength == 257) w.Cipher = AES256v2Cipher;
      raiseVersionForCipher(w, p.encryptKeyLength, p.aes, p.encryptMeta);
    }
  }
}

// The input's page mode and layout (when the options keep the input's),
// stored back into the options as digits; the input's viewer preferences;
// the input's open magnification when the options have none.
template <class P>
void applyInputViewerSettings(TPDFReader& r, TPDFWriter& w, P& p) {
  auto lower = [](RawByteString s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  if (p.pageMode.empty() || p.pageMode == "0") p.pageMode = catalogName(r, "PageMode");
  p.pageMode = lower(p.pageMode);
  if (int32_t d = pageModeDigit(p.pageMode)) {
    w.PageMode = static_cast<TPDFPageMode>(d);
    p.pageMode = std::to_string(d);
  }
  if (p.pageLayout.empty() || p.pageLayout == "0") p.pageLayout = catalogName(r, "PageLayout");
  p.pageLayout = lower(p.pageLayout);
  if (int32_t d = pageLayoutDigit(p.pageLayout)) {
    w.PageLayout = pageLayoutOfDigit(d);
    p.pageLayout = std::to_string(d);
  }
  w.ViewerPreferences |= inputViewerPreferences(r, p.displayDocTitle.empty());
  if (p.openMagn <= 0 && r.Catalog) w.OpenMagn = getOpenActionZoom(&r);
}

// The options' document information, page layout and mode digits and viewer
// preferences.
template <class P>
void applyOptionViewerSettings(TPDFWriter& w, const P& p) {
  if (!p.docTitle.empty()) w.Title = pdfTextString(p.docTitle);
  if (!p.docAuthor.empty()) w.Author = pdfTextString(p.docAuthor);
  if (!p.docKeywords.empty()) w.Keywords = pdfTextString(p.docKeywords);
  if (!p.docSubject.empty()) w.Subject = pdfTextString(p.docSubject);
  if (!p.originTool.empty()) w.Creator = pdfTextString(p.originTool);
  if (p.pageLayout.size() == 1 && p.pageLayout[0] >= '1' && p.pageLayout[0] <= '6')
    w.PageLayout = pageLayoutOfDigit(p.pageLayout[0] - '0');
  if (p.pageMode.size() == 1 && p.pageMode[0] >= '1' && p.pageMode[0] <= '6')
    w.PageMode = static_cast<TPDFPageMode>(p.pageMode[0] - '0');
  if (p.hideToolbar) w.ViewerPreferences |= vpBit(vpHideToolbar);
  if (p.hideMenuBar) w.ViewerPreferences |= vpBit(vpHideMenubar);
  if (p.hideWindowUI) w.ViewerPreferences |= vpBit(vpHideWindowUI);
  if (p.fitWindow) w.ViewerPreferences |= vpBit(vpFitWindow);
  if (p.centerWindow) w.ViewerPreferences |= vpBit(vpCenterWindow);
  if (p.displayDocTitle == "true") w.ViewerPreferences |= vpBit(vpDisplayDocTitle);
}

// The warning for an open page past the output's last page, which takes no
// open action (the input's neither); empty when the page is in the output.
std::string openPagePastEndWarning(int32_t openAtPage, int32_t pages);

// The open action of the options; a magnification left open takes the
// writer's (the input's).
template <class P>
void applyOptionOpenAction(TPDFWriter& w, P& p) {
  if (p.openMagn <= 0) p.openMagn = w.OpenMagn;
  addOpenAction(w, openActionList(p.openAtPage, p.openMagn));
}

// The options' document information, page layout and mode digits, viewer
// preferences and open action.
template <class P>
void applyOptionDocumentSettings(TPDFWriter& w, P& p) {
  applyOptionViewerSettings(w, p);
  applyOptionOpenAction(w, p);
}
