// Helpers of the writer tests: small PDFs built in memory, files under the
// build folder, and the two outside oracles (qpdf --check, pdftoppm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPDFWriter;

namespace wt {

// What a writer writing to memory has written so far.
std::string outputOf(TPDFWriter& w);

// A classic PDF from numbered object bodies (objs[0] is object 1); the xref
// table is computed. trailerExtra goes into the trailer dictionary.
std::string buildPdf(const std::vector<std::string>& objs, int rootNum,
                     const std::string& trailerExtra = "", const std::string& version = "1.4");
// A stream object body with its Length.
std::string streamObj(const std::string& dictEntries, const std::string& data);
std::string zlibCompress(const std::string& data);

std::string outDir();  // created on first use, under the build folder
std::string outPath(const std::string& name);
void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);

struct CmdResult {
  int status = -1;
  std::string output;
};
CmdResult run(const std::string& cmd);
bool haveTool(const char* name);
// Exit status of qpdf --check (0 clean, 2 errors, 3 warnings).
int qpdfCheck(const std::string& pdf);
int qpdfPages(const std::string& pdf);
// Raw pixels (PPM) of one page at a low resolution, annotations hidden
// unless asked for; empty when rendering failed.
std::string renderPage(const std::string& pdf, int page, int dpi = 50,
                       const std::string& password = "", bool showAnnotations = false);
size_t countOf(const std::string& hay, const std::string& needle);
std::string shellQuote(const std::string& s);

}  // namespace wt
