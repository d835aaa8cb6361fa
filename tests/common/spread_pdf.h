// PDFs whose pieces lie apart from one another, with where each lies: a
// test can act when the reader first reads a chosen piece.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "pdf_filters.h"

namespace mt {

// Where a piece of a built file lies: [from, to).
struct TStretch {
  size_t from = 0, to = 0;
};

// A PDF built piece by piece, remembering where each named piece lies.
// Pieces are kept apart by gaps of comment lines longer than the reader's
// read window (64 KB), so each is read by a read of its own.
class TSpreadPdf {
 public:
  TSpreadPdf() {
    bytes_ = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    at_["header"] = {0, 8};
  }

  // 128 KB of comment lines; its stretch from 96 KB on is read by no read
  // of an object (a window reaches 64 KB from where it begins), only by a
  // scan of the whole file.
  void gap(const std::string& name = {}) {
    const size_t start = bytes_.size();
    const std::string line = "%" + std::string(1022, '.') + "\n";
    for (int i = 0; i < 128; ++i) bytes_ += line;
    if (!name.empty()) at_[name] = {start + (96 << 10), start + (97 << 10)};
  }

  void object(int num, const std::string& body, const std::string& name = {}) {
    const size_t start = bytes_.size();
    offsets_[num] = start;
    bytes_ += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    if (!name.empty()) at_[name] = {start, bytes_.size()};
  }

  // A stream object whose data are named `name`.
  void stream(int num, const std::string& dict, const std::string& data, const std::string& name) {
    offsets_[num] = bytes_.size();
    bytes_ += std::to_string(num) + " 0 obj\n" + dict + "\nstream\n";
    at_[name] = {bytes_.size(), bytes_.size() + data.size()};
    bytes_ += data + "\nendstream\nendobj\n";
  }

  // A classic table of every object added; startxref names `startxref`
  // when given (a damaged file), else the table.
  void classicXref(int root, int64_t startxref = -1) {
    const int size = offsets_.rbegin()->first + 1;
    const size_t xref = bytes_.size();
    std::string table = "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
      char line[21];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets_.count(n) ? offsets_[n] : size_t(0));
      table += line;
    }
    bytes_ += table + "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) +
              " 0 R >>\n";
    at_["xref table"] = {xref, bytes_.size()};
    bytes_ += "startxref\n" + std::to_string(startxref >= 0 ? static_cast<size_t>(startxref) : xref) + "\n%%EOF\n";
  }

  // A cross-reference stream (object `num`): `inStream` maps the objects
  // kept in object stream `objStm` to their index there.
  void xrefStream(int num, int root, int objStm, const std::map<int, int>& inStream) {
    auto be = [](uint64_t v, int bytes) {
      std::string s;
      for (int k = bytes - 1; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
      return s;
    };
    offsets_[num] = bytes_.size();
    std::string entries = be(0, 1) + be(0, 4) + be(0xFFFF, 2);
    for (int n = 1; n <= num; ++n) {
      if (auto it = inStream.find(n); it != inStream.end())
        entries += be(2, 1) + be(static_cast<uint64_t>(objStm), 4) + be(static_cast<uint64_t>(it->second), 2);
      else
        entries += be(1, 1) + be(offsets_[n], 4) + be(0, 2);
    }
    const size_t xref = bytes_.size();
    bytes_ += std::to_string(num) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(num + 1) +
              " /W [1 4 2] /Root " + std::to_string(root) + " 0 R /Length " + std::to_string(entries.size()) +
              " >>\nstream\n" + entries + "\nendstream\nendobj\n";
    at_["xref table"] = {xref, bytes_.size()};
    bytes_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }

  size_t size() const { return bytes_.size(); }
  size_t offset(int num) const { return offsets_.at(num); }
  TStretch at(const std::string& name) const { return at_.at(name); }
  const std::string& bytes() const { return bytes_; }
  void save(const std::string& file) const { std::ofstream(file, std::ios::binary) << bytes_; }

 private:
  std::string bytes_;
  std::map<int, size_t> offsets_;
  std::map<std::string, TStretch> at_;
};

inline constexpr int kSpreadPages = 4;

// Catalog, page tree root and four pages with their contents, each apart
// from the others. A damaged file's startxref leads to the catalog, not to
// a table: the reader rebuilds the table by a scan.
inline TSpreadPdf spreadPdf(bool damaged) {
  TSpreadPdf pdf;
  pdf.gap();
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>", "catalog");
  pdf.gap("gap read by a scan");
  std::string kids;
  for (int i = 0; i < kSpreadPages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kSpreadPages) + " >>",
             "page tree root");
  for (int i = 0; i < kSpreadPages; ++i) {
    pdf.gap();
    const std::string content = "0 0 m " + std::to_string(10 + i) + " 10 l S";
    pdf.object(3 + 2 * i,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(4 + 2 * i) +
                   " 0 R >>",
               "page " + std::to_string(i + 1));
    pdf.object(4 + 2 * i,
               "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  pdf.gap();
  pdf.classicXref(1, damaged ? static_cast<int64_t>(pdf.offset(1)) : -1);
  return pdf;
}

// The four pages kept in one object stream that inflates to 8 MB (its
// objects and blanks), apart from the rest of the file.
inline TSpreadPdf objectStreamPdf() {
  TSpreadPdf pdf;
  pdf.gap();
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids, header, bodies;
  std::map<int, int> inStream;
  for (int i = 0; i < kSpreadPages; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    header += std::to_string(3 + i) + " " + std::to_string(bodies.size()) + " ";
    bodies += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 " + std::to_string(100 + i) + "] >>\n";
    inStream[3 + i] = i;
  }
  pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kSpreadPages) + " >>");
  pdf.gap();
  const RawByteString data = flateEncode(header + bodies + std::string(size_t(8) << 20, ' '));
  const int objStm = 3 + kSpreadPages;
  pdf.stream(objStm,
             "<< /Type /ObjStm /N " + std::to_string(kSpreadPages) + " /First " + std::to_string(header.size()) +
                 " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>",
             data, "object stream data");
  pdf.gap();
  pdf.xrefStream(objStm + 1, 1, objStm, inStream);
  return pdf;
}

}  // namespace mt
