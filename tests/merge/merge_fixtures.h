// Small PDFs made by the tests, and the external oracles (qpdf, pdftoppm).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mt {

// An outline item: its page (1-based, 0 for none) reached by "dest" (a
// destination array), "goto" (a GoTo action), "named" (a named destination,
// which needs namedDests), "name" (a name object of the catalog's Dests
// dictionary, which needs oldStyleDests), "namegoto" (a GoTo action with
// one), "number" (a page index instead of a reference), "destref" or
// "gotoref" (a Dest or a GoTo action's D naming a destination array object),
// or "uri" (a web link, which leads to no page).
struct OutlineNode {
  std::string title;
  int page = 0;
  std::vector<OutlineNode> kids;
  std::string form = "dest";
};

// A link annotation on page `from`: to page `to` by "dest", "goto", "named",
// "namedgoto" (GoTo with a named destination), "name", "namegoto" (the same
// by a name object), "number", "destref", "gotoref", or "uri" (to `uri`);
// "field" makes a text field named `uri` on page `from` instead;
// view is the destination's view ("/Fit", "/FitH 700", "/XYZ 10 20 0").
struct LinkSpec {
  int from = 1;
  int to = 1;
  std::string form = "dest";
  std::string view = "/Fit";
  std::string uri;
};

struct PdfSpec {
  int pages = 1;
  int tag = 1;                 // drawn on every page, so inputs render differently
  bool outlines = false;       // one item "Page n" per page
  bool emptyOutlineRoot = false;  // an outline root without items (/Count 0, no First)
  std::string version = "1.4";
  std::string title;           // Info Title
  std::string pageMode;        // catalog PageMode name, empty for none
  std::vector<OutlineNode> outlineTree;  // replaces the flat outline when not empty
  std::vector<LinkSpec> links;
  bool namedDests = false;     // a named destination "pN" for every page N
  bool oldStyleDests = false;  // the same in the catalog's Dests dictionary (names)
  std::string pageLabels;      // contents of the PageLabels Nums array
  std::string catalogExtra;    // raw catalog entries
  std::string infoExtra;       // raw Info entries
};

inline PdfSpec pdf(int pages, int tag, bool outlines = false, const std::string& version = "1.4") {
  PdfSpec s;
  s.pages = pages;
  s.tag = tag;
  s.outlines = outlines;
  s.version = version;
  return s;
}

// Writes a PDF whose page n shows a pattern unique to (tag, n).
void makePdf(const std::filesystem::path& file, const PdfSpec& spec);
// Three pages (a red, a green and a blue square) whose dictionaries carry no
// /Type: pages only because the page tree lists them there.
std::string untypedPagesPdf();
// A PDF larger than the reader's read buffer: each page's content stream
// (a box unique to the page) is padded to about padding bytes, and the pages
// lie in page order through the file. incompressible: the padding is
// pseudo-random text that no filter shrinks much.
void makeLargePdf(const std::filesystem::path& file, int pages, size_t padding, bool incompressible = false);
// A one-page PDF whose only large object is a stream of `size` bytes: the
// page's content, or an image the page draws, kept as DCT data. With fill 0
// the data are zero bytes (white space to a content parser) in a hole of
// the file, so making the input costs no disk and no time; else they are
// comment lines of the fill character, data that tell one file from another.
void makeLargeStreamPdf(const std::string& file, int64_t size, bool image, char fill = 0);
// Those data as makeLargeStreamPdf writes them for a nonzero fill.
std::string largeStreamData(int64_t size, char fill);
// The decoded content stream of every page of file, in page order, as the
// engine's reader sees it.
std::vector<std::string> pageContents(const std::string& file, const std::string& password = "");
// A PDF whose page tree takes its pages from `streams` object streams in
// turn (page i lies in stream i % streams), each stream's data padded with
// `padding` blanks before deflating: a small file whose streams decode to
// tens of megabytes or more. Returns where each stream's compressed data
// begin and end in the file, in stream order.
std::vector<std::pair<size_t, size_t>> makeObjStmPdf(const std::filesystem::path& file, int streams, int pages,
                                                     size_t padding);

// A fresh folder under the system temp folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return dir_; }
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
  std::vector<std::string> names() const;  // sorted entries
 private:
  std::filesystem::path dir_;
};

// Runs `job` against the object library `library` (loaded and registered
// here) while no console program is installed or beside the library, and
// programs named `program` are planted where only the host's current
// directory leads: in that directory itself, and in the install folder a
// configuration names by a relative path. True when a planted program ran.
bool runWithPlantedPrograms(const std::string& library, const std::string& program,
                            const std::function<void()>& job);

// Whether a temporary folder holds nothing of the jobs': no entry but, at
// most, the user's private folder, and that empty.
bool holdsNoTemporaryFile(const std::string& dir);

// Runs a shell command; returns its exit status and stdout.
int run(const std::string& command, std::string* out = nullptr);
std::string shellQuote(const std::string& s);
bool haveTool(const char* name);
// An input-list entry taking every page of a file, opened with its user
// password when it has one.
std::string wholeFileEntry(const std::string& file, const std::string& password);

// qpdf --check exit status (0 good, 2 errors, 3 warnings).
int qpdfCheck(const std::string& file, const std::string& password = "");
int pageCount(const std::string& file, const std::string& password = "");
// The pages qpdf finds in a file it has to recover (it warns, and exits with
// 3); -1 when it finds none.
int recoveredPageCount(const std::string& file);
// Every page rendered at low resolution, in page order (PGM bytes).
std::vector<std::string> renderPages(const std::string& file, const std::string& password = "");
// The text of one page as pdftotext reads it (empty when it cannot).
std::string pageText(const std::string& file, int page);
// The file as qpdf's uncompressed text (object streams expanded), for
// searching catalog and dictionary entries.
std::string qdfText(const std::string& file, const std::string& password = "");
std::string readFile(const std::string& file);
// Titles of the outline tree in walk order, with their depth as leading blanks.
std::vector<std::string> outlineTitles(const std::string& file, const std::string& password = "");

}  // namespace mt
