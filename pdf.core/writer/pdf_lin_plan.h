// The number plan of linearized output: which part of the file every object
// belongs to and the number it gets there.
//
// Objects are classed by their users in the output graph: each page (the walk
// from its page dictionary, never through Parent, never into another page
// dictionary; its Thumb walked as a thumbnail), each catalog entry, the
// trailer's Info. The first class that matches wins: the catalog; reached
// from Outlines (the outline group); reached from ViewerPreferences,
// PageMode, Threads, OpenAction or AcroForm (opening the document); reached
// from page 1 (first page); from exactly one later page and nothing else
// (that page's own); from two or more later pages (shared); else other.
//
// Numbers, low to high: page 2's page object is 1, then each later page's
// run (page object first, then its own objects); the shared run; the outline
// group (root first) unless it opens with the first page; the other objects;
// with object streams the streams, the main cross-reference stream and the
// packed block at the top. Then the first-page section: the linearization
// dictionary, the first page's run (page object first, the outline group
// after it when the document opens with its outlines), the catalog, the
// objects opening the document, the Encrypt dictionary, the hint stream and,
// with object streams, the first-page cross-reference stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One object of the input graph.
struct TLinNode {
  bool exists = false;
  bool isPage = false;    // a dictionary of Type Page (or one of the pages)
  bool packable = false;  // may go into an object stream
  std::vector<int32_t> refs;       // referenced numbers (a page: not Parent, not Thumb)
  std::vector<int32_t> thumbRefs;  // a page's Thumb
};

struct TLinGraph {
  int32_t bound = 0;                 // numbers are 1..bound-1
  std::vector<int32_t> pages;        // page objects in page order
  int32_t catalog = 0;
  // Each catalog entry with the numbers its value refers to.
  std::vector<std::pair<std::string, std::vector<int32_t>>> catalogKeys;
  std::vector<int32_t> infoRefs;     // the trailer's Info value
  bool useOutlines = false;          // PageMode UseOutlines
  bool objectStreams = false;
  bool hasEncrypt = false;           // the writer adds an Encrypt dictionary
  // Loads object n (1 <= n < bound); called at most once per number.
  std::function<TLinNode(int32_t)> load;
};

enum class TLinClass : uint8_t {
  None,       // not reached: not written
  Catalog,    // the first part
  Outline,    // the outline group
  OpenDoc,    // the first part
  FirstPage,  // the first page's run
  PageOwn,    // a later page's run
  Shared,     // the shared run
  Other,      // the rest of the main part
};

struct TLinPlan {
  std::vector<TLinClass> cls;       // per input number
  std::vector<int32_t> ownerPage;   // PageOwn: 0-based page index
  std::vector<int32_t> newNumber;   // per input number, 0 = not written
  std::vector<int32_t> oldNumber;   // per output number, 0 = made by the writer

  int32_t mainMax = 0;              // highest main-part number
  int32_t linDict = 0;              // the linearization dictionary
  int32_t firstPageObj = 0;         // O
  int32_t firstPageCount = 0;       // objects of the first page's run
  int32_t catalog = 0;
  int32_t encrypt = 0;              // 0 without encryption
  int32_t hint = 0;
  int32_t firstXrefStream = 0;      // 0 without object streams
  int32_t mainXrefStream = 0;       // 0 without object streams
  int32_t sharedFirst = 0;          // S1, 0 when there is no shared run
  int32_t sharedCount = 0;
  int32_t outlineRoot = 0;          // 0 without outlines
  std::vector<int32_t> outlineObjs; // the outline group, root first
  bool outlinesFirst = false;       // the group is in the first page's run

  // Later pages' runs (index 0 = page 2): output numbers in order.
  std::vector<std::vector<int32_t>> pageRuns;
  // Shared-table entries each page uses (page 1: none), ascending.
  std::vector<std::vector<int32_t>> pageShared;
  // First-part objects written between the hint stream and O, ascending.
  std::vector<int32_t> openingObjs;
  // Object streams: their numbers and the output numbers each packs.
  std::vector<int32_t> objStreams;
  std::vector<std::vector<int32_t>> objStreamContents;
  int32_t packedFirst = 0;          // lowest packed number, 0 for none
};

// Objects per object stream.
constexpr int32_t kLinObjectsPerStream = 100;

// Builds the plan. Raises EPDFError when the graph has no pages or a page
// twice, or when a number would overflow.
TLinPlan planLinearization(TLinGraph& graph);
