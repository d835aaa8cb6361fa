// Reading an input portfolio: the leaves of its EmbeddedFiles name tree, and
// the folder number at the start of a member's key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TPDFArray;
class TPDFObject;
class TPDFReader;

namespace portfolio {

// Calls leaf with the Names array of every leaf of the reader's
// EmbeddedFiles tree, in tree order. Kids are followed with a visited set
// and an explicit stack, so loops and deep trees end; a node with Kids is
// not read for Names. Unreadable parts are skipped.
void forEachEmbeddedFilesLeaf(TPDFReader& reader, const std::function<void(TPDFArray*)>& leaf);

// The folder number of a key "<n>...": n when the text up to ">" (or to the
// end) is a decimal number that fits in 32 bits; -1 when it is not such a
// number; -2 when the key does not begin with "<".
int64_t keyFolderNumber(const std::string& key);

// A count read from the file (an order, a folder ID): the integer part of a
// number of 0 or more that fits in 32 bits; -1 otherwise.
int64_t countValue(TPDFReader& reader, TPDFObject* value);

// "name_n.ext" of "name.ext" (the extension starts at the last dot that is
// not the first character).
std::string numberedName(const std::string& name, int64_t n);

}  // namespace portfolio
