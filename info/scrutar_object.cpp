/*
 * The automation object of the info library: TQuorel opens one PDF at a time and answers each
 * property from the TScrutarParams record that collectDocumentInfo fills at open. Fonts and
 * bookmarks are built on their first request and kept as value objects in FontsStore and
 * BookmarksStore until close. Pages are read one at a time into the record's Pages map. Every
 * member runs its body through guard, and the kMembers table maps names and dispatch ids onto the
 * same getters and onto thunks for late-bound clients. The shared build number is the only state
 * outside an object, and a mutex guards it.
 */
#include "scrutar_object.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "automation_registry.h"
#include "codepage.h"
#include "pdf_info.h"
#include "pdf_text_strings.h"
#include "temp_files.h"

namespace scrutar {

using namespace qauto;

namespace {

// Guards buildNumber, which library load and unload write and the version getters of any object
// read.
std::mutex moduleMutex;
std::string buildNumber = "1";

// Nothing but the exception's message marks a wrong or missing password; either phrase counts.
bool messageNamesPassword(const std::string& message) {
  return message.find("Invalid password") != std::string::npos ||
         message.find("Bad user password") != std::string::npos;
}

class TQuorel final : public ObjectBase<IQuorel> {
 public:
  // Init keeps extLevel, command and pageNums and frees the outline copies; the bookmark
  // collection is marked for rebuilding.
  void Initialize() {
    iParams.Init();
    bookmarksParsed = false;
  }
  // Closing here frees the reader and the outline copies under this object's heap before the heap
  // itself goes.
  ~TQuorel() override { closePDF(); }

  HRESULT getIDsOfNames(std::string_view name, int32_t& dispid) override;
  HRESULT invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override;
  HRESULT supportsErrorInfo(const Guid& iid) override { return iid == IID_IQuorel ? S_OK : S_FALSE; }

  // With major 2, minor 5 and build "17" this reads "2.5 build 17"; the build part is read under
  // the module mutex.
  HRESULT get_version(Bstr* v) override {
    return guard([&] {
      *v = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + " build " + moduleBuildNumber();
    });
  }
  HRESULT get_versionMinor(int32_t* v) override { return guard([&] { *v = kVersionMinor; }); }
  HRESULT get_versionMajor(int32_t* v) override { return guard([&] { *v = kVersionMajor; }); }
  HRESULT get_versionBUILD(Bstr* v) override { return guard([&] { *v = moduleBuildNumber(); }); }

// Each macro makes one guarded getter that copies a field of iParams as it stands, so these facts
// need no open document.
#define BOOL_FACT(member, field) \
  HRESULT get_##member(VariantBool* v) override { return guard([&] { *v = toVariantBool(iParams.field); }); }
#define INT_FACT(member, field) \
  HRESULT get_##member(int32_t* v) override { return guard([&] { *v = iParams.field; }); }
#define TEXT_FACT(member, field) \
  HRESULT get_##member(Bstr* v) override { return guard([&] { *v = iParams.field; }); }

  // close clears only the fonts, the outline copies and hasOutlineItems, so these getters keep
  // returning what the last filled record held.
  BOOL_FACT(hideToolbar, hideToolbar)
  BOOL_FACT(hideMenuBar, hideMenuBar)
  BOOL_FACT(hideWindowUI, hideWindowUI)
  BOOL_FACT(fitWindow, fitWindow)
  BOOL_FACT(centerWindow, centerWindow)
  INT_FACT(openMagnification, openMagn)
  INT_FACT(openAtPage, openAtPage)
  INT_FACT(pageLayout, pageLayout)
  INT_FACT(pageMode, pageMode)
  TEXT_FACT(documentTitle, docTitle)
  TEXT_FACT(documentSubject, docSubject)
  TEXT_FACT(documentKeywords, docKeywords)
  TEXT_FACT(documentAuthor, docAuthor)
  TEXT_FACT(documentCreator, originTool)
  TEXT_FACT(documentProducer, docProducer)
  BOOL_FACT(isEncrypted, isEncrypted)
  BOOL_FACT(isSigned, isSigned)
  BOOL_FACT(isLinearized, isLinearized)
  BOOL_FACT(isPDFA, isPDFA)
  BOOL_FACT(isTagged, isTagged)
  BOOL_FACT(hasAcroForms, hasAcroForms)
  BOOL_FACT(hasMetadata, hasMetadata)
  TEXT_FACT(Metadata, MetadataStr)
  TEXT_FACT(PDFEncryptionType, encryptionType)
  BOOL_FACT(hasOpenPassword, hasOpenPassword)
  BOOL_FACT(onlyAttachmentsEncrypted, onlyAttachmentsEncrypted)
  BOOL_FACT(isMetadataEncrypted, encryptMeta)
  TEXT_FACT(PDFVersion, ver)
  TEXT_FACT(PDFExtensionLevel, extLevel)
  INT_FACT(PageCount, numPages)
  TEXT_FACT(creationDate, CreateDate)
  TEXT_FACT(modifiedDate, ModDate)
#undef BOOL_FACT
#undef INT_FACT
#undef TEXT_FACT

  // One rule with BookmarkCount: while the document is open, its Bookmark
  // collection answers; a collection that fails to build leaves the fact
  // of the open. Closed, neither has any.
  HRESULT get_hasBookmarks(VariantBool* v) override {
    // Building the collection sets hasOutlineItems; an EPDFError is swallowed so the value stays
    // as it was, while any other exception still reaches guard.
    return guard([&] {
      if (PDFReader) {
        try {
          bookmarkCount();
        } catch (const EPDFError&) {
        }
      }
      *v = toVariantBool(iParams.hasOutlineItems);
    });
  }
  HRESULT get_PDFPermissions(Bstr* v) override {
    // The letters depend on the security handler's revision as well as on the bits; see
    // permissionLetters.
    return guard([&] { *v = permissionLetters(iParams.permissions, iParams.encryptRevision); });
  }

  HRESULT get_FontCount(int32_t* v) override {
    // The first call after an open runs the font pass; later calls only count the store.
    return guard([&] { *v = fontCount(); });
  }
  HRESULT get_Fonts(int32_t Item, IFont** v) override {
    return guard([&] {
      *v = nullptr;
      // Items are 1-based; an index outside 1..FontCount gives a nil font and success, not a
      // failure.
      if (Item < 1 || Item > fontCount()) return;
      IFont* f = FontsStore[static_cast<size_t>(Item) - 1].get();
      // The caller gets its own reference; the store keeps the one it holds.
      f->addRef();
      *v = f;
    });
  }
  HRESULT get_Pages(int32_t Item, IPage** v) override {
    return guard([&] {
      *v = nullptr;
      // pageObject throws for a page in range that cannot be read; guard turns that into the
      // call's failure.
      Ref<IPage> page = pageObject(Item);
      if (page) {
        page->addRef();
        *v = page.get();
      }
    });
  }
  HRESULT get_BookmarkCount(int32_t* v) override {
    return guard([&] { *v = bookmarkCount(); });
  }
  HRESULT get_Bookmark(int32_t Item, IBookmark** v) override {
    return guard([&] {
      *v = nullptr;
      if (Item < 1 || Item > bookmarkCount()) return;
      IBookmark* b = BookmarksStore[static_cast<size_t>(Item) - 1].get();
      b->addRef();
      *v = b;
    });
  }

  HRESULT openPDF(const Bstr& inPDF, const Bstr& openPWD, int32_t* Ret) override {
    return guard([&] { *Ret = open(inPDF, openPWD); });
  }
  HRESULT closePDF() override {
    return guard([&] { close(); });
  }
  HRESULT getImageInfo(const Bstr&, const Bstr&, int32_t* retVal) override {
    return guard([&] {
      // Both image calls close any open document and always answer -1; their arguments are never
      // read.
      close();
      *retVal = -1;
    });
  }
  HRESULT getImageWidthHeight(const Bstr&, int32_t*, int32_t*, int32_t* retVal) override {
    return guard([&] {
      close();
      *retVal = -1;
    });
  }

 private:
  template <class F>
  HRESULT guard(F&& body) {
    // Every member reports its failures under this ProgId and IQuorel's identity.
    return guardMember(kProgId, IID_IQuorel, "IQuorel", body);
  }

  int32_t open(const Bstr& inPDF, const Bstr& openPWD);
  void close();
  int32_t fontCount();
  Ref<IPage> pageObject(int32_t item);
  int32_t bookmarkCount();
  void buildBookmarks(TPDFObjectsList* outlineObjs);

  std::string PDFName;
  // Nil when no document is open; fontCount, pageObject and bookmarkCount then build nothing.
  std::unique_ptr<TPDFReader> PDFReader;
  TScrutarParams iParams;
  // Set after one font pass even when it returns -1, so a failed pass leaves the count at 0 until
  // the next open.
  bool fontsParsed = false;
  // Set only after a collection is built, so a build that throws is tried again on the next
  // request.
  bool bookmarksParsed = false;
  std::vector<Ref<IFont>> FontsStore;
  std::vector<Ref<IBookmark>> BookmarksStore;
  // Shells of the open document's objects; replaced at every close so that
  // a client opening many files does not grow.
  std::unique_ptr<TObjectHeap> heap = std::make_unique<TObjectHeap>();
};

int32_t TQuorel::open(const Bstr& inPDF, const Bstr& openPWD) {
  close();
  FontsStore.clear();
  BookmarksStore.clear();
  fontsParsed = false;
  bookmarksParsed = false;
  // Regular files only: a FIFO would block here until a writer comes.
  if (!regularFileExists(inPDF)) return kOpenNoFile;
  PDFName = inPDF;
  // The objects the reader makes while opening belong to this heap, which close frees and
  // replaces.
  TObjectScope scope(*heap);
  try {
    PDFReader = std::make_unique<TPDFReader>(PDFName, openPWD, /*partial*/ true, -1, /*checkIfSigned*/ true, 1);
  } catch (const EPDFError& e) {
    // The file itself: damaged, not a PDF, or locked. Memory or a read that
    // fails is no answer about the file: it leaves as the call's failure.
    PDFReader.reset();
    // Only EPDFError is caught here: a message that names a password gives kOpenPasswordNeeded
    // with both flags set, and any other message gives kOpenFailed.
    if (!messageNamesPassword(e.what())) return kOpenFailed;
    iParams.isEncrypted = true;
    iParams.hasOpenPassword = true;
    return kOpenPasswordNeeded;
  }
  // Revisions 5 and 6 raise nothing for a password that opens nothing: the
  // reader comes back without a key and without a catalog. That document is
  // not open either.
  if (PDFReader->isEncrypted() && PDFReader->hasUserPassword() && !PDFReader->Catalog) {
    PDFReader.reset();
    iParams.isEncrypted = true;
    iParams.hasOpenPassword = true;
    return kOpenPasswordNeeded;
  }
  // The reader is not nil here, so the result is 0 unless an exception leaves through guard.
  return collectDocumentInfo(PDFReader.get(), iParams);
}

// Order matters: the value objects go first, then the fonts, the outline copies and the reader are
// freed inside a scope of the old heap, and only then is the heap dropped.
void TQuorel::close() {
  FontsStore.clear();
  BookmarksStore.clear();
  // The bookmarks go with the document, and hasBookmarks says whether
  // BookmarkCount is above 0: both read "none" once it is closed.
  iParams.hasOutlineItems = false;
  {
    TObjectScope scope(*heap);
    iParams.Fonts.clear();
    iParams.OutlineObjs.reset();
    PDFReader.reset();
  }
  heap = std::make_unique<TObjectHeap>();
}

int32_t TQuorel::fontCount() {
  if (!fontsParsed && PDFReader) {
    TObjectScope scope(*heap);
    // collectFonts appends to iParams.Fonts, and a pass seeds its duplicate keys from the fonts
    // already there, so a retry after an exception other than EPDFError adds no duplicates.
    if (collectFonts(PDFReader.get(), iParams) == 0) {
      std::vector<Ref<IFont>> made;
      made.reserve(iParams.Fonts.size());
      for (const TFontInfo& info : iParams.Fonts) {
        // A failure here leaves no half collection: `made` goes with it.
        Ref<IFont> font = createValueObject<IFont>(CLSID_Font);
        // Font fields are raw bytes; decodeTextString turns them into the text the client sees.
        checkValueCall(font->put_Name(decodeTextString(info.fontname)));
        checkValueCall(font->put_FontType(decodeTextString(info.fonttype)));
        checkValueCall(font->put_Embedded(toVariantBool(info.embedded)));
        checkValueCall(font->put_Subset(toVariantBool(info.subset)));
        checkValueCall(font->put_Encoding(decodeTextString(info.encoding)));
        made.push_back(std::move(font));
      }
      FontsStore = std::move(made);
    }
    fontsParsed = true;
  }
  return static_cast<int32_t>(FontsStore.size());
}

Ref<IPage> TQuorel::pageObject(int32_t item) {
  // The range is the claimed page count: with numPages 10, item 11 or 0 gives nil; an item in
  // range is read from the cache or else from the reader.
  if (item < 1 || item > iParams.numPages) return {};
  auto it = iParams.Pages.find(item);
  // The font pass caches only the first page it reads, so other pages usually come through
  // readPageInfo here.
  if (it == iParams.Pages.end() || !it->second.parsed) {
    if (!PDFReader) return {};
    TObjectScope scope(*heap);
    TPageInfo info;
    // A page within PageCount that cannot be read is a failure the client
    // can read, not a nil that its next call would trip over.
    if (!readPageInfo(PDFReader.get(), item, info))
      throw EPDFError("Page " + std::to_string(item) + " cannot be read");
    // insert_or_assign also replaces an entry cached with parsed false.
    it = iParams.Pages.insert_or_assign(item, info).first;
  }
  const TPageInfo info = it->second;
  Ref<IPage> page = createValueObject<IPage>(CLSID_Page);
  checkValueCall(page->put_Rotation(info.Rotation));
  Ref<IMediaBox> mb;
  // The media box and crop box are sub-objects of the page, filled in place through their own
  // setters.
  checkValueCall(page->get_MediaBox(mb.put()));
  checkValueCall(mb->put_Left(info.MB.left));
  checkValueCall(mb->put_Top(info.MB.top));
  checkValueCall(mb->put_Right(info.MB.right));
  checkValueCall(mb->put_Bottom(info.MB.bottom));
  Ref<ICropBox> cb;
  checkValueCall(page->get_CropBox(cb.put()));
  checkValueCall(cb->put_Left(info.CB.left));
  checkValueCall(cb->put_Top(info.CB.top));
  checkValueCall(cb->put_Right(info.CB.right));
  checkValueCall(cb->put_Bottom(info.CB.bottom));
  return page;
}

int32_t TQuorel::bookmarkCount() {
  if (!bookmarksParsed && PDFReader) {
    TObjectScope scope(*heap);
    // The facts run again with "bkms" on a copy: a failure half-way leaves
    // the record and its command word as they were.
    TScrutarParams run = iParams;
    run.command = "bkms";
    collectDocumentInfo(PDFReader.get(), run);
    // The command word is put back before the swap, so "bkms" never stays in the record.
    run.command = iParams.command;
    iParams = std::move(run);
    // If buildBookmarks throws, iParams is already replaced but bookmarksParsed stays false, so
    // the next request runs the pass again.
    buildBookmarks(iParams.OutlineObjs.get());
    iParams.hasOutlineItems = !BookmarksStore.empty();
    bookmarksParsed = true;
  }
  return static_cast<int32_t>(BookmarksStore.size());
}

void TQuorel::buildBookmarks(TPDFObjectsList* outlineObjs) {
  std::vector<Ref<IBookmark>> made;
  // Each Bookmark's Prev, Next, First, Last and Parent are 1-based positions in this same
  // collection, or -1.
  for (const TBookmarkInfo& info : collectBookmarks(PDFReader.get(), outlineObjs)) {
    // A failure here leaves no half collection: `made` goes with it.
    Ref<IBookmark> bm = createValueObject<IBookmark>(CLSID_Bookmark);
    checkValueCall(bm->put_objNum(info.objNum));
    checkValueCall(bm->put_Title(info.title));
    checkValueCall(bm->put_Dest(info.dest));
    checkValueCall(bm->put_Prev(info.prev));
    checkValueCall(bm->put_Next(info.next));
    checkValueCall(bm->put_First(info.first));
    checkValueCall(bm->put_Last(info.last));
    checkValueCall(bm->put_Parent(info.parent));
    made.push_back(std::move(bm));
  }
  BookmarksStore = std::move(made);
}

// ---------------------------------------------------------------------------
// The late-binding table: names, dispatch identifiers and types of IQuorel.
using E = MemberEntry<IQuorel>;
// RO makes a plain read-only property entry; ITEM makes one that takes the Item index.
#define RO(T, name, id) propR<IQuorel, T, &IQuorel::get_##name>(#name, id)
#define ITEM(T, name, id) propIndexed<IQuorel, T, &IQuorel::get_##name>(#name, id)

HRESULT openPDFThunk(IQuorel& obj, std::span<Variant> args, Variant& out) {
  Variant name, pwd;
  // Both arguments are converted to text; the first conversion that fails is returned and out is
  // left untouched.
  HRESULT hr = changeType(args[0], VT_BSTR, name);
  if (failed(hr)) return hr;
  hr = changeType(args[1], VT_BSTR, pwd);
  if (failed(hr)) return hr;
  int32_t ret = 0;
  hr = obj.openPDF(name.bstr(), pwd.bstr(), &ret);
  if (succeeded(hr)) out = Variant(ret);
  return hr;
}
// The value given for an omitted argument of openPDF: a single blank.
Variant openPDFDefault(size_t) { return Variant(" "); }

// closePDF takes no arguments and returns nothing.
HRESULT closePDFThunk(IQuorel& obj, std::span<Variant>, Variant&) { return obj.closePDF(); }

HRESULT getImageInfoThunk(IQuorel& obj, std::span<Variant> args, Variant& out) {
  Variant file, cmd;
  HRESULT hr = changeType(args[0], VT_BSTR, file);
  if (failed(hr)) return hr;
  hr = changeType(args[1], VT_BSTR, cmd);
  if (failed(hr)) return hr;
  int32_t ret = 0;
  hr = obj.getImageInfo(file.bstr(), cmd.bstr(), &ret);
  if (succeeded(hr)) out = Variant(ret);
  return hr;
}

// w and h are out values the layer cannot carry back; when a client passes
// them they are ignored.
HRESULT getImageWidthHeightThunk(IQuorel& obj, std::span<Variant> args, Variant& out) {
  Variant file;
  // Only the file argument is converted; the method ignores it as well.
  HRESULT hr = changeType(args[0], VT_BSTR, file);
  if (failed(hr)) return hr;
  int32_t w = 0, h = 0, ret = 0;
  hr = obj.getImageWidthHeight(file.bstr(), &w, &h, &ret);
  if (succeeded(hr)) out = Variant(ret);
  return hr;
}

// Late-bound calls find a member here by name or by dispatch id; the ids run from 0xC9 to 0xF7
// with no gaps and no repeats.
const E kMembers[] = {
    RO(Bstr, version, 0xC9),
    RO(int32_t, versionMinor, 0xCA),
    RO(int32_t, versionMajor, 0xCB),
    RO(Bstr, versionBUILD, 0xCC),
    RO(VariantBool, hideToolbar, 0xCD),
    RO(VariantBool, hideMenuBar, 0xCE),
    RO(VariantBool, hideWindowUI, 0xCF),
    RO(VariantBool, fitWindow, 0xD0),
    RO(VariantBool, centerWindow, 0xD1),
    RO(int32_t, openMagnification, 0xD2),
    RO(int32_t, openAtPage, 0xD3),
    RO(int32_t, pageLayout, 0xD4),
    RO(int32_t, pageMode, 0xD5),
    RO(Bstr, documentTitle, 0xD6),
    RO(Bstr, documentSubject, 0xD7),
    RO(Bstr, documentKeywords, 0xD8),
    RO(Bstr, documentAuthor, 0xD9),
    RO(Bstr, documentCreator, 0xDA),
    RO(Bstr, documentProducer, 0xDB),
    RO(VariantBool, isLinearized, 0xDC),
    RO(VariantBool, isPDFA, 0xDD),
    RO(VariantBool, isTagged, 0xDE),
    RO(VariantBool, hasAcroForms, 0xDF),
    RO(VariantBool, hasBookmarks, 0xE0),
    RO(VariantBool, hasMetadata, 0xE1),
    RO(Bstr, Metadata, 0xE2),
    RO(VariantBool, isEncrypted, 0xE3),
    RO(Bstr, PDFEncryptionType, 0xE4),
    RO(Bstr, PDFPermissions, 0xE5),
    RO(VariantBool, hasOpenPassword, 0xE6),
    RO(VariantBool, onlyAttachmentsEncrypted, 0xE7),
    RO(VariantBool, isMetadataEncrypted, 0xE8),
    RO(VariantBool, isSigned, 0xE9),
    RO(Bstr, PDFVersion, 0xEA),
    RO(Bstr, PDFExtensionLevel, 0xEB),
    RO(int32_t, FontCount, 0xEC),
    ITEM(IFont*, Fonts, 0xED),
    RO(int32_t, PageCount, 0xEE),
    ITEM(IPage*, Pages, 0xEF),
    RO(Bstr, creationDate, 0xF0),
    RO(Bstr, modifiedDate, 0xF1),
    E{"openPDF", 0xF2, ACCESS_METHOD, VT_I4, nullptr, nullptr, &openPDFThunk, 2, nullptr, 1, &openPDFDefault},
    E{"closePDF", 0xF3, ACCESS_METHOD, VT_EMPTY, nullptr, nullptr, &closePDFThunk, 0},
    E{"getImageInfo", 0xF4, ACCESS_METHOD, VT_I4, nullptr, nullptr, &getImageInfoThunk, 2},
    E{"getImageWidthHeight", 0xF5, ACCESS_METHOD, VT_I4, nullptr, nullptr, &getImageWidthHeightThunk, 3, nullptr, 2},
    RO(int32_t, BookmarkCount, 0xF6),
    ITEM(IBookmark*, Bookmark, 0xF7),
};
#undef RO
#undef ITEM

// Both late-binding entry points resolve through kMembers and nothing else.
HRESULT TQuorel::getIDsOfNames(std::string_view name, int32_t& dispid) {
  return dispatchGetIDs<IQuorel>(kMembers, name, dispid);
}
HRESULT TQuorel::invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result, ExcepInfo* excep) {
  return dispatchInvoke<IQuorel>(kMembers, *this, dispid, flags, args, result, excep);
}

}  // namespace

IUnknownObj* createQuorel() { return makeObject<TQuorel>(); }

std::string permissionLetters(int32_t permissions, int32_t revision) {
  // Taken as unsigned so that a negative P value, with its high bits set, tests bit by bit like
  // any other.
  const uint32_t p = static_cast<uint32_t>(permissions);
  // Each right with the bit that grants it: its own bit, or under revision 2
  // the low right it follows (fill in: annotate; extract for accessibility:
  // copy; assemble: modify; high-quality printing: print).
  const bool r2 = revision == 2;
  static const struct {
    char letter;
    uint32_t bit, r2bit;
  } rights[] = {{'p', 4, 4},    {'c', 8, 8},    {'s', 16, 16},  {'a', 32, 32},
                {'i', 256, 32}, {'e', 512, 16}, {'d', 1024, 8}, {'q', 2048, 4}};
  std::string letters;
  for (const auto& r : rights)
    if (p & (r2 ? r.r2bit : r.bit)) letters += r.letter;
  // High-quality printing needs the print bit: under revision 3, P 0xB00 first gives "ieq" and
  // ends as "ie".
  if (!(p & 4)) letters.erase(std::remove(letters.begin(), letters.end(), 'q'), letters.end());
  return letters;
}

void setModuleBuildNumber(const std::string& build) {
  std::lock_guard lock(moduleMutex);
  buildNumber = build;
}
// Returns a copy taken under the lock, so a concurrent setModuleBuildNumber never changes text a
// reader already holds.
std::string moduleBuildNumber() {
  std::lock_guard lock(moduleMutex);
  return buildNumber;
}

}  // namespace scrutar
