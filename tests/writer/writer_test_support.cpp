/*
 * Builds small classic PDFs in memory with a computed cross-reference table, keeps test files in a
 * per-process folder under the build folder, and runs the outside tools qpdf and pdftoppm through
 * a shell with every path quoted. run is the one way to the shell: haveTool, qpdfCheck, qpdfPages
 * and renderPage all go through it and read its exit status and merged output. renderPage writes
 * under outPath, so outDir creates its folder before any tool writes into it.
 */
#include "writer_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pdf_writer.h"
#include "streams.h"

namespace wt {

std::string outputOf(TPDFWriter& w) {
  w.flushBuffer();
  // Only a writer whose stream is a TMemoryStream yields text; any other stream gives an empty
  // string.
  auto* mem = dynamic_cast<TMemoryStream*>(w.FS.get());
  return mem ? mem->data() : std::string();
}

std::string buildPdf(const std::vector<std::string>& objs, int rootNum,
                     const std::string& trailerExtra, const std::string& version) {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // The offset is taken before the object's text is added, so it points at its "N 0 obj" line;
    // with version "1.4" the two header lines take 9 + 6 bytes, so object 1 sits at offset 15.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // Object 0 is the free head of the list, so the section and /Size both count objects plus one.
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char b[32];
    // Each entry is exactly 20 bytes: ten digits, space, five-digit generation, space, "n", space,
    // newline.
    std::snprintf(b, sizeof b, "%010zu 00000 n \n", off);
    out += b;
  }
  // trailerExtra goes in unchanged, inside the trailer dictionary; an empty one leaves only
  // spaces.
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root " +
         std::to_string(rootNum) + " 0 R " + trailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string streamObj(const std::string& dictEntries, const std::string& data) {
  // Length counts the data bytes only; the newline before "endstream" lies outside it.
  return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string zlibCompress(const std::string& data) {
  // compressBound gives the worst-case size; the buffer is cut to the real length once compress
  // succeeds.
  uLongf len = compressBound(data.size());
  std::string out(len, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &len,
               reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(len);
  return out;
}

// One folder per test process: ctest runs the tests of one program as
// separate processes at once, and they use the same file names.
std::string outDir() {
  // Kept for the life of the process, so the exit handler can still use it.
  static const std::string* dir = [] {
    std::string base = std::string(JT_BINARY_DIR) + "/writer_tests/";
    ::mkdir(base.c_str(), 0755);
    auto* d = new std::string(base + std::to_string(::getpid()) + "/");
    // Clears what an earlier process with the same pid may have left behind.
    std::filesystem::remove_all(*d);
    ::mkdir(d->c_str(), 0755);
    // The handler calls outDir again, which only returns the cached string; the error_code keeps
    // remove_all from throwing at exit.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(outDir(), ec);
    });
    return d;
  }();
  return *dir;
}

// outDir ends in '/', so the name is joined without a separator.
std::string outPath(const std::string& name) { return outDir() + name; }

void writeFile(const std::string& path, const std::string& data) {
  // A file that cannot be opened is not reported; nothing is written.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A missing file yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string shellQuote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

CmdResult run(const std::string& cmd) {
  CmdResult r;
  // stderr is merged into stdout, so output holds the tool's messages too.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  // When popen fails, status stays -1 and output stays empty.
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  // A process ended by a signal reports -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

bool haveTool(const char* name) {
  return run(std::string("command -v ") + name + " >/dev/null").status == 0;
}

int qpdfCheck(const std::string& pdf) { return run("qpdf --check " + shellQuote(pdf)).status; }

int qpdfPages(const std::string& pdf) {
  CmdResult r = run("qpdf --show-npages " + shellQuote(pdf));
  // qpdf exits 3 for warnings and still prints the count.
  if (r.status != 0 && r.status != 3) return -1;
  try {
    // stoi reads the leading digits and ignores the trailing newline; output that is not a number
    // gives -1.
    return std::stoi(r.output);
  } catch (...) {
    return -1;
  }
}

std::string renderPage(const std::string& pdf, int page, int dpi, const std::string& password,
                       bool showAnnotations) {
  // The counter and the pid together keep render prefixes distinct within one process and across
  // processes.
  static int counter = 0;
  std::string prefix = outPath("render_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // -singlefile makes pdftoppm write prefix.ppm, with no page number in the name.
  std::string cmd = "pdftoppm -r " + std::to_string(dpi) + (showAnnotations ? "" : " -hide-annotations") +
                    " -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
  if (!password.empty()) cmd += "-upw " + shellQuote(password) + " ";
  cmd += shellQuote(pdf) + " " + shellQuote(prefix);
  CmdResult r = run(cmd);
  std::string data = r.status == 0 ? readFile(prefix + ".ppm") : std::string();
  ::unlink((prefix + ".ppm").c_str());
  return data;
}

size_t countOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // The search restarts one byte past each match, so overlapping matches count: "aa" occurs twice
  // in "aaa".
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace wt
