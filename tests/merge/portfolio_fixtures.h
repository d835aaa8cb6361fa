// Portfolios written by the tests from raw numbered objects, so that every
// hostile shape (names, folders, loops, name-tree layouts) is one value.
#pragma once

#include <string>
#include <vector>

namespace pt {

struct Member {
  std::string key;            // the name-tree key, raw bytes
  bool noKey = false;         // the value follows another value, no key of its own
  std::string uf, f, dos, unx;  // names; empty = absent
  std::string data;           // the stream's bytes as stored
  std::string streamDict;     // extra stream entries, e.g. "/Filter /Bogus"
  std::string ci;             // the collection item's entries, e.g. "/Index 2"; empty: no CI
  bool directSpec = false;    // the file specification sits in the Names array
  int sharedStreamOf = -1;    // uses the stream of that earlier member
  std::string efKey = "F";    // EF entry holding the stream
  bool typed = true;          // the stream has Type EmbeddedFile
};

struct Folder {
  std::string name;  // empty: no Name
  std::string id;    // the ID entry's text, empty: none
  int child = -1, next = -1, parent = -1;  // indexes into the folder list
};

struct Portfolio {
  std::vector<Member> members;
  std::vector<Folder> folders;  // folders[0] is the root
  int leafSize = 0;             // > 0: Kids only, leaves of that many members
  bool kidsLoop = false;        // a Kids entry refers back to the tree's root
  int tag = 7;                  // drawn on the one page
  std::string collection = "/View /D";  // entries besides Folders
  bool collectionEntry = true;  // false: an ordinary PDF with attachments
};

// Writes the portfolio (one 400 x 400 page showing its tag).
void writePortfolio(const std::string& file, const Portfolio& p);
std::string readBytes(const std::string& file);
// A member named name (its key and UF) holding the bytes of file.
Member memberOf(const std::string& name, const std::string& file);
// A PDF literal string of raw bytes (escaped).
std::string literal(const std::string& bytes);
// UTF-16BE with byte-order mark of UTF-8 text.
std::string utf16be(const std::string& utf8);

}  // namespace pt

namespace pt {

// The portfolio facts of a file, read through qpdf --json=2, one per line:
//   "catalog <its keys> metadata=<its Metadata reference, or ->"
//   "collection D=<text> sort=<S> view=<V>" (or "collection none")
//   "schema <key> <Subtype> E=<e> N=<name> O=<order> V=<v>" per field
//   "folder <path> <ID>" per folder, in tree order (path of Names from the root)
//   "member <key> uf=<UF> f=<F> index=<Index> folder=<path of its <n>, or ->"
//   "fault <text>" for a folder loop, a duplicate folder ID, a key whose
//   folder is missing, or a reference to an object the file lacks.
// Keys and names are shown as qpdf gives text strings (UTF-8).
std::string portfolioFacts(const std::string& pdf, const std::string& password = "");

}  // namespace pt

namespace pt {

// Writes out as in with a Collection in its catalog, through qpdf
// --update-from-json: collection is the Collection's JSON value, and extra
// holds further objects as JSON members ("\"obj:9001 0 R\": {...}"),
// numbered 9000 and up. False when qpdf failed.
bool addCollectionWithQpdf(const std::string& in, const std::string& out, const std::string& collection,
                           const std::string& extra = "", const std::string& password = "");

}  // namespace pt
