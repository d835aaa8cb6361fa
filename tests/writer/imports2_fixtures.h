// Generated inputs for the document-level import tests: pages with nested
// outlines, page labels, one article thread, one layer and optionally a form
// field and a structure tree.
#pragma once

#include <string>

namespace i2 {

struct DocParts {
  std::string tag = "A";  // prefix of titles, layer and field values
  int pages = 4;
  bool form = false;           // a text field "Name" with one widget per page 1
  bool sigField = false;       // the field is a signature field instead
  bool tagged = false;         // structure tree with one element per page
  bool loopOutline = false;    // last item's Next points back at the chapter
};

std::string buildDoc(const DocParts& p);
// Titles with their 1-based destination pages, nested in brackets, e.g.
// "A Chapter@1[A Sec 1@1,A Sec 2@2],A End@4", from qpdf --json.
std::string outlineSummary(const std::string& pdf);
// "index:style:start" for each label range, e.g. "0:/r:-,2:/D:5".
std::string labelSummary(const std::string& pdf);
// Fully qualified field names with their widget count, e.g. "Name:2".
std::string fieldSummary(const std::string& pdf);

}  // namespace i2
