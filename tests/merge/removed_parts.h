// Inputs that hold an interactive form, or embedded and associated files, by
// every road a copy could take them along, and a census of what an output
// still holds of them as qpdf reads it. Shared by the merge and split tests
// of the form and embedded-file removals.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "qpdf_json.h"
#include "raw_pdf.h"

namespace rp {

// Two pages. Page 1: a text field merged with its widget ("name", value
// Alice, a green appearance), a web link and a text note; page 2: the
// two widgets of the field "choice" (value Bob). The widget of page 1 is
// tagged (an object reference of a structure element); the page's open
// action and an outline item reset fields by reference.
inline std::string formPdf() {
  return rawPdfText(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 8 0 R] >> /StructTreeRoot 12 0 R"
       " /MarkInfo << /Marked true >> /Outlines 14 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 6 0 R /Annots [5 0 R 10 0 R 11 0 R]"
       " /StructParents 0 /AA << /O << /S /ResetForm /Fields [8 0 R] >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 7 0 R /Annots [9 0 R 16 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Alice) /Rect [20 200 200 230] /P 3 0 R"
       " /F 4 /AP << /N 13 0 R >> /StructParent 1 >>",
       "<< /Length 25 >>\nstream\n0 0 1 rg 10 10 50 50 re f\nendstream",
       "<< /Length 25 >>\nstream\n1 0 0 rg 10 10 50 50 re f\nendstream",
       "<< /FT /Tx /T (choice) /V (Bob) /Kids [9 0 R 16 0 R] >>",
       "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [20 100 200 130] /P 4 0 R /F 4 >>",
       "<< /Type /Annot /Subtype /Link /Rect [20 20 80 40] /Border [0 0 0] /A << /S /URI /URI (http://example.com/) >> >>",
       "<< /Type /Annot /Subtype /Text /Rect [100 20 120 40] /Contents (note) >>",
       "<< /Type /StructTreeRoot /K [15 0 R] /ParentTree << /Nums [0 [15 0 R] 1 15 0 R] >>"
       " /ParentTreeNextKey 2 >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 180 30] /Length 24 >>\nstream\n0 1 0 rg 0 0 180 30 re f\n"
       "endstream",
       "<< /Type /Outlines /First 17 0 R /Last 17 0 R /Count 1 >>",
       "<< /Type /StructElem /S /Form /P 12 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 5 0 R /Pg 3 0 R >> >>",
       "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /Rect [20 150 200 180] /P 4 0 R /F 4 >>",
       "<< /Title (Reset) /Parent 14 0 R /A << /S /ResetForm /Fields [5 0 R 8 0 R] >> >>"},
      "%PDF-1.7\n", " /Root 1 0 R");
}

// A PDF 2.0 document whose files are associated with the catalog, page 1,
// a form drawn on page 1 and a structure element; page 1 also has a file
// attachment annotation and a text note, page 2 a link that launches an
// embedded file. The catalog's file is in the EmbeddedFiles name tree too.
inline std::string attachmentsPdf() {
  auto file = [](const std::string& text) {
    return "<< /Type /EmbeddedFile /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
           "\nendstream";
  };
  auto spec = [](const char* name, int stream) {
    return std::string("<< /Type /Filespec /F (") + name + ") /UF (" + name + ") /EF << /F " +
           std::to_string(stream) + " 0 R >> /AFRelationship /Data >>";
  };
  return rawPdfText(
      {"<< /Type /Catalog /Pages 2 0 R /AF [8 0 R] /Names << /EmbeddedFiles << /Names [(a.txt) 8 0 R] >> >>"
       " /StructTreeRoot 11 0 R /MarkInfo << /Marked true >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /AF [9 0 R]"
       " /Annots [12 0 R 13 0 R] /StructParents 0 /Resources << /XObject << /X1 14 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 6 0 R /Annots [24 0 R] >>",
       "<< /Length 48 >>\nstream\nq 20 0 0 20 100 100 cm /X1 Do Q 10 10 50 50 re f\nendstream",
       "<< /Length 25 >>\nstream\n1 0 0 rg 10 10 50 50 re f\nendstream",
       file("catalog file"),
       spec("a.txt", 7),
       spec("b.txt", 10),
       file("page file"),
       "<< /Type /StructTreeRoot /K [15 0 R] /ParentTree << /Nums [0 [15 0 R]] >> /ParentTreeNextKey 1 >>",
       "<< /Type /Annot /Subtype /FileAttachment /Rect [200 200 220 220] /FS 16 0 R /Contents (c) >>",
       "<< /Type /Annot /Subtype /Text /Rect [100 20 120 40] /Contents (note) >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /AF [18 0 R] /Length 21 >>\nstream\n"
       "0 1 0 rg 0 0 1 1 re f\nendstream",
       "<< /Type /StructElem /S /Figure /P 11 0 R /Pg 3 0 R /K 0 /AF [19 0 R] >>",
       spec("c.txt", 17),
       file("annotation file"),
       spec("d.txt", 20),
       spec("e.txt", 21),
       file("form file"),
       file("element file"),
       spec("f.txt", 23),
       file("launched file"),
       "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /Launch /F 22 0 R >> >>"},
      "%PDF-2.0\n", " /Root 1 0 R");
}

// What a file holds of forms and files, over every object qpdf lists
// (reachable or not) and every dictionary nested in them.
struct Census {
  int widgets = 0;         // Subtype Widget
  int fields = 0;          // FT, or T with Kids and no Subtype
  int objectRefs = 0;      // Type OBJR
  int embeddedFiles = 0;   // streams of Type EmbeddedFile
  int fileEntries = 0;     // AF or EF entries
  int attachments = 0;     // Subtype FileAttachment
  int links = 0;
  int notes = 0;           // Subtype Text
  int unreachable = 0;     // objects the trailer does not lead to
};

inline Census census(const std::string& file) {
  qjson::Doc doc(file);
  Census c;
  std::function<void(const qjson::Value&, bool)> visit = [&](const qjson::Value& v, bool streamDict) {
    if (v.type == qjson::Value::Type::Array) {
      for (const qjson::Value& it : v.items) visit(it, false);
      return;
    }
    if (v.type != qjson::Value::Type::Object) return;
    const std::string type = qjson::Doc::nameEntry(&v, "Type");
    const std::string subtype = qjson::Doc::nameEntry(&v, "Subtype");
    c.widgets += subtype == "Widget";
    c.fields += v.get("/FT") || (v.get("/T") && v.get("/Kids") && subtype.empty());
    c.objectRefs += type == "OBJR";
    c.embeddedFiles += streamDict && type == "EmbeddedFile";
    c.fileEntries += (v.get("/AF") != nullptr) + (v.get("/EF") != nullptr);
    c.attachments += subtype == "FileAttachment";
    c.links += subtype == "Link";
    c.notes += subtype == "Text";
    for (const auto& m : v.members) visit(m.second, false);
  };
  for (const auto& [n, o] : doc.objects()) {
    if (o.value) visit(*o.value, o.stream);
  }
  // References are "N 0 R" strings anywhere below a value.
  std::set<int32_t> reached;
  std::vector<const qjson::Value*> todo{&doc.trailer()};
  while (!todo.empty()) {
    const qjson::Value* v = todo.back();
    todo.pop_back();
    if (const int32_t n = qjson::refNum(v); n > 0) {
      if (reached.insert(n).second && doc.object(n).value) todo.push_back(doc.object(n).value);
      continue;
    }
    for (const qjson::Value& it : v->items) todo.push_back(&it);
    for (const auto& m : v->members) todo.push_back(&m.second);
  }
  for (const auto& [n, o] : doc.objects()) c.unreachable += !reached.count(n);
  return c;
}

// qpdf's own judgement: its JSON and its check, both without complaint.
inline int qpdfJsonStatus(const std::string& file) {
  return mt::run("qpdf --json=2 " + mt::shellQuote(file) + " >/dev/null 2>&1");
}

}  // namespace rp
