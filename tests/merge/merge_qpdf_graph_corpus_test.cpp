// The object-graph oracle once more, with qpdf as the reader: a sample of
// corpus files of every kind (encrypted, linearized, object streams,
// outlines, forms, attachments, labels, plain) merged alone, and qpdf's
// JSON of source and output walked in step from the catalog and the pages.
// The exceptions are the engine-based oracle's own table.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "../common/corpus_manifest.h"
#include "graph_oracle.h"
#include "merge_fixtures.h"
#include "merge_whole_file.h"
#include "merge_params.h"
#include "pdf_merge.h"
#include "pdf_types.h"
#include "qpdf_json.h"
#include "rebuilt_parts.h"
#include "../writer/writer_test_support.h"

namespace fs = std::filesystem;

namespace {

using qjson::Kind;
using qjson::Value;

// One sampled corpus file: its name, the password from manifest column 2, and the page count from
// column 3, which the test later expects the merged output to have.
struct QpdfSampleRow {
  std::string file, password;
  int pages = 0;
};

// Twenty files at most, up to three per kind, spread over the name-ordered
// candidates of that kind, none twice: the sample stays the same while the
// corpus does.
std::vector<QpdfSampleRow> qpdfSample(const fs::path& manifest) {
  // Keeps the whole manifest row next to the sample row, so the kind predicates can still read the
  // flag columns after sorting.
  struct Candidate {
    QpdfSampleRow row;
    std::vector<std::string> col;
  };
  std::vector<Candidate> all;
  for (const auto& col : corpus_manifest::readManifestColumns(manifest.string())) {
    // Kind predicates read up to column 14, so shorter rows are skipped. Rows with no page count,
    // or with column 8 other than "0", are skipped too.
    if (col.size() < 15 || col[3] == "NA" || col[8] != "0") continue;
    const int pages = std::stoi(col[3]);
    // Keeps only files of 1 to 40 pages whose column 1 is at most 1500000.
    if (pages < 1 || pages > 40 || std::stoll(col[1]) > 1500000) continue;
    if (col[2].find_first_of(",)\"") != std::string::npos) continue;  // not expressible in a list
    all.push_back({{col[0], col[2], pages}, col});
  }
  // Sorting by file name makes the picks independent of the manifest's row order.
  std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.row.file < b.row.file; });
  // Eight predicates, one per kind. A file may satisfy several. The last one accepts only rows
  // where all seven other flags are "0".
  const std::vector<std::function<bool(const std::vector<std::string>&)>> kinds = {
      [](const auto& c) { return c[4] == "1"; },   // encrypted
      [](const auto& c) { return c[9] == "1"; },   // linearized
      [](const auto& c) { return c[10] == "1"; },  // object streams
      [](const auto& c) { return c[11] != "0"; },  // outlines
      [](const auto& c) { return c[12] != "0"; },  // form fields
      [](const auto& c) { return c[13] != "0"; },  // attachments
      [](const auto& c) { return c[14] != "0"; },  // page labels
      [](const auto& c) {
        return c[4] == "0" && c[9] == "0" && c[10] == "0" && c[11] == "0" && c[12] == "0" && c[13] == "0" &&
               c[14] == "0";
      },
  };
  std::vector<QpdfSampleRow> sample;
  std::set<std::string> taken;
  // Rounds over the kinds, so every kind has its first picks before any
  // has a third.
  for (size_t round = 0; round < 3; ++round) {
    for (const auto& kind : kinds) {
      std::vector<const Candidate*> of;
      for (const Candidate& c : all)
        if (kind(c.col)) of.push_back(&c);
      // A kind with fewer candidates than the round number gives nothing this round. Once 20 files
      // are taken, every later kind is passed over.
      if (round >= of.size() || sample.size() >= 20) continue;
      // Spreads picks over a third of the list each round. With 10 candidates, rounds 0, 1 and 2
      // take indices 0, 3 and 6. With 2 candidates, rounds 0 and 1 both land on index 0, so that
      // kind yields one file.
      const Candidate* c = of[round * of.size() / 3];
      // A file already picked for another kind is not added again, and this kind simply gets no
      // pick in that round.
      if (taken.insert(c->row.file).second) sample.push_back(c->row);
    }
  }
  return sample;
}

// A value with nothing in it says what its absence says.
bool qpdfEmptyValue(const qjson::Doc& doc, const Value* v, int depth = 0) {
  // References are resolved first, so an indirect null or empty array counts as empty like a
  // direct one.
  const qjson::Object o = doc.resolve(v);
  const Kind k = doc.kindOf(o);
  if (k == Kind::Null) return true;
  // Beyond depth 8 a value counts as non-empty. This also ends recursion through reference cycles.
  if (depth > 8) return false;
  if (k == Kind::Array) {
    for (const Value& it : o.value->items)
      if (!qpdfEmptyValue(doc, &it, depth + 1)) return false;
    return true;
  }
  if (k == Kind::Dictionary) {
    for (const auto& [key, val] : o.value->members)
      if (key != "/Type" && !qpdfEmptyValue(doc, &val, depth + 1)) return false;
    return true;
  }
  // Strings, numbers, names and booleans count as content, even an empty string.
  return false;
}

// qpdf's view as the rebuilt parts read it. Strings are "u:" text (in
// whatever encoding the file held it) or "b:" bytes; names "/..." .
struct QpdfModel {
  using Ref = const Value*;
  const qjson::Doc& doc;
  const Value* resolved(Ref v) const { return doc.resolve(v).value; }
  // The catalog is whatever the trailer's /Root holds. It is nullptr when the trailer has none.
  Ref catalog() { return doc.trailer().get("/Root"); }
  // qpdf's JSON keeps the slash on dictionary keys, so the bare key is prefixed here.
  // Non-dictionaries yield nullptr.
  Ref get(Ref dict, const char* key) {
    const Value* d = doc.dictOf(doc.resolve(dict));
    return d ? d->get(std::string("/") + key) : nullptr;
  }
  std::vector<Ref> items(Ref array) {
    std::vector<Ref> out;
    const Value* a = resolved(array);
    if (a && a->type == Value::Type::Array)
      for (const Value& it : a->items) out.push_back(&it);
    return out;
  }
  std::vector<std::pair<std::string, Ref>> entries(Ref dict) {
    std::vector<std::pair<std::string, Ref>> e;
    if (const Value* d = doc.dictOf(doc.resolve(dict)))
      for (const auto& [k, v] : d->members) e.emplace_back(k.substr(1), &v);
    return e;
  }
  bool text(Ref v, std::string& t) {
    const qjson::Object o = doc.resolve(v);
    if (doc.kindOf(o) != Kind::String) return false;
    // Only the "u:" prefix is stripped. A "b:" string keeps its prefix, so text and byte forms of
    // the same characters differ.
    t = o.value->text.rfind("u:", 0) == 0 ? o.value->text.substr(2) : o.value->text;
    return true;
  }
  bool number(Ref v, int64_t& n) {
    const Value* r = resolved(v);
    if (!r || r->type != Value::Type::Number) return false;
    // The cast truncates toward zero, so 2.7 reads as 2 and -2.7 as -2.
    n = static_cast<int64_t>(r->number);
    return true;
  }
  bool name(Ref v, std::string& t) {
    const qjson::Object o = doc.resolve(v);
    if (doc.kindOf(o) != Kind::Name) return false;
    // Drops the leading slash: "/Yes" reads as "Yes".
    t = o.value->text.substr(1);
    return true;
  }
  // Identity is the address of the resolved value, so two references to one object give the same
  // identity.
  const void* identity(Ref v) { return resolved(v); }
  int pageCount() { return static_cast<int>(doc.pages().size()); }
};

// The in-step walk over qpdf's view of source and output.
class QpdfInStep {
 public:
  // Each model wraps the same document its side of the walk reads.
  QpdfInStep(const qjson::Doc& s, const qjson::Doc& o) : s_(s), o_(o), sm_{s}, om_{o} {}

  std::vector<std::string> run() {
    // The catalog is queued first and each page after it. Because the deque is consumed from the
    // front, the walk proceeds breadth-first.
    queue_.push_back({s_.trailer().get("/Root"), o_.trailer().get("/Root"), "Catalog", {}, {}});
    // A page-count difference is one fault. The pages both sides have are still compared by index.
    if (s_.pages().size() != o_.pages().size())
      faults_.push_back("page count " + std::to_string(s_.pages().size()) + " -> " +
                        std::to_string(o_.pages().size()));
    for (size_t i = 0; i < std::min(s_.pages().size(), o_.pages().size()); ++i)
      queue_.push_back({ref(s_.pages()[i]), ref(o_.pages()[i]), "page " + std::to_string(i + 1), {}, {}});
    // The walk stops once 20 faults are recorded, even with steps still queued.
    while (!queue_.empty() && faults_.size() < 20) {
      Step p = std::move(queue_.front());
      queue_.pop_front();
      step(p);
    }
    return faults_;
  }

 private:
  struct Step {
    const Value* src;
    const Value* out;
    std::string path, viaKey, scope;
  };
  const qjson::Doc& s_;
  const qjson::Doc& o_;
  QpdfModel sm_, om_;
  std::deque<Step> queue_;
  // Page numbers arrive as integers and are wrapped as "n 0 R" strings, the form qpdf's JSON gives
  // references. A deque keeps earlier pointers valid as more are pushed.
  std::deque<Value> refs_;  // page references made here
  // Pairs of source and output object numbers already walked. This ends cycles. The same source
  // object met alongside a different output object is walked again.
  std::set<std::pair<int32_t, int32_t>> seen_;
  std::vector<std::string> faults_;

  const Value* ref(int32_t n) {
    Value v;
    v.type = Value::Type::String;
    v.text = std::to_string(n) + " 0 R";
    refs_.push_back(std::move(v));
    return &refs_.back();
  }

  void fault(const std::string& path, const std::string& what) { faults_.push_back(path + ": " + what); }
  // Only "array" and "other" start with a vowel among the kind names, so only those take "an".
  static std::string article(Kind k) { return k == Kind::Array || k == Kind::Other ? "an " : "a "; }

  void step(const Step& p) {
    const int32_t srcRef = qjson::refNum(p.src), outRef = qjson::refNum(p.out);
    const qjson::Object s = s_.resolve(p.src);
    const qjson::Object o = o_.resolve(p.out);
    // A dangling output reference is reported even when the source side is absent.
    if (outRef > 0 && !o.value) {
      fault(p.path, "reference " + std::to_string(outRef) + " names no object");
      return;
    }
    if (!s.value) return;  // nothing in the source: whatever stands there is as good
    // Only when both sides are references is a repeated pair skipped. Direct values are always
    // walked.
    if (srcRef > 0 && outRef > 0 && !seen_.insert({srcRef, outRef}).second) return;
    const Kind st = s_.kindOf(s), ot = o_.kindOf(o);
    if (st == Kind::Null) return;
    // Where an excepted key turned a dictionary into an array, the source dictionary is compared
    // with the array's first item. An empty array ends the step silently.
    if (st == Kind::Dictionary && ot == Kind::Array && graph::excepted(p.scope, p.viaKey, graph::Change::Kind)) {
      if (!o.value->items.empty()) queue_.push_back({p.src, &o.value->items[0], p.path + "[0]", {}, {}});
      return;
    }
    // For example, an array in the source that became indirect object 12, a dictionary, reads "an
    // array became a dictionary (object 12)".
    if (st != ot) {
      fault(p.path, article(st) + qjson::kindName(st) + " became " + article(ot) + qjson::kindName(ot) +
                        (outRef > 0 ? " (object " + std::to_string(outRef) + ")" : ""));
      return;
    }
    if (st == Kind::Array) {
      const auto& sa = s.value->items;
      const auto& oa = o.value->items;
      if (sa.size() != oa.size()) {
        // Only a shorter output array can be excepted. A longer one is always a fault, and
        // mismatched arrays are not walked item by item.
        if (!(oa.size() < sa.size() && graph::excepted(p.scope, p.viaKey, graph::Change::Shorter)))
          fault(p.path, "array of " + std::to_string(sa.size()) + " items has " + std::to_string(oa.size()));
        return;
      }
      for (size_t i = 0; i < sa.size(); ++i)
        queue_.push_back({&sa[i], &oa[i], p.path + "[" + std::to_string(i) + "]", {}, {}});
      return;
    }
    const Value* sd = s_.dictOf(s);
    const Value* od = o_.dictOf(o);
    // Values of matching kind that are not dictionaries end here, so scalar values themselves are
    // never compared.
    if (!sd || !od) return;
    const std::string stype = qjson::Doc::nameEntry(sd, "Type"), otype = qjson::Doc::nameEntry(od, "Type");
    // The scope decides which exceptions apply. Below the catalog it comes from the source's Type
    // and the key the step was reached by.
    const std::string scope = p.path == "Catalog" ? "Catalog" : graph::scopeFor(stype, p.viaKey);
    // A source dictionary without Type never faults here, whatever the output holds.
    if (stype != otype && !stype.empty() && !graph::excepted(scope, "Type", graph::Change::Dropped) &&
        !graph::excepted(scope, "Type", graph::Change::Any))
      fault(p.path, "Type " + stype + " became " + otype);
    const std::string ssub = qjson::Doc::nameEntry(sd, "Subtype");
    if (ssub != qjson::Doc::nameEntry(od, "Subtype") && !ssub.empty())
      fault(p.path, "Subtype " + ssub + " became " + qjson::Doc::nameEntry(od, "Subtype"));
    const bool catalog = p.path == "Catalog";
    // True only for the Names dictionary reached straight from the catalog.
    const bool namesDict = p.viaKey == "Names" && p.scope == "Catalog";
    if (catalog) {
      // At the catalog, named destinations and page labels are compared as whole mappings,
      // whatever tree shape each side stores them in.
      stepMap(rebuilt::namedDestinations(sm_), rebuilt::namedDestinations(om_), p.path + "/Dests");
      stepLabels();
    }
    for (const auto& [slashKey, sv] : sd->members) {
      const std::string k = slashKey.substr(1);
      if (graph::excepted(scope, k, graph::Change::NotFollowed)) continue;
      const rebuilt::Part part = rebuilt::partOf(scope, k, catalog, namesDict);
      // Keys covered by the catalog-level comparisons are not walked again under their own
      // dictionaries.
      if (part == rebuilt::Part::AtCatalog) continue;
      // A tree part is compared entry by entry on its Names arrays, so the two trees may be split
      // into different nodes.
      if (part == rebuilt::Part::Tree) {
        stepMap(rebuilt::treeEntries(sm_, &sv, "Names"), rebuilt::treeEntries(om_, od->get(slashKey), "Names"),
                p.path + "/" + k);
        continue;
      }
      const Value* ov = od->get(slashKey);
      if (!ov) {
        // A missing key is a fault only when the source held something non-empty there and the
        // drop is not excepted.
        if (!qpdfEmptyValue(s_, &sv) && !graph::excepted(scope, k, graph::Change::Dropped))
          fault(p.path, "key " + k + " dropped");
        continue;
      }
      if (graph::excepted(scope, k, graph::Change::Any)) continue;
      // The child step carries its key and this scope, which the exception lookups of the next
      // level need.
      queue_.push_back({&sv, ov, p.path + "/" + k, k, scope});
    }
    // Keys only the output has. Anything excepted as added, not followed, or handled at the
    // catalog is passed over.
    for (const auto& [slashKey, ov] : od->members) {
      const std::string k = slashKey.substr(1);
      if (sd->get(slashKey) || graph::excepted(scope, k, graph::Change::Added) ||
          graph::excepted(scope, k, graph::Change::NotFollowed))
        continue;
      if (rebuilt::partOf(scope, k, catalog, namesDict) == rebuilt::Part::AtCatalog) continue;
      // The catalog's Dests dictionary moved into a name tree.
      if (catalog && k == "Names" && sd->get("/Dests") && rebuilt::holdsOnlyDests(om_, &ov)) continue;
      fault(p.path, "key " + k + " added");
    }
  }

  // Entries of two trees by key, the values walked in step.
  void stepMap(const std::map<std::string, const Value*>& src, const std::map<std::string, const Value*>& out,
               const std::string& path) {
    // Entries are paired by key, and empty source values are judged by the source's own emptiness
    // rule. Each matched pair is queued under a path like "Catalog/Dests(name)".
    rebuilt::matchEntries(
        src, out, [&](const Value* v) { return qpdfEmptyValue(s_, v); },
        [&](const Value* sv, const Value* ov, const std::string& key) {
          queue_.push_back({sv, ov, path + "(" + key + ")", {}, {}});
        },
        [&](const std::string& what) { fault(path, what); });
  }

  void stepLabels() {
    // An empty difference means the labels agree.
    const std::string diff = rebuilt::labelDifference(sm_, om_);
    if (!diff.empty()) fault("Catalog/PageLabels", diff);
  }
};

// References of the output that name no object, and objects that nothing
// reaches from the trailer (object and cross-reference streams aside).
std::vector<std::string> qpdfDanglingAndOrphans(const qjson::Doc& out) {
  std::vector<std::string> faults;
  std::set<int32_t> reached;
  // A depth-first walk from the trailer, stopping after 20 faults.
  std::vector<const Value*> stack{&out.trailer()};
  while (!stack.empty() && faults.size() < 20) {
    const Value* v = stack.back();
    stack.pop_back();
    // A reference is recorded before its object is looked up, so each object number is followed or
    // reported once.
    if (const int32_t n = qjson::refNum(v)) {
      if (!reached.insert(n).second) continue;
      const qjson::Object o = out.object(n);
      if (!o.value) {
        faults.push_back("reference " + std::to_string(n) + " names no object");
        continue;
      }
      stack.push_back(o.value);
      continue;
    }
    // Arrays give their items and dictionaries their values. Scalars push nothing.
    for (const Value& it : v->items) stack.push_back(&it);
    for (const auto& [k, it] : v->members) stack.push_back(&it);
  }
  // Object numbers are sorted so unreached objects are reported in a fixed order.
  std::vector<int32_t> written;
  for (const auto& [n, o] : out.objects()) written.push_back(n);
  std::sort(written.begin(), written.end());
  for (int32_t n : written) {
    if (reached.count(n) || faults.size() >= 20) continue;
    const qjson::Object o = out.object(n);
    const std::string type = qjson::Doc::nameEntry(out.dictOf(o), "Type");
    // Cross-reference and object streams are structure of the file, not content, so being
    // unreached is expected for them.
    if (type == "XRef" || type == "ObjStm") continue;
    faults.push_back("object " + std::to_string(n) + " (" + qjson::kindName(out.kindOf(o)) +
                     (type.empty() ? "" : " " + type) + ") is written but not referenced");
  }
  return faults;
}

}  // namespace

TEST(MergeQpdfGraphCorpus, SampleMergedAloneKeepsItsGraphAsQpdfReadsIt) {
  const fs::path corpus = fs::path(JT_SHARED_DIR) / "corpus";
  if (!fs::exists(corpus / "manifest.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  const auto sample = qpdfSample(corpus / "manifest.tsv");
  // The sampler gives at most 20 files. Requiring 15 keeps the test from passing on a sample too
  // small to cover the kinds.
  ASSERT_GE(sample.size(), 15u);
  mt::TempDir dir;
  TObjectHeap heap;
  TObjectScope scope(heap);
  for (const QpdfSampleRow& r : sample) {
    SCOPED_TRACE(r.file);
    const std::string src = (corpus / "files" / r.file).string();
    // One output path serves every file and is removed after each, so no file's output can be read
    // for another.
    const std::string out = dir / "out.pdf";
    ASSERT_EQ(mt::mergeWholeFile(src, r.password, out), 0);
    // The source is read with its own password, so encrypted samples are compared decrypted.
    const qjson::Doc source(src, r.password);
    const qjson::Doc output(out);
    // The merged page count must equal the manifest's count for the file.
    EXPECT_EQ(static_cast<int>(output.pages().size()), r.pages);
    for (const std::string& f : QpdfInStep(source, output).run()) ADD_FAILURE() << f;
    for (const std::string& f : qpdfDanglingAndOrphans(output)) ADD_FAILURE() << f;
    fs::remove(out);
  }
}

// The walk itself: a reference to nothing, an object nothing names, and a
// dictionary where the source had an array are each reported.
TEST(MergeQpdfGraphCorpus, WalkReportsWhatItIsFor) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  // Builds a four-object file whose object 4 nothing references, with the page's Resources
  // supplied by the caller.
  auto pdf = [&](const std::string& name, const std::string& resources) {
    const std::string path = dir / name;
    wt::writeFile(path, wt::buildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources " + resources +
                                          " >>",
                                      "<< /Unused true >>"},
                                     1));
    return path;
  };
  const qjson::Doc src(pdf("src.pdf", "<< /ProcSet [/PDF] >>"));
  const qjson::Doc same(pdf("same.pdf", "<< /ProcSet [/PDF] >>"));
  const qjson::Doc bad(pdf("bad.pdf", "<< /ProcSet << /PDF true >> /Extra [9 0 R] >>"));
  // Two files built from the same objects give no faults.
  EXPECT_EQ(QpdfInStep(src, same).run(), std::vector<std::string>{});
  auto joined = [](const std::vector<std::string>& v) {
    std::string all;
    for (const std::string& s : v) all += s + "\n";
    return all;
  };
  const std::string steps = joined(QpdfInStep(src, bad).run());
  EXPECT_NE(steps.find("page 1/Resources/ProcSet: an array became a dictionary"), std::string::npos) << steps;
  EXPECT_NE(steps.find("page 1/Resources: key Extra added"), std::string::npos) << steps;
  // Object 4 is the only finding in a well-formed file: it is written but not referenced.
  EXPECT_EQ(qpdfDanglingAndOrphans(same), std::vector<std::string>{"object 4 (dictionary) is written but not referenced"});
  const std::string loose = joined(qpdfDanglingAndOrphans(bad));
  // The /Extra array's 9 0 R points at an object the file never defines.
  EXPECT_NE(loose.find("reference 9 names no object"), std::string::npos) << loose;
}
