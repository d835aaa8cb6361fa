// Generated inputs for the document-level import tests: pages with nested
// outlines, page labels, one article thread, one layer and optionally a form
// field and a structure tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// Outline nodes whose Count disagrees with the output tree, one
// "title:Count=got want=expected" per node, "" when all agree. The root
// counts its top-level items; an item with kids counts the items visible
// below it when open (the sign is its own open state); an item without
// kids has no Count or 0. Cycles and dangling links are reported too.
std::string outlineCountFaults(const std::string& pdf);
// The python function behind it, count_faults(get, catalog), for scripts
// that read several files at once (get resolves qpdf's "n 0 R" values).
extern const char* const kCountFaultsPy;
// Python helpers for oracle scripts that read several files: load(f) gives
// qpdf's JSON (qpdf, outlines, pages), a resolver get and the catalog;
// page_label(page, index) a page's label as (style, prefix, number), where a
// page without one shows its position and a label without a style has no
// number part; append_wanted_labels(want, pages, get, cat) the labels an
// input's pages should show in a merge; txt strips qpdf's "u:" text marker.
extern const char* const kQpdfLoadPy;
// qpdf --json=2 of pdf (one key) piped into a python3 script that has the
// parsed JSON as `d` and the further arguments in sys.argv[1:]; its stdout.
std::string qpdfJsonScript(const std::string& pdf, const std::string& key, const std::string& code,
                           const std::vector<std::string>& args = {});

// How the outline of each input is imported by writeWithOutlineOptions.
struct OutlineOptions {
  bool addTopLevel = true;  // a new top-level item per input
  std::string title;        // that item's title; empty: the file's name
  bool fixZoom = false;
  int32_t bookmarksDepth = 0;
  bool splitMode = false;  // items taken per output page, as a split part does
};

// Writes the pages of each file in order through the writer's life cycle,
// like the page-writing driver, importing page labels and outlines with the
// given options; pages[i] selects 1-based pages of file i (missing or
// empty: all).
void writeWithOutlineOptions(const std::vector<std::string>& files, const std::string& out,
                             const OutlineOptions& options = {},
                             const std::vector<std::vector<int32_t>>& pages = {});

}  // namespace i2
