// Small PDFs made by the tests, and the external oracles (qpdf, pdftoppm).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mt {

struct PdfSpec {
  int pages = 1;
  int tag = 1;                 // drawn on every page, so inputs render differently
  bool outlines = false;       // one item "Page n" per page
  std::string version = "1.4";
  std::string title;           // Info Title
  std::string pageMode;        // catalog PageMode name, empty for none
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

// Runs a shell command; returns its exit status and stdout.
int run(const std::string& command, std::string* out = nullptr);
std::string shellQuote(const std::string& s);
bool haveTool(const char* name);

// qpdf --check exit status (0 good, 2 errors, 3 warnings).
int qpdfCheck(const std::string& file, const std::string& password = "");
int pageCount(const std::string& file, const std::string& password = "");
// Every page rendered at low resolution, in page order (PGM bytes).
std::vector<std::string> renderPages(const std::string& file, const std::string& password = "");
// The file as qpdf's uncompressed text (object streams expanded), for
// searching catalog and dictionary entries.
std::string qdfText(const std::string& file, const std::string& password = "");
std::string readFile(const std::string& file);
// Titles of the outline tree in walk order, with their depth as leading blanks.
std::vector<std::string> outlineTitles(const std::string& file, const std::string& password = "");

}  // namespace mt
