// The inspection engine: the facts of one open PDF document in one record,
// the outline objects it holds, and the list of the fonts its pages and form
// use. It only reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data_types.h"
#include "pdf_reader.h"
#include "pdf_types.h"

// One font of the font list.
struct TFontInfo {
  RawByteString fontname;
  RawByteString fonttype;
  bool embedded = false;
  bool subset = false;
  RawByteString encoding;
};

// One cached page.
struct TPageInfo {
  int32_t pageNum = 0;
  int32_t Rotation = 0;
  TPDFRect CB{};  // crop box
  TPDFRect MB{};  // media box
  bool parsed = false;
};

// The deep copies of the outline objects, owned by one record. A copy of a
// record starts without them: they move with the record that gathered them
// and are never shared.
class TOutlineCopies {
 public:
  TOutlineCopies() = default;
  explicit TOutlineCopies(TPDFObjectsList* list) : list_(list) {}
  TOutlineCopies(const TOutlineCopies&) {}
  TOutlineCopies& operator=(const TOutlineCopies& other) {
    if (this != &other) reset();
    return *this;
  }
  TOutlineCopies(TOutlineCopies&& other) noexcept : list_(other.list_) { other.list_ = nullptr; }
  TOutlineCopies& operator=(TOutlineCopies&& other) noexcept;
  ~TOutlineCopies() { reset(); }

  TPDFObjectsList* get() const { return list_; }
  explicit operator bool() const { return list_ != nullptr; }
  // Frees the copies (under the caller's object heap) and takes `list`.
  void reset(TPDFObjectsList* list = nullptr) noexcept;
  // Gives up ownership without freeing.
  TPDFObjectsList* release() noexcept {
    TPDFObjectsList* l = list_;
    list_ = nullptr;
    return l;
  }

 private:
  TPDFObjectsList* list_ = nullptr;
};

// Page layout and page mode codes of the facts (not the merge's codes).
int32_t pageLayoutCode(const RawByteString& name);
int32_t pageModeCode(const RawByteString& name);

struct TScrutarParams {
  UnicodeString ver;
  UnicodeString extLevel;
  bool isEncrypted = false;
  UnicodeString encryptionType;
  bool encryptMeta = true;
  int32_t permissions = 0xFFFF;
  int32_t encryptRevision = 0;  // R of the security handler, 0 when unencrypted
  bool hasOpenPassword = false;
  bool onlyAttachmentsEncrypted = false;
  bool isLinearized = false;
  bool isSigned = false;  // usage rights (Perms), or a signed field anywhere in the field tree
  bool isPDFA = false;    // the XMP packet claims a PDF/A part, whatever the output intents
  int32_t numPages = 0;
  UnicodeString docTitle;
  UnicodeString docAuthor;
  UnicodeString docSubject;
  UnicodeString docKeywords;
  UnicodeString originTool;
  UnicodeString docProducer;
  bool hasAcroForms = false;
  bool hasMetadata = false;
  bool isTagged = false;
  bool hasOutlines = false;      // the catalog has an Outlines entry
  bool hasOutlineItems = false;  // the outline has an item to list
  UnicodeString ModDate;
  UnicodeString CreateDate;
  UnicodeString MetadataStr;
  TOutlineCopies OutlineObjs;
  std::vector<TFontInfo> Fonts;
  // Pages that exist and were read, by page number (a file may claim millions
  // of pages; nothing is held for pages never read).
  std::map<int32_t, TPageInfo> Pages;
  bool hideMenuBar = false;
  bool hideToolbar = false;
  bool hideWindowUI = false;
  bool fitWindow = false;
  bool centerWindow = false;
  bool displayDocTitle = false;
  int32_t pageLayout = 0;
  int32_t pageMode = 0;
  int32_t openMagn = 100;
  int32_t openAtPage = 1;
  RawByteString command;
  UnicodeString pageNums;

  // Resets every fact; extLevel, command and pageNums stay; the outline
  // copies are freed.
  void Init();
};

// Ceiling of the decoded XMP text: one property of an object that lives in a
// client process.
inline constexpr int64_t kMaxMetadataBytes = int64_t(64) << 20;

// Fills `params` from the open reader: 0, or -1 for a nil reader. A damaged
// object read on the way raises (the facts set before it stay).
int32_t collectDocumentInfo(TPDFReader* reader, TScrutarParams& params);

// A new list of deep copies of the objects of `list`, in order; nil for nil.
TPDFObjectsList* cloneObjectsList(const TPDFObjectsList* list);

// The font pass: the Font resources of every page, then the form's. 0, or -1
// when an exception ended it (the entries found stay, sorted).
int32_t collectFonts(TPDFReader* reader, TScrutarParams& params);
// Adds the fonts of one font resource dictionary to params.Fonts.
void addFontsOfDictionary(TPDFReader* reader, TScrutarParams& params, TPDFDictionary* fonts);
bool isFontListed(const std::vector<TFontInfo>& fonts, const RawByteString& name, const RawByteString& type,
                  bool embedded, const RawByteString& encoding);
// Stable sort by name bytes as unsigned values.
void sortFontsByName(std::vector<TFontInfo>& fonts);

// One Bookmark of the outline collection: links are 1-based positions in the
// collection, or -1.
struct TBookmarkInfo {
  UnicodeString title;
  UnicodeString dest;
  int32_t objNum = 0;
  int32_t prev = -1, next = -1, first = -1, last = -1, parent = -1;
};
// The two Bookmark passes over the outline copies: one entry per outline
// item in list order (what the objects reached from the items, such as
// actions, give none); Dest from the item's destination or its GoTo action;
// links through an index by object number.
std::vector<TBookmarkInfo> collectBookmarks(TPDFReader* reader, const TPDFObjectsList* outlineObjs);

// The file as it stands is linearized: the reader found "/Linearized " near
// its start, its first object is a linearization dictionary, and that
// dictionary's L is the file's length from its "%PDF-" header on (an update
// appended since leaves L behind).
bool isLinearizedAsItStands(TPDFReader* reader);

// A page's boxes and rotation, read as a temporary page; false when the
// reader has no such page.
bool readPageInfo(TPDFReader* reader, int32_t page, TPageInfo& out);

// Date text in the user's format: LC_TIME's short date, one blank, its long
// time; the time is left out at exactly midnight. Empty for a date that
// cannot be read.
UnicodeString formatUserDateTime(TDateTime local);
UnicodeString pdfDateText(const RawByteString& pdfDate);
