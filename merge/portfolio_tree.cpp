/*
 * Walks the EmbeddedFiles name tree of an input portfolio depth-first and hands each leaf's Names
 * array to a callback. It also provides three small helpers: one reads the folder number from a
 * member key, one reads a non-negative 32-bit count from a file value, and one builds a numbered
 * variant of a file name. The tree walk and countValue resolve indirect objects through the
 * reader; the other two helpers work on plain strings.
 */
#include "portfolio_tree.h"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "pdf_doc_import_helpers.h"
#include "pdf_reader.h"

namespace portfolio {

using docimport::arrayIn;
using docimport::dictIn;

void forEachEmbeddedFilesLeaf(TPDFReader& r, const std::function<void(TPDFArray*)>& leaf) {
  if (!r.Catalog) return;
  TPDFDictionary* names = dictIn(&r, r.Catalog->ValueByName("Names"));
  if (!names) return;
  TPDFObject* root = names->ValueByName("EmbeddedFiles");
  if (!root) return;
  std::unordered_set<int32_t> visited;
  // The root is marked visited when it is a reference, so a kid that points back to it is never
  // pushed again.
  if (root->getType() == PDF_REFERENCE) visited.insert(root->objectNumber());
  std::vector<TPDFObject*> stack{root};
  while (!stack.empty()) {
    TPDFObject* n = stack.back();
    stack.pop_back();
    // The abort check runs once per node, so a long tree stops at the next node popped.
    if (r.Aborted()) return;
    TPDFDictionary* node = dictIn(&r, n);
    if (!node) continue;
    if (TPDFObject* kidsValue = node->ValueByName("Kids")) {
      if (TPDFArray* kids = arrayIn(&r, kidsValue)) {
        // Kids are pushed last to first so that the stack pops them first to last, which keeps
        // leaves in tree order.
        for (int32_t i = kids->itemCount() - 1; i >= 0; --i) {
          TPDFObject* k = kids->getItems(i);
          // Only references can form a loop; a direct kid is its own node.
          if (k && (k->getType() != PDF_REFERENCE || visited.insert(k->objectNumber()).second)) stack.push_back(k);
        }
      }
      continue;
    }
    if (TPDFArray* a = arrayIn(&r, node->ValueByName("Names"))) leaf(a);
  }
}

// For example, "<12>x" gives 12, "<12" with no ">" also gives 12, "<>" and "<1a>" give -1, and "x"
// gives -2.
int64_t keyFolderNumber(const std::string& key) {
  if (key.empty() || key[0] != '<') return -2;
  const size_t end = key.find('>', 1);
  const std::string digits = key.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  if (digits.empty()) return -1;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    // The check runs after each digit, so n stays at most ten times the 32-bit limit and never
    // overflows; "<2147483648>" fails on its last digit.
    if (n > std::numeric_limits<int32_t>::max()) return -1;
  }
  return n > std::numeric_limits<int32_t>::max() ? -1 : n;
}

int64_t countValue(TPDFReader& r, TPDFObject* value) {
  TPDFNumber* n = asNumber(docimport::resolveIn(&r, value));
  if (!n) return -1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (n->isRealNumber()) {
    const double d = n->RealValue();
    // The range is checked before the cast because casting NaN or an out-of-range double is
    // undefined; 3.9 gives 3.
    if (!std::isfinite(d) || d < 0 || d >= static_cast<double>(kMax) + 1) return -1;
    return static_cast<int64_t>(d);
  }
  const int64_t v = n->Value();
  return v < 0 || v > kMax ? -1 : v;
}

// For example, "report.pdf" with 2 gives "report_2.pdf", "a.b.c" gives "a.b_2.c", and ".profile"
// (dot at 0) gives ".profile_2".
std::string numberedName(const std::string& name, int64_t n) {
  const size_t dot = name.rfind('.');
  const std::string suffix = "_" + std::to_string(n);
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace portfolio
