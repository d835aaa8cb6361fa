// What an import without the input's layers writes in place of the objects
// that draw content a viewer hides. The input is never changed: each object
// is judged where it is drawn, and written as that use needs it. An object
// whose output depends on where it is drawn (a page's content stream, which
// goes on from the streams before it; a form without Resources of its own,
// which takes those of what draws it; the XObject, pattern and graphics-state
// dictionaries that lead to such a form) is written under its own number as
// its first use needs it, and under a fresh number of the input's number
// space for every other use that needs something else, the objects leading to
// it pointed there. One judgement per object and drawing context.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data_types.h"
#include "pdf_content_marks.h"
#include "pdf_glyph_advances.h"
#include "pdf_oc_visibility.h"
#include "pdf_types.h"

class TPDFDictionary;
class TPDFObject;
class TPDFReader;
class TPDFStream;

class TLayerRemoval {
 public:
  // How the writer takes part: a fresh number of the input's number space
  // for another version of an object, and whether it has written an input
  // object already.
  struct TWriterHooks {
    std::function<int32_t()> freshSlot;
    std::function<bool(int32_t)> written;
  };

  TLayerRemoval(TPDFReader& reader, TWriterHooks hooks);

  // The input has layers: without them a viewer shows all, nothing is taken.
  bool active() const { return judge_.active(); }
  TOCVisibility& judge() { return judge_; }

  // Judges what page (an input page dictionary, its inherited entries
  // already its own) draws, and its annotations' appearances. Returns the
  // versions of objects that this page needs under fresh numbers (copies the
  // caller writes and frees).
  TPDFObjectsArray planPage(TPDFDictionary* page);

  // The object to write for copy, a copy of an input object (or of a version
  // planPage gave) still under its input number: changed as its use needs;
  // an XObject a viewer hides becomes an empty form. copy is freed when
  // replaced.
  TPDFObject* applyTo(TPDFObject* copy);

 private:
  struct TEdit {
    std::optional<RawByteString> data;  // new content
    // A key path in the object and the number it is to refer to there.
    std::vector<std::pair<std::vector<RawByteString>, int32_t>> refs;
    // Contents of a page: its streams in order.
    std::optional<std::vector<int32_t>> contents;
    // Key paths of Properties dictionaries to take the groups out of.
    std::vector<std::vector<RawByteString>> strips;
    bool empty() const { return !data && refs.empty() && !contents && strips.empty(); }
    // What tells two edits apart (content by its digest).
    std::string key() const;
  };
  using TPath = std::vector<RawByteString>;

  // Where content is drawn: a resource dictionary's hidden marks and fonts.
  struct TContext {
    TPDFDictionary* resources = nullptr;
    std::set<RawByteString> hidden;
    std::string key;  // "" when nothing is hidden
  };
  TContext context(TPDFDictionary* resources);
  THiddenContentFilter::TFontLookup fontsOf(TPDFDictionary* resources);

  // The number to refer to for object n as edit (made on demand) has it.
  int32_t place(int32_t n, const std::string& key, const std::function<TEdit()>& edit);
  // A resources value (reference or dictionary) at path in owner's edit.
  void planResources(TPDFObject* value, TEdit& owner, const TPath& path);
  void scanContext(TPDFDictionary* res, TEdit& owner, const TPath& base);
  // A dictionary value at path in owner: inner edits it, or a version of it.
  void planContainer(TPDFObject* value, TEdit& owner, const TPath& path,
                     const std::function<void(TPDFDictionary*, TEdit&, const TPath&)>& inner);
  // A stream drawn in ctx (a form, a tiling pattern, a soft mask's group,
  // an appearance): the number to refer to.
  int32_t placeDrawn(TPDFObject* ref, const TContext& ctx);
  void applyEdit(const TEdit& e, TPDFObject* obj);
  // Makes the entries of a Properties dictionary that name the input's
  // groups name no group: the output has none, and the marks of content
  // that stays still name their entries.
  void stripGroups(TPDFDictionary* props);
  // A drawn stream's own resources judge its content.
  void filterOwn(TPDFStream* stm);

  TPDFReader& reader_;
  TWriterHooks hooks_;
  TOCVisibility judge_;
  TGlyphAdvancesCache advances_;
  std::unordered_set<int32_t> groups_;  // the input's groups, by number
  std::unordered_map<int32_t, std::string> claimed_;     // what was planned under an own number
  std::map<std::pair<int32_t, std::string>, int32_t> versions_;  // other versions' numbers
  std::map<std::pair<int32_t, std::string>, std::string> judged_;  // a context's key as judged
  std::unordered_map<int32_t, TEdit> pending_;  // planned, not yet written
  std::unordered_map<int32_t, TEdit> pages_;    // per page, for every copy of it
  std::unordered_set<int32_t> strip_;           // indirect Properties dictionaries
  std::unordered_map<int32_t, int32_t> resourceSlots_;  // indirect resource dictionaries planned
  std::unordered_map<int32_t, int32_t> rootSlots_;      // streams with resources of their own planned
  int rootDepth_ = 0;
  int64_t unique_ = 0;
  TPDFObjectsArray versions;                    // made by the plan under way
  bool noVersions_ = false;                     // planning annotations: their uses are not rewritten
};
