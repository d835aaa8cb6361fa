// Portfolios (PDF collections) on the merge road: building an output
// portfolio, importing an input portfolio into it, and unpacking the
// documents of an input portfolio.
#pragma once

#include <string>

#include "data_types.h"
#include "pdf_exception.h"

class TInputFile;
class TPDFObject;
class TPDFReader;
class TPDFWriter;

// Where the cover page's link leads: a neutral list of PDF viewers.
extern const char* const kPortfolioViewerURL;

// ---- output ------------------------------------------------------------------
// Makes the output a portfolio (once per writer). An output without pages
// gets page 1 of reader when that is a portfolio, else the cover page, and
// the compatibility script. initialDoc (a PDF text string, may be blank)
// becomes the Collection's D.
void initCollection(TPDFWriter& writer, const RawByteString& initialDoc, TPDFReader* reader);
// Adds a file (a regular file; nothing when it does not exist) as a member.
// A name already used gets "_2", "_3", ... before its extension, in the
// name-tree key and in the name the file specification shows. opened: the
// file as the job opened and parsed it, whose bytes the member takes rather
// than what the name leads to now (EPDFInputChanged when it is shorter).
void addFileToCollection(TPDFWriter& writer, const UnicodeString& fileName, TInputFile* opened = nullptr);
// key, or the first "name_n.ext" form of it that the output does not use yet.
RawByteString uniqueEmbeddedFileKey(TPDFWriter& writer, const RawByteString& key);

// ---- import ------------------------------------------------------------------
// Merges an input portfolio (folders and members) into the output portfolio.
void importCollection(TPDFWriter& writer, TPDFReader& reader);

// ---- unpacking ---------------------------------------------------------------
// True when the file is a regular file with a PDF header (a version after
// "%PDF-" in its first 1024 bytes) and a startxref offset above 0. Raises
// when an existing file cannot be opened.
bool isValidPDFFile(const UnicodeString& fileName);
// A member whose data cannot be unpacked: its file name (as the unpacked
// file would be named) and, as the message, why. writeFault: the member
// could be read but not written (a full or refusing temporary folder).
class EPortfolioMember : public EPDFError {
 public:
  EPortfolioMember(std::string memberName, const std::string& reason, bool writeFault = false)
      : EPDFError(reason), member(std::move(memberName)), writeFault(writeFault) {}
  std::string member;
  bool writeFault;
};
// Writes the members of a portfolio into folder (a private folder of the
// job, with a trailing "/"); returns their paths in portfolio order. Raises
// EPortfolioMember for a member that cannot be decoded or written, EPDFError
// on other failures.
TWideStringArray extractPortfolioFiles(TPDFReader& reader, const UnicodeString& folder);
// How messages name a member: the portfolio and the member's name, never
// its unpacked file in the job's private folder.
inline UnicodeString portfolioMemberName(const UnicodeString& portfolio, const UnicodeString& member) {
  return portfolio + ": member \"" + member + "\"";
}
// Writes a stream's decoded data to a new file; raises on any failure.
void savePDFObjectToFile(TPDFObject* obj, const UnicodeString& fileName, TPDFReader* reader = nullptr);
