/*
 * Builds small PDF files for merge tests and wraps the tools and library calls that inspect the
 * results. Most generators build object bodies as strings and pass them to rawPdfText, where entry
 * i becomes object i + 1; makeObjStmPdf and makeLargeStreamPdf work out byte offsets and
 * cross-reference data themselves. Inspection helpers build shell commands with shellQuote and run
 * them through run, which returns the exit status or -1. TempDir gives each caller a fresh
 * directory that is removed on destruction. runWithPlantedPrograms changes environment variables
 * and the working directory only for the duration of its job.
 */
#include "merge_fixtures.h"
#include "pdf_reader.h"
#include "pdf_types.h"
#include "raw_pdf.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace mt {

// Objects are 1 catalog and 2 page tree, then page 3 + 2i with its content at 4 + 2i, so i = 1
// gives page 5 and contents 6. Each page fills a square whose x position grows 5 units per page.
void makeLargePdf(const fs::path& file, int pages, size_t padding, bool incompressible) {
  // The page tree entry stays empty until every kid is known and is filled in after the loop.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  // The fixed seed makes incompressible output identical on every run.
  uint32_t seed = 12345;
  auto nextLine = [&] {
    std::string line = "% " + std::string(76, 'x') + "\n";
    if (!incompressible) return line;
    // Only positions 2 to 77 change, so the "% " prefix and the trailing newline remain and the
    // line is still a PDF comment.
    for (size_t k = 2; k + 1 < line.size(); ++k) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits of the state map onto the 94 characters from '!' to '~', which gives
      // deflate little repetition to exploit.
      line[k] = static_cast<char>('!' + (seed >> 16) % 94);
    }
    return line;
  };
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    std::string content = "0 0 1 rg " + std::to_string(10 + 5 * i) + " 10 20 20 re f\n";
    while (content.size() < padding) content += nextLine();
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << >> /Contents " +
                   std::to_string(page + 1) + " 0 R >>");
    // /Length counts the content exactly; the newline before endstream is not part of it.
    objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  std::ofstream(file, std::ios::binary) << rawPdfText(objs);
}

namespace {

// text followed by `padding` blanks, deflated a megabyte at a time.
std::string deflatePadded(const std::string& text, size_t padding) {
  // Zero-initialising the stream leaves the allocator fields null, so zlib uses its default
  // allocators.
  z_stream zs{};
  if (deflateInit(&zs, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string out;
  const std::string blanks(size_t(1) << 20, ' ');
  char buf[1 << 16];
  // Each call drains output in 64 KiB chunks and repeats while a chunk comes back full, because a
  // full buffer means deflate may still hold output.
  auto feed = [&](const char* data, size_t size, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(size);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  // Z_NO_FLUSH lets deflate carry state across calls, so the text and all blanks form one
  // continuous stream.
  feed(text.data(), text.size(), Z_NO_FLUSH);
  // The padding goes in slices of at most 1 MiB, for example 1, 1 and 0.5 MiB for 2.5 MiB. The
  // padded input is never built in memory, and avail_in stays within uInt.
  for (size_t left = padding; left > 0;) {
    const size_t n = std::min(left, blanks.size());
    feed(blanks.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Z_FINISH with no input flushes what deflate holds and writes the stream trailer.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// Bytes are filled from the last position while shifting right, so bigEndian(0x0102, 4) gives 00
// 00 01 02. Bits above width * 8 are dropped.
std::string bigEndian(uint64_t v, int width) {
  std::string s(static_cast<size_t>(width), '\0');
  for (int i = width - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return s;
}

}  // namespace

// Puts the page objects into `streams` compressed object streams, indexed by a cross-reference
// stream. The result holds, for each object stream, the file byte range [begin, end) of its
// compressed data. Pages are dealt round-robin: page i goes to stream i % streams at index i /
// streams. With 5 pages and 2 streams, stream 0 holds objects 3, 5 and 7, stream 1 holds 4 and 6,
// firstStream is 8 and xrefNum is 10.
std::vector<std::pair<size_t, size_t>> makeObjStmPdf(const fs::path& file, int streams, int pages,
                                                     size_t padding) {
  // 1 catalog, 2 page tree, 3.. pages, then the object streams and the
  // cross-reference stream.
  const int firstStream = 3 + pages;
  const int xrefNum = firstStream + streams;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // The vector is indexed by object number. Page entries stay 0 because those objects live inside
  // streams.
  std::vector<size_t> offsets(static_cast<size_t>(xrefNum + 1), 0);
  // The offset is recorded before writing, so it points at the "N 0 obj" line.
  auto add = [&](int num, const std::string& body) {
    offsets[static_cast<size_t>(num)] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  std::vector<std::pair<size_t, size_t>> data;
  for (int s = 0; s < streams; ++s) {
    std::string header, bodies;
    int count = 0;
    for (int i = s; i < pages; i += streams, ++count) {
      // Each header pair is an object number and its offset relative to the start of the bodies,
      // which /First places right after the header.
      header += std::to_string(3 + i) + " " + std::to_string(bodies.size()) + " ";
      bodies += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 " + std::to_string(100 + i) + "] >>\n";
    }
    // The blanks follow the bodies inside the compressed data, so padding enlarges the
    // decompressed stream without moving /First or any object offset.
    const std::string z = deflatePadded(header + bodies, padding);
    const std::string head = "<< /Type /ObjStm /N " + std::to_string(count) + " /First " +
                             std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                             std::to_string(z.size()) + " >>\nstream\n";
    add(firstStream + s, head + z + "\nendstream");
    // Backing off the fixed suffix that add appended gives the position just past the compressed
    // bytes.
    const size_t end = out.size() - std::string("\nendstream\nendobj\n").size();
    data.emplace_back(end - z.size(), end);
  }
  // The cross-reference stream must list its own offset before it is written; nothing is appended
  // between here and its add, so the value holds.
  offsets[static_cast<size_t>(xrefNum)] = out.size();
  std::string entries;
  for (int n = 0; n <= xrefNum; ++n) {
    // Type 2 entries name the containing stream and the index, mirroring the round-robin dealing.
    // Page index 3 with 2 streams gives stream firstStream + 1, index 1.
    if (n >= 3 && n < firstStream) {
      const int page = n - 3;
      entries += bigEndian(2, 1) + bigEndian(uint64_t(firstStream + page % streams), 4) +
                 bigEndian(uint64_t(page / streams), 2);
    } else if (n == 0) {
      // Entry 0 is the head of the free list, with generation 0xFFFF.
      entries += bigEndian(0, 1) + bigEndian(0, 4) + bigEndian(0xFFFF, 2);
    } else {
      // Type 1 entries cover the catalog, the page tree, the object streams and the
      // cross-reference stream itself, with a 4-byte offset and generation 0.
      entries += bigEndian(1, 1) + bigEndian(offsets[static_cast<size_t>(n)], 4) + bigEndian(0, 2);
    }
  }
  const size_t xref = out.size();
  // The widths /W [1 4 2] match the bigEndian widths used above; the entries are stored
  // unfiltered.
  add(xrefNum, "<< /Type /XRef /Size " + std::to_string(xrefNum + 1) + " /W [1 4 2] /Root 1 0 R /Length " +
                   std::to_string(entries.size()) + " >>\nstream\n" + entries + "\nendstream");
  out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(file, std::ios::binary) << out;
  return data;
}

// Objects are 1 catalog, 2 page tree, 3 info and 4 outline root, then three per page: page,
// content and flat outline item. Everything after that is appended by add, including annotations,
// separate destination arrays, nested outline items and destination dictionaries. Each page draws
// bars that encode its number and the spec tag, so rendered pages can be told apart.
void makePdf(const fs::path& file, const PdfSpec& spec) {
  std::vector<std::string> objs;  // objs[i] is object i + 1
  const int n = spec.pages;
  // 1 catalog, 2 pages, 3 info, 4 outline root, then per page: page, content,
  // (outline item); further objects after these.
  auto pageObj = [&](int i) { return 5 + i * 3; };
  auto contentObj = [&](int i) { return 6 + i * 3; };
  auto itemObj = [&](int i) { return 7 + i * 3; };
  // Returns the new object's number, which equals its 1-based position in objs.
  auto add = [&](const std::string& body) {
    objs.push_back(body);
    return static_cast<int>(objs.size());
  };
  auto ref = [](int num) { return std::to_string(num) + " 0 R"; };
  // Takes a 1-based page number.
  auto pageRef = [&](int page) { return ref(pageObj(page - 1)); };
  const bool tree = !spec.outlineTree.empty();
  const bool outlines = spec.outlines || tree;

  // Reserving the fixed slots first makes numbers from add start at 5 + 3n.
  objs.resize(static_cast<size_t>(4 + 3 * n));
  objs[1] = "";
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(pageObj(i)) + " 0 R ";
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  objs[2] = "<< /Producer (test) /Title (" + spec.title + ") /CreationDate (D:20200102030405Z)" + spec.infoExtra +
            " >>";
  // The flat outline root is used only without a tree and with at least one page. When a tree
  // exists, this value is replaced after the tree is placed.
  if (spec.outlines && !tree && n > 0)
    objs[3] = "<< /Type /Outlines /First " + std::to_string(itemObj(0)) + " 0 R /Last " +
              std::to_string(itemObj(n - 1)) + " 0 R /Count " + std::to_string(n) + " >>";
  else if (spec.emptyOutlineRoot)
    objs[3] = "<< /Type /Outlines /Count 0 >>";
  else
    objs[3] = "<< >>";

  // Destinations of outline items and links.
  auto destination = [&](const std::string& form, int page, const std::string& view) -> std::string {
    // String forms such as (p3) resolve through the name tree built for namedDests, and name forms
    // such as /p3 through the /Dests dictionary of oldStyleDests. "number" uses the zero-based
    // page index instead of a reference.
    if (form == "named" || form == "namedgoto") return "(p" + std::to_string(page) + ")";
    if (form == "name" || form == "namegoto") return "/p" + std::to_string(page);
    if (form == "number") return "[" + std::to_string(page - 1) + " " + view + "]";
    // The array becomes its own object, numbered by add at the moment this form is evaluated.
    if (form == "destref" || form == "gotoref") return ref(add("[" + pageRef(page) + " " + view + "]"));
    return "[" + pageRef(page) + " " + view + "]";
  };
  auto target = [&](const std::string& form, int page, const std::string& view) -> std::string {
    // GoTo forms wrap the destination in an action; the other forms use /Dest directly.
    if (form == "goto" || form == "gotoref" || form == "namedgoto" || form == "namegoto")
      return " /A << /S /GoTo /D " + destination(form, page, view) + " >>";
    return " /Dest " + destination(form, page, view);
  };

  // Link annotations, per page.
  std::vector<std::string> annots(static_cast<size_t>(n));
  std::string fields;
  for (const LinkSpec& l : spec.links) {
    std::string a;
    // A widget uses uri as both field name and value and points back to page `from`.
    if (l.form == "field") {
      a = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + l.uri + ") /V (" + l.uri +
          ") /Rect [100 100 200 130] /P " + pageRef(l.from) + " >>";
    } else {
      a = "<< /Type /Annot /Subtype /Link /Rect [0 0 60 60] /Border [0 0 0]";
      if (l.form == "uri") a += " /A << /S /URI /URI (" + l.uri + ") >>";
      else a += target(l.form, l.to, l.view);
      a += " >>";
    }
    const int num = add(a);
    if (l.form == "field") fields += ref(num) + " ";
    // l.from is 1-based. A widget goes into both its page's /Annots and the AcroForm fields.
    annots[static_cast<size_t>(l.from - 1)] += ref(num) + " ";
  }

  for (int i = 0; i < n; ++i) {
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << >> /Contents " +
                       std::to_string(contentObj(i)) + " 0 R";
    if (!annots[static_cast<size_t>(i)].empty()) page += " /Annots [" + annots[static_cast<size_t>(i)] + "]";
    objs[static_cast<size_t>(pageObj(i) - 1)] = page + " >>";
    // Page number as a bar position (units) and a row (tens); the input's
    // tag as a bar width at the bottom.
    const int p = i + 1;
    std::ostringstream c;
    // For p = 23, the tall bar sits at x = 20 + 3 * 36 = 128, the small square at 20 + 2 * 36 =
    // 92, and the bottom bar is 40 * tag wide.
    c << "0 g " << 20 + (p % 10) * 36 << " 200 30 150 re f " << 20 + ((p / 10) % 10) * 36 << " 360 30 30 re f "
      << "20 20 " << 40 * spec.tag << " 40 re f";
    const std::string data = c.str();
    objs[static_cast<size_t>(contentObj(i) - 1)] =
        "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    std::string item = "<< /Title (Page " + std::to_string(p) + ") /Parent 4 0 R /Dest [" +
                       std::to_string(pageObj(i)) + " 0 R /Fit]";
    if (i > 0) item += " /Prev " + std::to_string(itemObj(i - 1)) + " 0 R";
    if (i + 1 < n) item += " /Next " + std::to_string(itemObj(i + 1)) + " 0 R";
    item += " >>";
    // Without a flat outline the slot still holds an empty dictionary, so the fixed numbering
    // never shifts.
    objs[static_cast<size_t>(itemObj(i) - 1)] = spec.outlines && !tree ? item : "<< >>";
  }

  // A nested outline: numbers first, then the items with their links.
  if (tree) {
    struct Placed {
      const OutlineNode* node;
      int num;
      int parent;
    };
    // All siblings get numbers first, so /Prev and /Next can point at siblings not yet written and
    // the numbers of one level are consecutive. That is why /Last is first + size - 1. Kids are
    // numbered after their parent's whole level: for [A, B] where A has kid C, A and B take k and
    // k + 1, and C takes k + 2. /Count is the number of direct kids.
    std::function<int(const std::vector<OutlineNode>&, int)> place = [&](const std::vector<OutlineNode>& level,
                                                                         int parent) {
      std::vector<int> nums;
      for (size_t k = 0; k < level.size(); ++k) nums.push_back(add(""));
      for (size_t k = 0; k < level.size(); ++k) {
        const OutlineNode& node = level[k];
        std::string item = "<< /Title (" + node.title + ") /Parent " + ref(parent);
        // Items with page 0 or less get no destination at all.
        if (node.form == "uri") item += " /A << /S /URI /URI (http://example.com/) >>";
        else if (node.page > 0) item += target(node.form, node.page, "/Fit");
        if (k > 0) item += " /Prev " + ref(nums[k - 1]);
        if (k + 1 < level.size()) item += " /Next " + ref(nums[k + 1]);
        if (!node.kids.empty()) {
          const int first = place(node.kids, nums[k]);
          item += " /First " + ref(first) + " /Last " + ref(first + static_cast<int>(node.kids.size()) - 1) +
                  " /Count " + std::to_string(node.kids.size());
        }
        objs[static_cast<size_t>(nums[k] - 1)] = item + " >>";
      }
      return nums.front();
    };
    // Top-level items name the outline root, object 4, as their parent.
    const int first = place(spec.outlineTree, 4);
    objs[3] = "<< /Type /Outlines /First " + ref(first) + " /Last " +
              ref(first + static_cast<int>(spec.outlineTree.size()) - 1) + " /Count " +
              std::to_string(spec.outlineTree.size()) + " >>";
  }

  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (outlines || spec.emptyOutlineRoot) catalog += " /Outlines 4 0 R";
  if (!spec.pageMode.empty()) catalog += " /PageMode /" + spec.pageMode;
  // Name tree keys must be sorted. As strings, "p10" sorts before "p2", so with n = 10 the order
  // is p1, p10, p2 and so on.
  if (spec.namedDests && n > 0) {
    std::vector<std::string> names;
    for (int p = 1; p <= n; ++p) names.push_back("p" + std::to_string(p));
    std::sort(names.begin(), names.end());
    std::string entries;
    for (const std::string& name : names)
      entries += "(" + name + ") " + ref(add("<< /D [" + pageRef(std::stoi(name.substr(1))) + " /XYZ 0 400 0] >>")) +
                 " ";
    catalog += " /Names << /Dests " + ref(add("<< /Names [" + entries + "] >>")) + " >>";
  }
  if (spec.oldStyleDests && n > 0) {
    std::string entries;
    for (int p = 1; p <= n; ++p)
      entries += "/p" + std::to_string(p) + " " +
                 ref(add("<< /D [" + pageRef(p) + " /XYZ 0 400 0] >>")) + " ";
    catalog += " /Dests << " + entries + ">>";
  }
  // Only "field" links create an AcroForm.
  if (!fields.empty()) catalog += " /AcroForm << /Fields [" + fields + "] >>";
  if (!spec.pageLabels.empty()) catalog += " /PageLabels << /Nums [" + spec.pageLabels + "] >>";
  // catalogExtra is inserted verbatim before the closing brackets, so it can add raw keys.
  catalog += spec.catalogExtra + " >>";
  objs[0] = catalog;

  // The trailer names object 3 as /Info.
  std::string out = rawPdfText(objs, "%PDF-" + spec.version + "\n%\xE2\xE3\xCF\xD3\n", " /Root 1 0 R /Info 3 0 R");
  std::ofstream f(file, std::ios::binary);
  f << out;
}

TempDir::TempDir() {
  std::random_device rd;
  // The process id plus a random number keeps concurrent tests from sharing a directory.
  dir_ = fs::temp_directory_path() / ("merge-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(dir_);
}
TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(dir_, ec);
}
std::vector<std::string> TempDir::names() const {
  std::vector<std::string> r;
  // Only file names are collected, sorted so callers get a stable order.
  for (const auto& e : fs::directory_iterator(dir_)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

std::string shellQuote(const std::string& s) {
  // Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Runs the command through the shell and collects all of its standard output; stderr is left alone
// unless the command redirects it. Returns -1 if popen fails or the child did not exit normally,
// for example when killed by a signal. out may be null.
int run(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  std::array<char, 65536> buf;
  size_t got;
  while ((got = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), got);
  int status = pclose(p);
  if (out) *out = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Places a script named `program` in a fresh directory and in its inst/cmdLine subdirectory. Each
// script copies its stdin into a file "ran". The function then points JUNCTOR_CONFIG at a config
// with a relative PATH, calls the library's DllRegisterServer, and runs job from inside that
// directory. Returns whether either script ran.
bool runWithPlantedPrograms(const std::string& library, const std::string& program,
                            const std::function<void()>& job) {
  // These directories are declared before restore, so they are removed only after the working
  // directory has moved back.
  TempDir host, regDir;
  fs::create_directories(host.path() / "inst" / "cmdLine");
  for (const fs::path& file : {host.path() / program, host.path() / "inst" / "cmdLine" / program}) {
    // cat > creates the file even when stdin is empty, so merely running a script is enough to be
    // detected.
    std::ofstream(file) << "#!/bin/sh\ncat > " << shellQuote(host / "ran") << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  std::ofstream(host / "relative.conf") << "[Junctor]\nPATH=inst\n";
  ::setenv("JUNCTOR_CONFIG", (host / "relative.conf").c_str(), 1);
  ::setenv("QAUTO_REGISTRATION_DIR", regDir.path().c_str(), 1);
  // RTLD_NOW resolves every symbol at load time, so unresolved dependencies fail here rather than
  // during job.
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw std::runtime_error(dlerror());
  reinterpret_cast<int32_t (*)()>(dlsym(lib, "DllRegisterServer"))();
  const fs::path old = fs::current_path();
  // The working directory changes only after registration, so only job runs inside the planted
  // directory.
  fs::current_path(host.path());
  // The destructor runs on normal return and when job throws. It restores the directory, closes
  // the library and removes both variables.
  struct Restore {
    const fs::path& dir;
    void* lib;
    ~Restore() {
      fs::current_path(dir);
      dlclose(lib);
      ::unsetenv("QAUTO_REGISTRATION_DIR");
      ::unsetenv("JUNCTOR_CONFIG");
    }
  } restore{old, lib};
  job();
  // This is evaluated before restore's destructor, while the directory still exists.
  return fs::exists(host / "ran");
}

// command -v exits with 0 only when the shell can find the name.
bool haveTool(const char* name) { return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

std::string wholeFileEntry(const std::string& file, const std::string& password) {
  // ("a.pdf", "") gives "a.pdf(0)", and ("a.pdf", "s") gives "a.pdf(0,U:s)".
  return file + "(0" + (password.empty() ? "" : ",U:" + password) + ")";
}

static std::string pw(const std::string& password) {
  return password.empty() ? "" : " --password=" + shellQuote(password);
}

// Returns qpdf's exit status with all output discarded.
int qpdfCheck(const std::string& file, const std::string& password) {
  return run("qpdf" + pw(password) + " --check " + shellQuote(file) + " >/dev/null 2>&1");
}

int pageCount(const std::string& file, const std::string& password) {
  std::string out;
  if (run("qpdf" + pw(password) + " --show-npages " + shellQuote(file) + " 2>/dev/null", &out) != 0) return -1;
  // atoi reads the leading number of the output.
  return std::atoi(out.c_str());
}

int recoveredPageCount(const std::string& file) {
  std::string out;
  const int status = run("qpdf --show-npages " + shellQuote(file) + " 2>/dev/null", &out);
  // Exit status 3 is qpdf's "succeeded with warnings", which is how it reports a repaired file.
  // Empty output still counts as failure.
  return (status == 0 || status == 3) && !out.empty() ? std::atoi(out.c_str()) : -1;
}

// True for an empty directory, or one whose only entry is an empty subdirectory named
// jt-private-<euid>. Any other entry, a non-empty private directory or an iteration error gives
// false.
bool holdsNoTemporaryFile(const std::string& dir) {
  const std::string priv = "jt-private-" + std::to_string(::geteuid());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().filename() != priv || !std::filesystem::is_empty(e.path(), ec)) return false;
  }
  return !ec;
}

std::string readFile(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> renderPages(const std::string& file, const std::string& password) {
  TempDir dir;
  // Rendering at 9 dpi in gray keeps each image tiny while the page's bars still differ.
  std::string cmd = "pdftoppm -r 9 -gray";
  if (!password.empty()) cmd += " -upw " + shellQuote(password);
  cmd += " " + shellQuote(file) + " " + shellQuote(dir / "p") + " 2>/dev/null";
  std::vector<std::string> pages;
  if (run(cmd) != 0) return pages;
  // Files are read in sorted name order, one string per rendered page; a failed run returns no
  // pages.
  for (const auto& name : dir.names()) pages.push_back(readFile(dir / name));
  return pages;
}

std::string pageText(const std::string& file, int page) {
  const std::string n = std::to_string(page);
  std::string text;
  // The exit status is ignored, and "-" sends the text to stdout.
  run("pdftotext -q -f " + n + " -l " + n + " " + shellQuote(file) + " - 2>/dev/null", &text);
  return text;
}

std::string qdfText(const std::string& file, const std::string& password) {
  std::string out;
  // Decrypting, using QDF form and disabling object streams leaves every object as searchable
  // plain text.
  run("qpdf" + pw(password) + " --qdf --object-streams=disable --decrypt " + shellQuote(file) + " - 2>/dev/null",
      &out);
  return out;
}

std::vector<std::string> outlineTitles(const std::string& file, const std::string& password) {
  // qpdf's JSON lists the outline tree as objects with "kids" and "title";
  // its keys are sorted, so a title follows its kids: build the tree of JSON
  // objects first, then walk it parent before kids.
  std::string json;
  run("qpdf" + pw(password) + " --json --json-key=outlines " + shellQuote(file) + " 2>/dev/null", &json);
  struct Node {
    std::string title;
    bool titled = false;
    std::vector<size_t> kids;
  };
  // Every JSON object becomes a node, outline or not; untitled nodes are skipped when walking, and
  // their kids keep the parent's depth.
  std::vector<Node> nodes(1);  // node 0 stands for the whole document
  std::vector<size_t> open{0};
  for (size_t i = 0; i < json.size(); ++i) {
    const char ch = json[i];
    if (ch == '"') {
      size_t end = i + 1;
      while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
      const std::string text = json.substr(i + 1, end - i - 1);
      i = end;
      if (text == "title") {
        // The value is the next quoted string after the "title" key; it goes to the innermost open
        // object.
        const size_t q = json.find('"', i + 1);
        if (q == std::string::npos) break;
        size_t e = q + 1;
        while (e < json.size() && json[e] != '"') e += json[e] == '\\' ? 2 : 1;
        nodes[open.back()].title = json.substr(q + 1, e - q - 1);
        nodes[open.back()].titled = true;
        i = e;
      }
    } else if (ch == '{') {
      nodes.emplace_back();
      nodes[open.back()].kids.push_back(nodes.size() - 1);
      open.push_back(nodes.size() - 1);
    } else if (ch == '}' && open.size() > 1) {
      open.pop_back();
    }
  }
  std::vector<std::string> titles;
  // Kids are pushed in reverse so they pop in document order. Each title is indented one space per
  // titled ancestor, so outline A with kid B yields "A" and " B".
  std::vector<std::pair<size_t, size_t>> stack{{0, 0}};  // node, depth
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (nodes[n].titled) titles.push_back(std::string(depth, ' ') + nodes[n].title);
    const size_t kidDepth = depth + (nodes[n].titled ? 1 : 0);
    for (auto k = nodes[n].kids.rbegin(); k != nodes[n].kids.rend(); ++k) stack.push_back({*k, kidDepth});
  }
  return titles;
}

std::string largeStreamData(int64_t size, char fill) {
  std::string data(static_cast<size_t>(size), fill);
  // The data is laid out in 64-byte rows that start with '%' and end with a newline, so it reads
  // as comment lines. With size 130, '%' falls at 0, 64 and 128, and newlines at 63 and 127; the
  // last row has no newline.
  for (size_t i = 0; i < data.size(); i += 64) {
    data[i] = '%';
    if (i + 63 < data.size()) data[i + 63] = '\n';
  }
  return data;
}

// The large stream is the object after objs: 5 for an image (referenced as Im0) and 4 otherwise
// (the page contents). When fill is 0 the data range is never written, and POSIX leaves that gap
// reading as zeros.
void makeLargeStreamPdf(const std::string& file, int64_t size, bool image, char fill) {
  std::vector<std::string> objs = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>"};
  std::string dataDict;
  if (image) {
    objs.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R"
                   "/Resources<</XObject<</Im0 5 0 R>>>>>>");
    // Length 30 is the exact size of the drawing command that paints the image over the page.
    objs.push_back("<</Length 30>>stream\nq 200 0 0 200 0 0 cm /Im0 Do Q\nendstream");
    dataDict = "<</Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray/BitsPerComponent 8"
               "/Filter/DCTDecode/Length " + std::to_string(size) + ">>";
  } else {
    objs.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>");
    dataDict = "<</Length " + std::to_string(size) + ">>";
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + file);
  // Writes at an absolute offset; a short write closes the descriptor before throwing.
  auto put = [&](const std::string& text, int64_t at) {
    if (::pwrite(fd, text.data(), text.size(), at) != static_cast<ssize_t>(text.size())) {
      ::close(fd);
      throw std::runtime_error("cannot write " + file);
    }
  };
  std::string text = "%PDF-1.7\n";
  std::vector<int64_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(static_cast<int64_t>(text.size()));
    text += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  offsets.push_back(static_cast<int64_t>(text.size()));
  text += std::to_string(objs.size() + 1) + " 0 obj\n" + dataDict + "\nstream\n";
  put(text, 0);
  if (fill != 0) put(largeStreamData(size, fill), static_cast<int64_t>(text.size()));
  // The data end comes from size, so the tail lands in the right place even when the data was
  // never written.
  const int64_t dataEnd = static_cast<int64_t>(text.size()) + size;
  std::string tail = "\nendstream\nendobj\n";
  const int64_t xref = dataEnd + static_cast<int64_t>(tail.size());
  // The count includes the free entry for object 0.
  const size_t count = offsets.size() + 1;
  tail += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
  for (int64_t off : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes, with a ten-digit offset followed by " 00000 n \n".
    std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off));
    tail += line;
  }
  tail += "trailer\n<</Size " + std::to_string(count) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  put(tail, dataEnd);
  ::close(fd);
}

// Three pages without /Type, filled red, green and blue, returned as text instead of written to a
// file.
std::string untypedPagesPdf() {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  for (int i = 0; i < 3; ++i)
    objs.push_back("<< /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + std::to_string(6 + i) + " 0 R >>");
  for (const char* colour : {"1 0 0", "0 1 0", "0 0 1"}) {
    const std::string data = std::string(colour) + " rg 10 10 50 50 re f";
    objs.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  return rawPdfText(objs, "%PDF-1.4\n", " /Root 1 0 R");
}

std::vector<std::string> pageContents(const std::string& file, const std::string& password) {
  // The heap and scope are declared before the reader, so they are destroyed after it.
  TObjectHeap heap;
  TObjectScope scope(heap);
  std::vector<std::string> out;
  TPDFReader r(file, password, false, -1, false, 1);
  for (int32_t i = 1; i <= r.getNumberOfPages(); ++i) {
    TPDFDictionary* page = r.getPageObject(i);
    // Pages without a page object, or whose Contents does not resolve to a single stream, yield
    // "(no content)".
    auto* s = page ? dynamic_cast<TPDFStream*>(r.getPDFObject(page->ValueByName("Contents"), false)) : nullptr;
    out.push_back(s ? r.getStreamBytes(s) : std::string("(no content)"));
  }
  return out;
}

}  // namespace mt
