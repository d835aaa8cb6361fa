// Options of one split job, their defaults and the job's result codes.
//
// The record is a plain value type: copying it copies every string, so the
// split routine can work on its own copy.
#pragma once

#include <cstdint>

#include "data_types.h"

struct TSPLITparams {
  RawByteString Ver;                  // output version text; empty: the input's (above 1.3)
  bool Lin = false;                   // linearized parts through the rewrite step
  UnicodeString User;                 // password of the input
  int32_t memUsage = 1;               // 0: page dictionaries read for link fixing are not cached
  bool removeAnnotations = false;
  bool removeAcroForms = false;
  bool removePageLabels = false;
  bool removeLayers = false;
  bool removeEmbeddedFiles = false;
  bool removeNamedDests = false;
  bool removeArticleThreads = false;
  bool removeTaggedInfo = true;
  bool removeOutlines = false;
  bool BkSplit = false;               // split by bookmarks instead of page counts
  int32_t BkLevel = 1;                // outline level that starts the parts; 1 = top level
  bool BkNames = false;               // parts named after their bookmark titles
  UnicodeString BkToExtract;          // only the parts of bookmarks with this title
  UnicodeString BkOutputFileName;     // name of the part of BkToExtract
  RawByteString pages;                // pages per part, used in turn; "0": one unnumbered part
  bool encrypt = false;
  RawByteString ownerPwd;             // already converted with encodePassword
  RawByteString userPwd;              // already converted with encodePassword
  bool aes = false;
  int32_t encryptKeyLength = 128;     // 40, 128, 256 or 257 (AES-256, revision 6)
  bool encryptMeta = false;
  bool encryptOnlyAttachments = false;
  RawByteString perms;                // each letter denies a right
  bool hideMenuBar = false;
  bool hideToolbar = false;
  bool hideWindowUI = false;
  bool fitWindow = false;
  bool centerWindow = false;
  UnicodeString displayDocTitle;      // "true" sets it; empty keeps the input's
  int32_t openAtPage = 1;
  int32_t openMagn = 0;               // magnification code; <= 0 takes the input's
  RawByteString pageMode = "0";       // name or digit; "0" or empty keeps the input's
  RawByteString pageLayout;           // name or digit; empty or "0" keeps the input's
  UnicodeString docAuthor;
  UnicodeString docTitle;
  UnicodeString docSubject;
  UnicodeString docKeywords;
  UnicodeString originTool;           // Creator
  bool COS = false;                   // object streams and a cross-reference stream
  bool preservePDFA = false;
  bool noMetaData = false;
  bool FixLinks = false;              // links into other parts open those parts
  UnicodeString LinksFormat;          // target template with "%fn" and "%d"
  UnicodeString replChar;             // replaces characters not allowed in file names
  bool keepModDate = false;
  bool Verbose = false;
};

// Gives a record every default except pages, replChar and
// encryptOnlyAttachments, which keep their values (a holder's own settings).
inline void initSplitParams(TSPLITparams& params) {
  RawByteString pages = std::move(params.pages);
  UnicodeString replChar = std::move(params.replChar);
  const bool onlyAttachments = params.encryptOnlyAttachments;
  params = TSPLITparams{};
  params.pages = std::move(pages);
  params.replChar = std::move(replChar);
  params.encryptOnlyAttachments = onlyAttachments;
}

// Result codes of splitFile: 0 on success, otherwise the stage reached.
namespace split_rc {
constexpr int32_t OK = 0;
constexpr int32_t Setup = -1;            // specification, paths, names, PDF/A flag, rewrite record
constexpr int32_t NoPages = -3;          // "No pages to split!"
constexpr int32_t NoBookmarks = -4;      // bookmark path without an outline root
constexpr int32_t FixLinks = -5;         // link fixing of a page
constexpr int32_t WriterCreate = -101;   // writer, version, import marks
constexpr int32_t WriterOptions = -102;  // reader import, options, encryption
constexpr int32_t Header = -103;
constexpr int32_t PageImport = -104;     // page import, full-copy test, flush
constexpr int32_t DocInfo = -105;
constexpr int32_t OutputIntent = -106;
constexpr int32_t ViewerSettings = -107; // producer, dates, input's mode, layout, prefs, zoom
constexpr int32_t Names = -108;
constexpr int32_t Tagged = -109;
constexpr int32_t Annots = -110;
constexpr int32_t Labels = -111;
constexpr int32_t Layers = -112;
constexpr int32_t Threads = -113;
constexpr int32_t Outlines = -114;
constexpr int32_t Form = -115;
constexpr int32_t CatalogEntries = -116;
constexpr int32_t DocSettings = -117;    // options' info, mode, layout, prefs, open action, metadata
constexpr int32_t InfoDict = -120;
constexpr int32_t Catalog = -121;
constexpr int32_t Objects = -122;
constexpr int32_t Xref = -123;
constexpr int32_t Trailer = -124;
constexpr int32_t Close = -125;          // closing and placing the part
constexpr int32_t EmptyPart = -200;      // a finished part holds no page
constexpr int32_t BkOpen = -201;
constexpr int32_t BkNameTrees = -202;
constexpr int32_t BkOutlines = -203;
constexpr int32_t BkWalk = -204;
constexpr int32_t BkGroups = -205;
constexpr int32_t PgOpen = -211;
constexpr int32_t PgSizes = -212;
constexpr int32_t PgGrouping = -213;
constexpr int32_t PgNameTrees = -214;
constexpr int32_t PgOutlines = -215;
constexpr int32_t Aborted = -777;
}  // namespace split_rc
