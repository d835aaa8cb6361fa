// Small PDF files built in the tests, with correct offsets unless a test
// breaks them on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "pdf_reader.h"

inline TPDFDictionary* asDictionaryForTest(TPDFObject* o) {
  return o && o->getType() == PDF_DICTIONARY ? static_cast<TPDFDictionary*>(o) : nullptr;
}

class PdfBuilder {
 public:
  explicit PdfBuilder(const std::string& header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : body(header) {}

  // "n 0 obj <content> endobj"; returns the header offset.
  int64_t obj(int n, const std::string& content) {
    int64_t off = static_cast<int64_t>(body.size());
    offsets[n] = off;
    body += std::to_string(n) + " 0 obj\n" + content + "\nendobj\n";
    return off;
  }
  // A stream object; `dict` is the inside of the dictionary without Length
  // unless `length` is given as text.
  int64_t stream(int n, const std::string& dict, const std::string& data,
                 const std::string& length = "") {
    std::string len = length.empty() ? std::to_string(data.size()) : length;
    return obj(n, "<< " + dict + " /Length " + len + " >>\nstream\n" + data + "\nendstream");
  }
  void raw(const std::string& s) { body += s; }

  // Classic xref table and trailer; `trailer` is the inside of the trailer
  // dictionary besides Size.
  std::string finish(const std::string& trailer = "/Root 1 0 R", int64_t startxrefShift = 0) {
    int maxNum = offsets.empty() ? 0 : offsets.rbegin()->first;
    int64_t xrefPos = static_cast<int64_t>(body.size());
    std::string out = body + "xref\n0 " + std::to_string(maxNum + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= maxNum; ++n) {
      char line[32];
      auto it = offsets.find(n);
      if (it == offsets.end())
        std::snprintf(line, sizeof line, "%010d 00000 f \n", 0);
      else
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(it->second));
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(maxNum + 1) + " " + trailer + " >>\nstartxref\n" +
           std::to_string(xrefPos + startxrefShift) + "\n%%EOF\n";
    return out;
  }

  std::string body;
  std::map<int, int64_t> offsets;
};

// Catalog 1, Pages 2, pages 3.. with the given MediaBox on the root.
inline std::string simplePdf(int pages, const std::string& rootExtra = "/MediaBox [0 0 612 792]") {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " " + rootExtra +
               " >>");
  for (int i = 0; i < pages; ++i) b.obj(3 + i, "<< /Type /Page /Parent 2 0 R >>");
  return b.finish();
}

// Every test runs inside its own object heap.
class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest() : scope_(heap_) {}

  // Writes bytes to a temporary file and opens it with the engines' arguments.
  std::unique_ptr<TPDFReader> openBytes(const std::string& bytes, const std::string& password = "",
                                        bool partial = false, int32_t maxPage = -1,
                                        bool checkIfSigned = false, int32_t memUsage = 1) {
    std::string path = writeTemp(bytes);
    return std::make_unique<TPDFReader>(path, password, partial, maxPage, checkIfSigned, memUsage);
  }

  std::string writeTemp(const std::string& bytes, const std::string& ext = ".pdf") {
    std::string path = ::testing::TempDir() + "reader_test_" + std::to_string(::getpid()) + "_" +
                       std::to_string(counter_++) + ext;
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    files_.push_back(path);
    return path;
  }

  ~ReaderTest() override {
    for (const auto& f : files_) std::remove(f.c_str());
  }

  TObjectHeap heap_;
  TObjectScope scope_;
  std::vector<std::string> files_;
  int counter_ = 0;
};
