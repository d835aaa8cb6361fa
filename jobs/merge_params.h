// Options of one merge job and their defaults. The rewrite step and the
// console hand-off read the same record, so the split fills one for its
// linearized parts.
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
