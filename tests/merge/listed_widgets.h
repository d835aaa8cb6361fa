// Forms whose Fields array lists a radio group's widgets themselves, while
// the group's Kids leave them out or their Parent names no field at all,
// and qpdf's reading of a form. Shared by the merge and split tests of such
// forms: every widget an output keeps must be reachable from its form.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "qpdf_json.h"
#include "raw_pdf.h"

namespace lw {

struct Shape {
  const char* name;
  std::string fields;        // the form's Fields
  std::string groupEntries;  // of the group "veg" (object 8) besides T, FT, Ff and V
  std::string parent;        // each radio widget's Parent value; "self" for its own number
  std::string renamed;       // the radio widgets' name in a second copy whose top fields were renamed
};

// Object 8 is the radio group "veg", 9 to 11 its widgets (9 and 10 on page
// 1, 11 on page 2), 12 a text field "note" merged with its widget (page 1),
// 15 a field "opt" below the group, 16 a number.
inline const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"the group has no Kids", "[9 0 R 10 0 R 11 0 R 12 0 R]", "", "8 0 R", "veg_1"},
      {"the group's Kids name one widget", "[9 0 R 10 0 R 11 0 R 12 0 R]", "/Kids [9 0 R]", "8 0 R", "veg_1"},
      {"the group is listed too", "[8 0 R 9 0 R 10 0 R 11 0 R 12 0 R]", "", "8 0 R", "veg_1"},
      {"the group's Kids name every widget", "[9 0 R 10 0 R 11 0 R 12 0 R]", "/Kids [9 0 R 10 0 R 11 0 R]",
       "8 0 R", "veg_1"},
      {"a field between, neither with Kids", "[9 0 R 10 0 R 11 0 R 12 0 R]", "", "15 0 R", "veg_1.opt"},
      {"the group's Kids are no array", "[9 0 R 10 0 R 11 0 R 12 0 R]", "/Kids 16 0 R", "8 0 R", "veg"},
      {"Parent is a number", "[9 0 R 10 0 R 11 0 R 12 0 R]", "", "16 0 R", ""},
      {"Parent is a stream", "[9 0 R 10 0 R 11 0 R 12 0 R]", "", "5 0 R", ""},
      {"Parent names no object", "[9 0 R 10 0 R 11 0 R 12 0 R]", "", "99 0 R", ""},
      {"the group's Parent is a widget", "[9 0 R 10 0 R 11 0 R 12 0 R]", "/Parent 9 0 R", "8 0 R", "veg"},
      {"each widget its own Parent", "[9 0 R 10 0 R 11 0 R 12 0 R]", "", "self", ""},
  };
  return all;
}

// Two pages, each drawn with its own mark, with the form of shape s.
inline std::string pdf(const Shape& s) {
  auto widget = [&s](int num, int page, int x, const char* state, const char* on) {
    const std::string parent = s.parent == "self" ? std::to_string(num) + " 0 R" : s.parent;
    return "<< /Type /Annot /Subtype /Widget /Parent " + parent + " /P " + std::to_string(page) +
           " 0 R /Rect [" + std::to_string(x) + " 20 " + std::to_string(x + 60) + " 80] /F 4 /AS /" + state +
           " /AP << /N << /" + on + " 13 0 R /Off 14 0 R >> >> >>";
  };
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 7 0 R "
                           ">> >> /Contents ";
  return rawPdfText(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " + s.fields +
           " /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       page + "5 0 R /Annots [9 0 R 10 0 R 12 0 R] >>",
       page + "6 0 R /Annots [11 0 R] >>",
       "<< /Length 34 >>\nstream\nBT /F1 24 Tf 40 200 Td (One) Tj ET\nendstream",
       "<< /Length 34 >>\nstream\nBT /F1 24 Tf 40 200 Td (Two) Tj ET\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /T (veg) /FT /Btn /Ff 49152 /V /b " + s.groupEntries + " >>",
       widget(9, 3, 20, "Off", "a"),
       widget(10, 3, 100, "b", "b"),
       widget(11, 4, 20, "Off", "c"),
       "<< /Type /Annot /Subtype /Widget /T (note) /FT /Tx /V (hi) /DA (/Helv 10 Tf 0 g) /P 3 0 R"
       " /Rect [20 100 280 140] /F 4 /AP << /N 14 0 R >> >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Length 23 >>\nstream\n0 0 1 rg 0 0 60 60 re f\n"
       "endstream",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Length 23 >>\nstream\n1 0 0 RG 4 4 52 52 re S\n"
       "endstream",
       "<< /T (opt) /Parent 8 0 R >>",
       "42"},
      "%PDF-1.7\n", " /Root 1 0 R");
}

// A form as qpdf reads it: "name@page" per widget, and how many widgets it
// finds that the form does not reach.
struct Reading {
  std::multiset<std::string> fields;
  int unreachable = 0;
};

inline Reading read(const std::string& file) {
  Reading r;
  const qjson::Doc doc(file);
  for (const qjson::Doc::Field& f : doc.fields())
    r.fields.insert(f.fullName + "@" + std::to_string(f.page));
  std::string warnings;
  mt::run("qpdf --json=2 --json-key=acroform " + mt::shellQuote(file) + " 2>&1 >/dev/null", &warnings);
  const std::string what = "this widget annotation is not reachable from /AcroForm";
  for (size_t at = warnings.find(what); at != std::string::npos; at = warnings.find(what, at + 1)) ++r.unreachable;
  return r;
}

}  // namespace lw
