// Files whose startxref names every kind of place: the section itself,
// stream data, a string, a dictionary, an object header, past the end, 0, a
// negative offset, the older section of an updated file, the inside of an
// xref stream. Made in memory; what the reader, the merge, the split and the
// info object must all find in them is each file's page count (qpdf's too).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace misplaced_startxref {

struct File {
  std::string name;
  std::string bytes;
  int pages;
  bool rebuilt;  // the table comes from the rebuild's scan, not from the sections
  bool qpdfReads = true;  // qpdf finds the pages too (it rebuilds only from a trailer dictionary)
};

// The text of page p (1-based) of every file but into-binary.pdf, which has
// none: the update's fourth page says "Four".
inline const char* pageWord(int p) {
  static const char* const words[] = {"One", "xref 0 1", "Three", "Four"};
  return p >= 1 && p <= 4 ? words[p - 1] : "";
}

namespace detail {

struct Writer {
  std::string data = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<int64_t> offsets = std::vector<int64_t>(1, 0);  // by object number

  int64_t obj(int n, const std::string& body) {
    if (offsets.size() <= static_cast<size_t>(n)) offsets.resize(static_cast<size_t>(n) + 1, 0);
    offsets[static_cast<size_t>(n)] = static_cast<int64_t>(data.size());
    data += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    return offsets[static_cast<size_t>(n)];
  }
  static std::string stream(const std::string& content) {
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  // A classic section of objects first..last; returns its offset.
  int64_t classic(int first, int last, const std::string& trailer) {
    const int64_t at = static_cast<int64_t>(data.size());
    data += "xref\n";
    if (first > 0) data += "0 1\n0000000000 65535 f\r\n";
    data += std::to_string(first) + " " + std::to_string(last - first + 1) + "\n";
    for (int n = first; n <= last; ++n) {
      char line[24];
      if (n == 0) std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, 65535);
      else std::snprintf(line, sizeof line, "%010lld %05d n\r\n", static_cast<long long>(offsets[n]), 0);
      data += line;
    }
    data += "trailer\n<< " + trailer + " >>\n";
    return at;
  }
  // An uncompressed xref stream numbered n over objects 0..n; returns its offset.
  int64_t xrefStream(int n, const std::string& extra) {
    if (offsets.size() <= static_cast<size_t>(n)) offsets.resize(static_cast<size_t>(n) + 1, 0);
    const int64_t at = static_cast<int64_t>(data.size());
    offsets[static_cast<size_t>(n)] = at;
    std::string rows;
    for (int k = 0; k <= n; ++k) {
      const int64_t off = k == 0 ? 0 : offsets[static_cast<size_t>(k)];
      rows += static_cast<char>(k == 0 ? 0 : 1);
      for (int b = 3; b >= 0; --b) rows += static_cast<char>((off >> (8 * b)) & 0xFF);
      rows += k == 0 ? std::string("\xFF\xFF", 2) : std::string(2, '\0');
    }
    data += std::to_string(n) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Size " + std::to_string(n + 1) + " " + extra +
            " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    return at;
  }
  std::string withStartxref(int64_t at) const {
    return data + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
  }
};

// Three pages; the second page's content holds the word "xref" (a decoy
// for a forward search), the third a string, every page a dictionary with
// a string in it. Objects: 1 catalog, 2 pages, 3-5 pages, 6-8 contents,
// 9 font, 10 info.
inline Writer threePages() {
  Writer w;
  w.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int p = 0; p < 3; ++p)
    w.obj(3 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(6 + p) +
                     " 0 R /Resources << /Font << /F1 9 0 R >> >> /PieceInfo << /Note (page " +
                     std::to_string(p + 1) + " of the file) >> >>");
  const char* words[] = {"(One) Tj", "(xref 0 1) Tj", "(Three) Tj"};
  for (int p = 0; p < 3; ++p)
    w.obj(6 + p, Writer::stream(std::string("BT /F1 24 Tf 20 40 Td ") + words[p] + " ET"));
  w.obj(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  w.obj(10, "<< /Title (Misplaced) >>");
  return w;
}

inline int64_t offsetOf(const std::string& data, const std::string& needle, int64_t plus = 0) {
  return static_cast<int64_t>(data.find(needle)) + plus;
}

}  // namespace detail

inline std::vector<File> files() {
  using detail::offsetOf;
  std::vector<File> out;
  const std::string trailer = "/Size 11 /Root 1 0 R /Info 10 0 R";

  detail::Writer base = detail::threePages();
  const int64_t xref = base.classic(0, 10, trailer);
  const std::string& d = base.data;
  out.push_back({"correct.pdf", base.withStartxref(xref), 3, false});
  out.push_back({"in-stream.pdf", base.withStartxref(offsetOf(d, "BT /F1 24 Tf", 3)), 3, true});
  // Before the decoy: the forward search meets "xref" inside stream data.
  out.push_back({"before-decoy.pdf", base.withStartxref(offsetOf(d, "(xref 0 1)") - 2), 3, true});
  out.push_back({"in-string.pdf", base.withStartxref(offsetOf(d, "(page 3 of", 4)), 3, true});
  out.push_back({"in-dictionary.pdf", base.withStartxref(offsetOf(d, "/MediaBox", 1)), 3, true});
  out.push_back({"at-object-header.pdf", base.withStartxref(base.offsets[2]), 3, true});
  out.push_back({"at-catalog.pdf", base.withStartxref(base.offsets[1]), 3, true});
  out.push_back({"in-trailer.pdf", base.withStartxref(offsetOf(d, "trailer", 12)), 3, true});
  out.push_back({"past-the-end.pdf", base.withStartxref(static_cast<int64_t>(d.size()) + 5000), 3, true});
  out.push_back({"zero.pdf", base.withStartxref(0), 3, true});
  out.push_back({"negative.pdf", base.withStartxref(-40), 3, true});
  // Every offset displaced by the same amount: the section's shift holds.
  out.push_back({"junk-before.pdf", std::string(100, ' ') + base.withStartxref(xref), 3, false});

  // An update adding a fourth page.
  detail::Writer upd = base;
  upd.data = base.withStartxref(xref);
  upd.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 11 0 R] /Count 4 >>");
  upd.obj(11, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 12 0 R"
              " /Resources << /Font << /F1 9 0 R >> >> >>");
  upd.obj(12, detail::Writer::stream("BT /F1 24 Tf 20 40 Td (Four) Tj ET"));
  const int64_t second = static_cast<int64_t>(upd.data.size());
  upd.data += "xref\n0 1\n0000000000 65535 f\r\n2 1\n";
  char line[24];
  std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(upd.offsets[2]));
  upd.data += line;
  upd.data += "11 2\n";
  for (int n : {11, 12}) {
    std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(upd.offsets[n]));
    upd.data += line;
  }
  upd.data += "trailer\n<< /Size 13 /Root 1 0 R /Info 10 0 R /Prev " + std::to_string(xref) + " >>\n";
  out.push_back({"update.pdf", upd.withStartxref(second), 4, false});
  // The older section read as the file: the first revision, as qpdf reads it.
  out.push_back({"update-older-section.pdf", upd.withStartxref(xref), 3, false});
  out.push_back({"update-in-its-objects.pdf", upd.withStartxref(upd.offsets[11] + 3), 4, true});

  // Binary data where the shifted entries land: an open parenthesis there
  // starts a string that never ends. Objects: 1 catalog, 2 pages, 3 page,
  // 4 its content, 5 an image of "(" bytes, 6 an image of filler the
  // startxref points into.
  {
    detail::Writer w;
    w.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R"
             " /Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>");
    w.obj(4, detail::Writer::stream("q 50 0 0 50 10 10 cm /A Do Q q 50 0 0 50 100 10 cm /B Do Q"));
    const std::string image = " /Type /XObject /Subtype /Image /Width 40 /Height 100 /ColorSpace /DeviceGray"
                              " /BitsPerComponent 8 /Length 4000 >>\nstream\n";
    w.obj(5, "<<" + image + std::string(4000, '(') + "\nendstream");
    w.obj(6, "<<" + image + std::string(4000, '\x7F') + "\nendstream");
    const int64_t at = w.classic(0, 6, "/Size 7 /Root 1 0 R");
    // The shift moves the first objects' entries into object 5's data.
    out.push_back({"into-binary.pdf", w.withStartxref(at - 1500), 1, true});
  }

  // Xref streams.
  detail::Writer stm = detail::threePages();
  const int64_t xs = stm.xrefStream(11, "/Root 1 0 R /Info 10 0 R");
  out.push_back({"stream.pdf", stm.withStartxref(xs), 3, false});
  out.push_back({"inside-xref-stream.pdf", stm.withStartxref(xs + 40), 3, true, false});
  out.push_back({"stream-in-content.pdf", stm.withStartxref(offsetOf(stm.data, "(One)")), 3, true, false});
  return out;
}

}  // namespace misplaced_startxref
