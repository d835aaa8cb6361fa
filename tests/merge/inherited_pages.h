// Pages that take their boxes, rotation and resources from the page tree and
// hold their links as direct dictionaries, and what pdfinfo and qpdf read of
// an output's pages. Shared by the merge and split tests of pages taken more
// than once: every copy is its source page, whatever it inherits.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "qpdf_json.h"
#include "raw_pdf.h"

namespace ip {

// Four pages. The root gives 400x200, Rotate 90 and the resources (a form
// drawing a square) to page 1, and Rotate 90 to page 2 (300x500 of its
// own); an inner node gives 250x260, a 200x150 CropBox and Rotate 180 to
// page 3 and its boxes to page 4 (Rotate 270 of its own). Each page holds
// one direct web link, at [10p 20 10p+50 60] for page p. listedTwice: the
// root's Kids name page 1 twice, so the file has five pages, 1 and 2 being
// one page object.
inline std::string inheritingPdf(bool listedTwice) {
  auto link = [](int p) {
    return "<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(10 * p) + " 20 " + std::to_string(10 * p + 50) +
           " 60] /Border [0 0 0] /A << /S /URI /URI (http://example.com/" + std::to_string(p) + ") >> >>";
  };
  auto content = [](int p) {
    const std::string s = "q 1 0 0 1 " + std::to_string(30 * p) + " 30 cm /Sq Do Q 0 0 1 rg " +
                          std::to_string(40 * p) + " 120 20 20 re f";
    return "<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream";
  };
  auto page = [&](int p, const std::string& parent, const std::string& own) {
    return "<< /Type /Page /Parent " + parent + " " + own + "/Contents " + std::to_string(5 + p) + " 0 R /Annots [" +
           link(p) + "] >>";
  };
  const std::string square = "0 0.6 0 rg 0 0 60 60 re f";
  return rawPdfText(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       std::string("<< /Type /Pages /Kids ") + (listedTwice ? "[3 0 R 3 0 R 4 0 R 5 0 R] /Count 5" : "[3 0 R 4 0 R 5 0 R] /Count 4") +
           " /MediaBox [0 0 400 200] /Rotate 90 /Resources << /XObject << /Sq 10 0 R >> >> >>",
       page(1, "2 0 R", ""),
       page(2, "2 0 R", "/MediaBox [0 0 300 500] "),
       "<< /Type /Pages /Parent 2 0 R /Kids [11 0 R 12 0 R] /Count 2 /MediaBox [0 0 250 260]"
       " /CropBox [0 0 200 150] /Rotate 180 >>",
       content(1), content(2), content(3), content(4),
       "<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Length " + std::to_string(square.size()) +
           " >>\nstream\n" + square + "\nendstream",
       page(3, "5 0 R", ""),
       page(4, "5 0 R", "/Rotate 270 ")},
      "%PDF-1.7\n", " /Root 1 0 R");
}

// The link rectangle inheritingPdf gives source page p.
inline std::string linkRect(bool listedTwice, int p) {
  const int own = listedTwice ? (p <= 2 ? 1 : p - 1) : p;
  return std::to_string(10 * own) + " 20 " + std::to_string(10 * own + 50) + " 60";
}

// What pdfinfo -box reads of every page of file, one line per page: size,
// rotation, MediaBox and CropBox.
inline std::vector<std::string> geometry(const std::string& file) {
  std::string out;
  mt::run("pdfinfo -f 1 -l 100000 -box " + mt::shellQuote(file) + " 2>/dev/null", &out);
  std::vector<std::string> pages;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    int n = 0;
    char key[16] = {};
    if (std::sscanf(line.c_str(), "Page %d %15[A-Za-z]:", &n, key) != 2 || n < 1) continue;
    const std::string k = key;
    if (k != "size" && k != "rot" && k != "MediaBox" && k != "CropBox") continue;
    if (static_cast<size_t>(n) > pages.size()) pages.resize(static_cast<size_t>(n));
    const size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    pages[static_cast<size_t>(n) - 1] += k + "=" + value + "; ";
  }
  return pages;
}

// Every annotation of every page as qpdf reads it: "Subtype [rect]", or
// "not an annotation: Type" for an Annots item that is none.
inline std::vector<std::vector<std::string>> annotations(const std::string& file) {
  qjson::Doc doc(file);
  std::vector<std::vector<std::string>> pages;
  for (int32_t num : doc.pages()) {
    std::vector<std::string>& seen = pages.emplace_back();
    const qjson::Value* page = doc.dictOf(doc.object(num));
    const qjson::Object annots = doc.resolve(page ? page->get("/Annots") : nullptr);
    if (!annots.value || annots.value->type != qjson::Value::Type::Array) continue;
    for (const qjson::Value& item : annots.value->items) {
      const qjson::Value* a = doc.dictOf(doc.resolve(&item));
      const std::string type = qjson::Doc::nameEntry(a, "Type");
      if (!a || (!type.empty() && type != "Annot")) {
        seen.push_back("not an annotation: " + type);
        continue;
      }
      std::string rect;
      if (const qjson::Value* r = a->get("/Rect"))
        for (const qjson::Value& v : r->items) rect += (rect.empty() ? "" : " ") + v.text;
      seen.push_back(qjson::Doc::nameEntry(a, "Subtype") + " [" + rect + "]");
    }
  }
  return pages;
}

}  // namespace ip
