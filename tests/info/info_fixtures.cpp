/*
 * Helpers behind the info tests: dropping one class from the registration file, and building small
 * PDFs in memory. makeDoc lays out catalog 1, page tree 2 and the pages through PdfBuilder, then
 * adds the extra objects. makeDocWithBrokenObject takes makeDoc's output, cuts its classic table
 * and trailer, and indexes the objects again in a cross-reference stream that sends one object
 * into an object stream that cannot be decoded. qpdfTransform runs qpdf over a plain file to get
 * encrypted or linearized variants.
 */
#include "info_fixtures.h"

#include <fstream>
#include <map>
#include <sstream>

namespace it {

// Splits the text into sections at each line that starts with '['. Any text before the first
// header forms its own section. A section is dropped only when it holds the exact line
// ProgID=<progId>, because the match includes the newline. The file is then rewritten with
// truncation.
void InfoTest::unregisterClass(const std::string& progId) {
  const std::string file = regDir / "scrutar.reg";
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::string kept, section;
  auto flush = [&] {
    if (section.find("ProgID=" + progId + "\n") == std::string::npos) kept += section;
    section.clear();
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') flush();
    section += line + "\n";
  }
  flush();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
}

std::string makeDoc(const DocSpec& spec) {
  PdfBuilder b(spec.header);
  b.obj(1, "<< " + spec.catalogLead + " /Type /Catalog /Pages 2 0 R " + spec.catalogExtra + " >>");
  std::string kids;
  // Page i is object 3+i, so for pages=2 the kids are "3 0 R 4 0 R ".
  for (int i = 0; i < spec.pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(spec.pages) + " " + spec.pagesExtra +
               " >>");
  for (int i = 0; i < spec.pages; ++i) b.obj(3 + i, "<< /Type /Page /Parent 2 0 R " + spec.pageExtra + " >>");
  for (const auto& [n, content] : spec.extra) {
    // Raw bytes bypass obj, so the object's offset is recorded here by hand from the current body
    // size.
    if (content.rfind("raw:", 0) == 0) {
      b.offsets[n] = static_cast<int64_t>(b.body.size());
      b.raw(content.substr(4));
    } else if (content.rfind("stream:", 0) == 0) {
      // "stream:<dict inside>|<data>"
      const auto bar = content.find('|');
      // The text splits at the first '|': "stream:/Subtype /XML|<x/>" gives the dictionary
      // "/Subtype /XML" and the data "<x/>".
      b.stream(n, content.substr(7, bar - 7), content.substr(bar + 1));
    } else {
      b.obj(n, content);
    }
  }
  return b.finish("/Root 1 0 R " + spec.trailerExtra);
}

std::string makeDocWithBrokenObject(const DocSpec& spec, int broken) {
  const std::string classic = makeDoc(spec);
  // Keep the objects, drop the table and trailer; number the xref stream last.
  const std::string body = classic.substr(0, classic.rfind("xref\n"));
  std::map<int, int64_t> offsets;
  // Finds every "N 0 obj" that starts a line and reads N from the line start up to the match. Only
  // generation-0 objects are indexed.
  for (size_t p = 0; (p = body.find(" 0 obj\n", p)) != std::string::npos; p += 7) {
    size_t start = body.rfind('\n', p);
    start = start == std::string::npos ? 0 : start + 1;
    offsets[std::stoi(body.substr(start, p - start))] = static_cast<int64_t>(start);
  }
  // An object stream whose filter nobody knows holds the broken object.
  const int stmNum = std::max(offsets.rbegin()->first, broken) + 1;
  const int xrefNum = stmNum + 1;
  std::string bodyAll = body;
  offsets[stmNum] = static_cast<int64_t>(bodyAll.size());
  // The data is never decoded, because /NoSuchDecode is no known filter; reading the broken object
  // through it raises.
  const std::string data = "12 0 << >>";
  bodyAll += std::to_string(stmNum) + " 0 obj\n<< /Type /ObjStm /N 1 /First 5 /Filter /NoSuchDecode /Length " +
             std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  const int64_t xrefAt = static_cast<int64_t>(bodyAll.size());
  std::string rows;
  // Each row follows /W [1 4 2]: a type byte, four big-endian bytes of field 2 and two of field 3.
  // Type 1 at offset 0x1234 gives 01 00 00 12 34 00 00.
  auto row = [&](int type, int64_t field2, int field3) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xFF);
    rows += static_cast<char>((field3 >> 8) & 0xFF);
    rows += static_cast<char>(field3 & 0xFF);
  };
  for (int n = 0; n <= xrefNum; ++n) {
    // `broken` is tested first, so even an object that exists is sent into the object stream as
    // its entry 0. Numbers with no object become free entries, and object 0 carries generation
    // 65535.
    if (n == broken) row(2, stmNum, 0);
    else if (n == xrefNum) row(1, xrefAt, 0);
    else if (offsets.count(n)) row(1, offsets[n], 0);
    else row(0, 0, n == 0 ? 65535 : 0);
  }
  // The xref stream's dictionary also serves as the trailer, so /Root and the spec's trailer
  // extras go here.
  return bodyAll + std::to_string(xrefNum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefNum + 1) +
         " /W [1 4 2] /Root 1 0 R " + spec.trailerExtra + " /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
}

std::string qpdfTransform(const std::string& plain, const std::string& out, const std::string& args) {
  const int rc = mt::run("qpdf " + args + " " + mt::shellQuote(plain) + " " + mt::shellQuote(out) + " 2>/dev/null");
  // qpdf exits with 3 when it succeeds with warnings, so that counts as written too.
  return rc == 0 || rc == 3 ? out : std::string();
}

}  // namespace it
