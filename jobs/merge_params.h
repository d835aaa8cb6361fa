// Options of one merge job, their defaults and the job's result codes.
//
// The record is a plain value type: copying it copies every string and array,
// so the merge routine can work on its own copy and hand that copy on.
#pragma once

#include <cstdint>

#include "data_types.h"

struct TMERGEparams {
  RawByteString Ver;                 // output version text; empty: first input's
  bool Lin = false;                  // linearized output through the rewrite step
  UnicodeString User;                // password for inputs without their own
  int32_t memUsage = 1;              // memory mode (rewrite step, console hand-off)
  bool SkipErrors = false;           // skip inputs that fail to open / have no pages
  UnicodeString fileToAttach;
  bool removeAnnotations = false;
  bool removeAcroForms = false;
  bool removePageLabels = false;
  bool removeLayers = false;
  bool removeNamedDests = false;
  bool removeArticleThreads = false;
  bool removeTaggedInfo = false;
  bool removeEmbeddedFiles = false;
  bool doNotImportOriginal = false;  // drop the inputs' own outlines
  bool createNewBookmarks = false;
  bool createPageBookmarks = false;
  UnicodeString bookmarksFile;       // UTF-8 file, one title line per input
  bool encrypt = false;
  RawByteString ownerPwd;            // already converted with encodePassword
  RawByteString userPwd;             // already converted with encodePassword
  bool aes = false;
  int32_t encryptKeyLength = 128;    // 40, 128, 256 or 257 (AES-256, revision 6)
  bool encryptMeta = false;
  bool encryptOnlyAttachments = false;
  RawByteString perms;               // each letter denies a right
  bool hideMenuBar = false;
  bool hideToolbar = false;
  bool hideWindowUI = false;
  bool fitWindow = false;
  bool centerWindow = false;
  UnicodeString displayDocTitle;     // "true" sets it; empty keeps the first input's
  int32_t openAtPage = 1;
  int32_t openMagn = 0;              // magnification code; <= 0 keeps the first input's
  RawByteString pageMode;            // name or digit; empty or "0" keeps the first input's
  RawByteString pageLayout;          // name or digit; empty or "0" keeps the first input's
  UnicodeString docAuthor;
  UnicodeString docTitle;
  UnicodeString docSubject;
  UnicodeString docKeywords;
  UnicodeString originTool;          // Creator
  adocinfo customDocInfo;
  bool COS = false;                  // object streams and a cross-reference stream
  bool preservePDFA = false;
  RawByteString PDFAPart;            // carried, never read
  RawByteString PDFAConformanceLevel;
  bool removeDuplicates = false;
  bool fixZoom = false;
  bool renameDuplicateFormFields = false;
  int16_t createCollection = -1;     // -1 first input decides, 0 never, 1 always
  bool Verbose = false;
  bool importSignature = false;
  int32_t signObjNum = 0;
  int32_t signObjPos = 0;
  int32_t signObjLen = 0;
  RawByteString signCatalogStr;
  int32_t signCatalogNum = 0;
  bool fixBadSignAnnot = false;
  bool deleteFilesAfterMerging = false;
  int32_t BookmarkOpenDepth = -1;
};

// Gives a record every default. The member initialisers already hold them;
// this resets a record that has been used.
inline void initMergeParams(TMERGEparams& params) { params = TMERGEparams{}; }

// Result codes of mergeFiles: 0 on success, otherwise the stage reached.
namespace merge_rc {
constexpr int32_t OK = 0;
constexpr int32_t BeforeWriter = -1;        // temporary name, folders
constexpr int32_t WriterCreate = -101;      // writer creation, output version
constexpr int32_t WriterOptions = -102;     // writer options, bookmarks file
constexpr int32_t EntryPrologue = -103;     // entry loop before an input opens
constexpr int32_t PageImport = -104;
constexpr int32_t DocInfo = -105;           // first input's document information
constexpr int32_t OutputIntent = -106;
constexpr int32_t ViewerSettings = -107;    // producer, mode, layout, prefs, zoom, title
constexpr int32_t Names = -108;
constexpr int32_t Tagged = -109;
constexpr int32_t Annots = -110;
constexpr int32_t Labels = -111;
constexpr int32_t Layers = -112;
constexpr int32_t Threads = -113;
constexpr int32_t Outlines = -114;
constexpr int32_t Form = -115;
constexpr int32_t CatalogEntries = -116;    // remaining catalog entries, end of input
constexpr int32_t DocSettings = -117;       // document settings after the last input
constexpr int32_t NewBookmarks = -118;      // new bookmarks, version raise
constexpr int32_t InfoDict = -120;
constexpr int32_t Catalog = -121;
constexpr int32_t Objects = -122;
constexpr int32_t Xref = -123;              // cross-reference, signature bookkeeping
constexpr int32_t Trailer = -124;
constexpr int32_t Close = -125;             // closing and placing the output file
constexpr int32_t NoEntries = -200;
constexpr int32_t OpenFailed = -201;        // cannot open, no pages, or empty output
constexpr int32_t Password = -202;
constexpr int32_t PostOpen = -203;
constexpr int32_t PortfolioMerge = -204;
constexpr int32_t PortfolioUnpack = -205;
constexpr int32_t PortfolioAdd = -206;
constexpr int32_t Aborted = -777;
}  // namespace merge_rc
