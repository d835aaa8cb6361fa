// A document whose pages each show content under optional content judged
// one way: groups A (on) and B (off) in the default configuration, and
// membership dictionaries with each policy and with visibility expressions.
// Rendered, each page shows what a viewer shows; content removal that
// misjudges a page changes its rendering.
#pragma once

#include <string>
#include <vector>

#include "raw_pdf.h"

namespace ocfix {

// How the default configuration leaves A on and B off.
enum class Config { OffList, BaseStateOff };

struct OcPage {
  const char* label;
  // Properties entries of the page: name and value; a value "@body" is a
  // new object of that body, anything else is written as it is.
  std::vector<std::pair<std::string, std::string>> props;
  const char* content;
};

// A hidden section sets the fill colour the square after it is painted
// with: a viewer applies it though it draws nothing of the section.
inline std::vector<OcPage> ocPages() {
  const char* one = "0 0 0 rg 0 0 20 20 re f /OC /X BDC 1 0 0 rg 40 40 100 100 re f EMC 150 150 30 30 re f";
  return {
      {"groupOn", {{"X", "3 0 R"}}, one},
      {"groupOff", {{"X", "4 0 R"}}, one},
      {"allOnMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOn >>"}}, one},
      {"anyOnMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AnyOn >>"}}, one},
      {"noPolicyMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] >>"}}, one},
      {"anyOffMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AnyOff >>"}}, one},
      {"allOffMixed", {{"X", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOff >>"}}, one},
      {"allOffOfOff", {{"X", "@<< /Type /OCMD /OCGs [4 0 R] /P /AllOff >>"}}, one},
      {"singleGroupOff", {{"X", "@<< /Type /OCMD /OCGs 4 0 R >>"}}, one},
      {"notOn", {{"X", "@<< /Type /OCMD /VE [/Not 3 0 R] >>"}}, one},
      {"notOff", {{"X", "@<< /Type /OCMD /VE [/Not 4 0 R] >>"}}, one},
      {"andNested", {{"X", "@<< /Type /OCMD /VE [/And 3 0 R [/Not 4 0 R]] >>"}}, one},
      {"orNested", {{"X", "@<< /Type /OCMD /VE [/Or 4 0 R [/Not 3 0 R]] >>"}}, one},
      {"expressionOverGroups", {{"X", "@<< /Type /OCMD /OCGs [4 0 R] /P /AllOn /VE [/Not 4 0 R] >>"}}, one},
      {"hiddenInShown",
       {{"A", "3 0 R"}, {"H", "@<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /AllOn >>"}},
       "/OC /A BDC 0 0 1 rg 10 100 50 50 re f /OC /H BDC 1 0 0 rg 100 100 50 50 re f EMC "
       "10 10 50 50 re f EMC 150 150 30 30 re f"},
      {"shownInHidden",
       {{"A", "3 0 R"}, {"H", "4 0 R"}},
       "0 0 1 rg /OC /H BDC /Span BMC 10 10 50 50 re f EMC /OC /A BDC 1 0 0 rg 100 100 50 50 re f EMC EMC "
       "150 150 30 30 re f"},
      {"hiddenTwice",
       {{"H", "@<< /Type /OCMD /VE [/Not 3 0 R] >>"}},
       "/OC /H BDC 1 0 0 rg 10 10 50 50 re f EMC 0 0 1 rg 80 80 20 20 re f /OC /H BDC (EMC Q) Tj "
       "100 100 50 50 re f EMC 150 150 30 30 re f"},
  };
}

// The objects of the document (objs[0] is object 1).
inline std::vector<std::string> ocDocument(Config config) {
  const std::vector<OcPage> pages = ocPages();
  std::vector<std::string> objs(4);
  const std::string d = config == Config::OffList ? "<< /OFF [4 0 R] >>" : "<< /BaseState /OFF /ON [3 0 R] >>";
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R 4 0 R] /D " + d + " >> >>";
  objs[2] = "<< /Type /OCG /Name (A) >>";
  objs[3] = "<< /Type /OCG /Name (B) >>";
  std::string kids;
  for (const OcPage& p : pages) {
    std::string props;
    for (const auto& [name, value] : p.props) {
      std::string v = value;
      if (!v.empty() && v[0] == '@') {
        objs.push_back(v.substr(1));
        v = std::to_string(objs.size()) + " 0 R";
      }
      props += " /" + name + " " + v;
    }
    const std::string content = p.content;
    objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const size_t contentNum = objs.size();
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties <<" + props +
                   " >> >> /Contents " + std::to_string(contentNum) + " 0 R >>");
    kids += " " + std::to_string(objs.size()) + " 0 R";
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(pages.size()) + " >>";
  return objs;
}

inline std::string ocDocumentText(Config config) { return rawPdfText(ocDocument(config), "%PDF-1.5\n", " /Root 1 0 R"); }

}  // namespace ocfix
