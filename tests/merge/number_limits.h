// Numbers at and past the limits of 64-bit integers and of reals, in the
// places a writer route carries numbers: a page dictionary, a font's Widths,
// an outline item's destination and a dictionary no content uses. The
// merge and split tests run the document through each of their routes and
// read every number back with qpdf.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "qpdf_json.h"
#include "raw_pdf.h"

namespace numlimits {

struct Case {
  std::string text;  // as the input writes it
  bool integer;      // read back as this very integer text; else as a real
};

inline const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"340000000000000000000000000000000000000.0", false},  // about the largest real a PDF means to hold
      {"-340282346638528859811704183484516925440.0", false},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"4294967296", true},
      {"9223372036854775808", false},  // past 64 bits: read as the real it names
      {"-9223372036854775809", false},
      {"18446744073709551616", false},
      {"1" + std::string(400, '0'), false},  // past a double: the largest one
      {"3000000000.0", false},
      {"123456789.123456789", false},
      {"0.000001", false},
  };
  return all;
}

// The value a case reads as: a double, the largest one past the range.
inline double valueOf(const std::string& text) {
  const double v = std::strtod(text.c_str(), nullptr);
  return std::isinf(v) ? std::copysign(DBL_MAX, v) : v;
}

inline std::string joined() {
  std::string s;
  for (const Case& c : cases()) s += (s.empty() ? "" : " ") + c.text;
  return s;
}

// One page whose dictionary holds /Limits [the values], its font's Widths
// the values, one outline item per value with the value as the top of its
// destination, and a /PieceInfo dictionary holding them too. pdfa: with
// the PDF/A marks a -pdfa route keeps (a claim in the XMP, an output intent
// with a profile).
inline std::string document(bool pdfa) {
  const size_t n = cases().size();
  const int firstItem = 8;
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R";
  if (pdfa) catalog += " /Metadata 7 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1"
                       " /OutputConditionIdentifier (Test) /DestOutputProfile " +
                       std::to_string(firstItem + n) + " 0 R >>]";
  catalog += " >>";
  const std::string content = "BT /F1 12 Tf 10 10 Td (AB) Tj ET";
  std::string widths;
  std::vector<std::string> objs = {
      catalog,
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>"
      " /Limits [" + joined() + "] /PieceInfo << /Numbers << /Private [" + joined() + "] >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar " + std::to_string(31 + n) +
          " /Widths [" + joined() + "] >>",
      "<< /Type /Outlines /First " + std::to_string(firstItem) + " 0 R /Last " +
          std::to_string(firstItem + n - 1) + " 0 R /Count " + std::to_string(n) + " >>",
  };
  const std::string xmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                          "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                          "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'"
                          " pdfaid:part='1' pdfaid:conformance='B'/>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
  objs.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
                 "\nendstream");
  for (size_t i = 0; i < n; ++i) {
    std::string item = "<< /Title (" + std::to_string(i) + ") /Parent 6 0 R /Dest [3 0 R /XYZ 0 " + cases()[i].text +
                       " 0]";
    if (i > 0) item += " /Prev " + std::to_string(firstItem + i - 1) + " 0 R";
    if (i + 1 < n) item += " /Next " + std::to_string(firstItem + i + 1) + " 0 R";
    objs.push_back(item + " >>");
  }
  // An ICC profile header as far as a PDF file reads one.
  std::string profile(132, '\0');
  profile[3] = static_cast<char>(132);
  profile.replace(12, 4, "mntr");
  profile.replace(16, 4, "RGB ");
  profile.replace(20, 4, "XYZ ");
  profile.replace(36, 4, "acsp");
  objs.push_back("<< /N 3 /Length 132 >>\nstream\n" + profile + "\nendstream");
  return rawPdfText(objs);
}

// What is wrong with the number qpdf read where case c was written; empty
// when it is the same value (an integer as the same integer, anything else
// as a real of the same value).
inline std::string mismatch(const qjson::Value* v, const Case& c) {
  if (!v || v->type != qjson::Value::Type::Number) return "no number for " + c.text.substr(0, 40);
  const std::string& t = v->text;
  if (c.integer) return t == c.text ? "" : c.text + " read back as " + t;
  if (t.find('.') == std::string::npos) return c.text.substr(0, 40) + " read back as the integer " + t.substr(0, 40);
  return std::strtod(t.c_str(), nullptr) == valueOf(c.text) ? "" : c.text.substr(0, 40) + " read back as " + t.substr(0, 40);
}

// Every place of page 1 of the file (which holds the document above, or a
// copy of its page) read back by qpdf; the mismatches found.
inline std::vector<std::string> readBack(const std::string& file, const std::string& password = "") {
  std::vector<std::string> bad;
  const qjson::Doc doc(file, password);
  if (doc.pages().empty()) return {"no page"};
  const qjson::Value* page = doc.dictOf(doc.object(doc.pages()[0]));
  auto arrayAt = [&](const qjson::Value* dict, std::initializer_list<const char*> path) -> const qjson::Value* {
    const qjson::Value* v = dict;
    for (const char* key : path) {
      if (!v) return nullptr;
      v = doc.dictOf(doc.resolve(v->get(std::string("/") + key)));
    }
    return v;
  };
  auto compare = [&](const char* where, const qjson::Value* array) {
    const auto& all = cases();
    if (!array || array->items.size() != all.size()) {
      bad.push_back(std::string(where) + ": no array of " + std::to_string(all.size()) + " numbers");
      return;
    }
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string m = mismatch(&array->items[i], all[i]);
      if (!m.empty()) bad.push_back(std::string(where) + ": " + m);
    }
  };
  auto array = [&](const qjson::Value* dict, const char* key) -> const qjson::Value* {
    if (!dict) return nullptr;
    const qjson::Value* v = doc.resolve(dict->get(std::string("/") + key)).value;
    return v && v->type == qjson::Value::Type::Array ? v : nullptr;
  };
  compare("page", array(page, "Limits"));
  compare("private dictionary", array(arrayAt(page, {"PieceInfo", "Numbers"}), "Private"));
  compare("font widths", array(arrayAt(page, {"Resources", "Font", "F1"}), "Widths"));
  // Items are titled by the index of their case; a merge may add others.
  size_t checked = 0;
  for (const auto& item : doc.outline()) {
    const std::string& t = item.title;
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 3) continue;
    const size_t i = std::stoul(t);
    if (i >= cases().size()) continue;
    ++checked;
    const qjson::Value* dest = item.dest;
    const std::string m = dest && dest->type == qjson::Value::Type::Array && dest->items.size() == 5
                              ? mismatch(&dest->items[3], cases()[i])
                              : "no destination";
    if (!m.empty()) bad.push_back("outline item " + t + ": " + m);
    if (item.page == 0) bad.push_back("outline item " + t + " leads to no page");
  }
  if (checked < cases().size()) bad.push_back("outline: " + std::to_string(checked) + " items");
  return bad;
}

}  // namespace numlimits
