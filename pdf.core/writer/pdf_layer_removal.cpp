// Hidden optional content taken out where each object is drawn, without
// changing what another use of it reads.
#include "pdf_layer_removal.h"

#include <string_view>

#include "pdf_exception.h"
#include "pdf_hidden_content.h"
#include "pdf_reader.h"

namespace {

// Streams with resources of their own nest no deeper than this in one
// plan; deeper ones are judged by their own resources alone.
constexpr int kMaxRootDepth = 32;

// Length, a colon and the standard hash of the bytes: 3 bytes hashing to h give "3:h". Contents
// with equal digests count as one version.
std::string digest(const RawByteString& data) {
  return std::to_string(data.size()) + ":" + std::to_string(std::hash<std::string_view>()(data));
}

TPDFDictionary* dictionaryOf(TPDFObject* o) {
  if (auto* s = asStream(o)) return s->Attributes();
  return asDictionary(o);
}

// The number an indirect reference points to; -1 for null, a direct object or a reference without
// a positive number, so callers test > 0.
int32_t refNumber(TPDFObject* o) {
  return o && o->getType() == PDF_REFERENCE && o->objectNumber() > 0 ? o->objectNumber() : -1;
}

}  // namespace

// Parts in a fixed order: "d<digest>;", then "r/XObject/Fm1=57;" per ref, "c 4 90;" for contents,
// "s/Properties;" per strip. An empty edit gives "", the same key as an object written unchanged.
std::string TLayerRemoval::TEdit::key() const {
  std::string k;
  if (data) k.append("d").append(digest(*data)).append(";");
  for (const auto& [path, n] : refs) {
    k += "r";
    for (const RawByteString& p : path) k += "/" + p;
    k.append("=").append(std::to_string(n)).append(";");
  }
  if (contents) {
    k += "c";
    for (int32_t n : *contents) k += " " + std::to_string(n);
    k += ";";
  }
  for (const TPath& path : strips) {
    k += "s";
    for (const RawByteString& p : path) k += "/" + p;
    k += ";";
  }
  return k;
}

// Only indirect references in the OCGs array are kept: stripGroups recognises a group by the
// number an entry refers to.
TLayerRemoval::TLayerRemoval(TPDFReader& reader, TWriterHooks hooks)
    : reader_(reader), hooks_(std::move(hooks)), judge_(reader), advances_(reader) {
  if (reader.OCGs)
    for (TPDFObject* g : reader.OCGs->FArray)
      if (refNumber(g) > 0) groups_.insert(g->objectNumber());
}

// The Font dictionary is resolved once here; each name asked later gives cached advances, or null
// when the resources or their Font entry are missing.
THiddenContentFilter::TFontLookup TLayerRemoval::fontsOf(TPDFDictionary* resources) {
  TPDFDictionary* fonts = resources ? asDictionary(reader_.getDirectPDFObject(resources->ValueByName("Font"), false))
                                    : nullptr;
  return [this, fonts](const RawByteString& name) -> std::shared_ptr<const TGlyphAdvances> {
    return fonts ? advances_.get(fonts->ValueByName(name)) : nullptr;
  };
}

TLayerRemoval::TContext TLayerRemoval::context(TPDFDictionary* resources) {
  TContext c;
  c.resources = resources;
  if (!resources) return c;
  c.hidden = judge_.hiddenNames(asDictionary(reader_.getDirectPDFObject(resources->ValueByName("Properties"), false)));
  // No hidden marks: the key stays empty, which callers take to mean content drawn here is left as
  // it is.
  if (c.hidden.empty()) return c;
  // Content drawn here loses these sections, and hidden text keeps its
  // advance from these fonts.
  for (const RawByteString& name : c.hidden) c.key += "/" + name;
  // The key names the hidden marks, then the fonts, so two resource dictionaries share filtered
  // content only when both match: hidden {oc1} with Font as reference 12 gives "/oc1|F12".
  c.key += "|";
  TPDFObject* fv = resources->ValueByName("Font");
  if (refNumber(fv) > 0) {
    c.key += "F" + std::to_string(fv->objectNumber());
  } else if (auto* fonts = asDictionary(fv)) {
    for (int32_t i = 0; i < fonts->ItemCount(); ++i) {
      const TPDFDictionaryElement e = fonts->getItems(i);
      // A font written in place is no object another context can share.
      c.key += "/" + e.Key + "=" +
               (refNumber(e.Value) > 0 ? std::to_string(e.Value->objectNumber()) : "@" + std::to_string(++unique_));
    }
  }
  return c;
}

// The first use of an unwritten n is planned under n itself, its edit kept in pending_ until
// applyTo. Later uses with the same key, or any while noVersions_ is set, get n; each other key
// gets one copy, cached in versions_.
int32_t TLayerRemoval::place(int32_t n, const std::string& key, const std::function<TEdit()>& edit) {
  auto c = claimed_.find(n);
  if (c == claimed_.end()) {
    if (!hooks_.written(n)) {
      TEdit e = edit();
      claimed_.emplace(n, key);
      // An empty edit is not kept: applyTo then writes the copy unchanged.
      if (!e.empty()) pending_[n] = std::move(e);
      return n;
    }
    // Written as it is before anything was planned for it.
    c = claimed_.emplace(n, std::string()).first;
  }
  // An object the writer had already written is claimed with key "", so only uses needing no edit
  // reuse its number.
  if (c->second == key || noVersions_) return n;
  const auto v = versions_.find({n, key});
  if (v != versions_.end()) return v->second;
  TPDFObject* src = reader_.getPDFObject(n, false);
  if (!src) return n;
  TPDFObject* copy = copyPDFObject(src);
  if (!copy) throw EPDFError("Cannot copy object " + std::to_string(n));
  try {
    // A copy, not the reader's object, is edited, so the input stays as it is for every other use;
    // the copy is freed if the edit throws.
    applyEdit(edit(), copy);
  } catch (...) {
    destroyPDFObject(copy);
    throw;
  }
  // The version gets a fresh number and joins versions, which planPage hands to the caller to
  // write and free.
  const int32_t slot = hooks_.freshSlot();
  copy->setObjectNumber(slot);
  versions.push_back(copy);
  versions_.emplace(std::make_pair(n, key), slot);
  return slot;
}

void TLayerRemoval::planContainer(TPDFObject* value, TEdit& owner, const TPath& path,
                                  const std::function<void(TPDFDictionary*, TEdit&, const TPath&)>& inner) {
  if (!value) return;
  const int32_t n = refNumber(value);
  auto* d = asDictionary(reader_.getDirectPDFObject(value, false));
  if (!d) return;
  // A direct container is edited by inner as part of owner, at path. A reference without a
  // positive number is ignored.
  if (n <= 0) {
    if (value->getType() != PDF_REFERENCE) inner(d, owner, path);
    return;
  }
  // An indirect container's edit is built with paths relative to itself and placed as an object of
  // its own; owner points at it only when place gave another number.
  TEdit e;
  inner(d, e, {});
  const int32_t slot = place(n, e.key(), [&e] { return e; });
  if (slot != n) owner.refs.emplace_back(path, slot);
}

void TLayerRemoval::planResources(TPDFObject* value, TEdit& owner, const TPath& path) {
  if (!value) return;
  const int32_t n = refNumber(value);
  if (n > 0) {
    // A resource dictionary is the same context wherever it is used: one
    // plan for it.
    auto it = resourceSlots_.find(n);
    if (it == resourceSlots_.end()) {
      // Recorded as n before scanning, so a resource dictionary reached again while its own scan
      // is under way refers to n.
      it = resourceSlots_.emplace(n, n).first;
      auto* res = asDictionary(reader_.getDirectPDFObject(value, false));
      if (!res) return;
      TEdit e;
      scanContext(res, e, {});
      it->second = place(n, e.key(), [&e] { return e; });
    }
    if (it->second != n) owner.refs.emplace_back(path, it->second);
    return;
  }
  // Direct resources are part of owner: scanned with paths under path.
  if (auto* res = asDictionary(value)) scanContext(res, owner, path);
}

void TLayerRemoval::scanContext(TPDFDictionary* res, TEdit& owner, const TPath& base) {
  const TContext ctx = context(res);
  auto at = [&base](std::initializer_list<RawByteString> keys) {
    TPath p = base;
    p.insert(p.end(), keys);
    return p;
  };
  TPDFObject* props = res->ValueByName("Properties");
  // Indirect Properties are stripped in applyTo whenever that object is written; direct ones are
  // stripped through owner's edit.
  if (refNumber(props) > 0) {
    strip_.insert(props->objectNumber());
  } else if (asDictionary(props)) {
    owner.strips.push_back(at({"Properties"}));
  }
  // What a drawn stream's entry in a list becomes.
  auto drawnEntries = [this, &ctx](TPDFDictionary* list, TEdit& e, const TPath& p,
                                   const std::function<bool(TPDFDictionary*)>& drawn) {
    // Only indirect entries that are streams passing drawn are placed; any other entry keeps its
    // value.
    for (int32_t i = 0; i < list->ItemCount(); ++i) {
      const TPDFDictionaryElement item = list->getItems(i);
      const int32_t n = refNumber(item.Value);
      if (n <= 0) continue;
      auto* s = asStream(reader_.getDirectPDFObject(item.Value, false));
      if (!s || !s->Attributes() || !drawn(s->Attributes())) continue;
      const int32_t slot = placeDrawn(item.Value, ctx);
      if (slot != n) {
        TPath q = p;
        q.push_back(item.Key);
        e.refs.emplace_back(std::move(q), slot);
      }
    }
  };
  planContainer(res->ValueByName("XObject"), owner, at({"XObject"}), [&](TPDFDictionary* list, TEdit& e, const TPath& p) {
    // Only forms are placed in this context; an image is judged by its own /OC alone, in
    // withoutHiddenContent.
    drawnEntries(list, e, p, [](TPDFDictionary* a) { return getSubtypeName(a) == "Form"; });
  });
  planContainer(res->ValueByName("Pattern"), owner, at({"Pattern"}), [&](TPDFDictionary* list, TEdit& e, const TPath& p) {
    // PatternType 1 is a tiling pattern, whose cell is a content stream; shading patterns are left
    // as they are.
    drawnEntries(list, e, p, [this](TPDFDictionary* a) {
      auto* type = asNumber(reader_.getDirectPDFObject(a->ValueByName("PatternType"), false));
      return type && numberAsInt(type) == 1;
    });
  });
  // A soft mask's group is drawn where the graphics state is set.
  planContainer(res->ValueByName("ExtGState"), owner, at({"ExtGState"}), [&](TPDFDictionary* list, TEdit& e, const TPath& p) {
    for (int32_t i = 0; i < list->ItemCount(); ++i) {
      const TPDFDictionaryElement item = list->getItems(i);
      TPath gsPath = p;
      gsPath.push_back(item.Key);
      planContainer(item.Value, e, gsPath, [&](TPDFDictionary* gs, TEdit& e2, const TPath& p2) {
        TPath maskPath = p2;
        maskPath.push_back("SMask");
        planContainer(gs->ValueByName("SMask"), e2, maskPath, [&](TPDFDictionary* mask, TEdit& e3, const TPath& p3) {
          // The graphics state and its SMask may each be direct or indirect; the group G is placed
          // like any stream drawn in this context.
          TPDFObject* g = mask->ValueByName("G");
          const int32_t n = refNumber(g);
          auto* s = n > 0 ? asStream(reader_.getDirectPDFObject(g, false)) : nullptr;
          if (!s || !s->Attributes()) return;
          const int32_t slot = placeDrawn(g, ctx);
          if (slot != n) {
            TPath q = p3;
            q.push_back("G");
            e3.refs.emplace_back(std::move(q), slot);
          }
        });
      });
    }
  });
}

// A reference that is not a stream with attributes is returned unchanged.
int32_t TLayerRemoval::placeDrawn(TPDFObject* ref, const TContext& ctx) {
  const int32_t n = refNumber(ref);
  auto* s = asStream(reader_.getDirectPDFObject(ref, false));
  if (n <= 0 || !s || !s->Attributes()) return n;
  TPDFObject* own = s->Attributes()->ValueByName("Resources");
  if (asDictionary(reader_.getDirectPDFObject(own, false))) {
    // Judged by its own resources, the same wherever it is drawn: one plan
    // for what its resources draw.
    auto it = rootSlots_.find(n);
    if (it != rootSlots_.end()) return it->second;
    rootSlots_.emplace(n, n);  // while under way (a form drawing itself)
    // Past kMaxRootDepth nesting, the stream keeps its own number with no plan; applyTo still
    // filters its content by its own resources.
    if (rootDepth_ >= kMaxRootDepth) return n;
    ++rootDepth_;
    // rootDepth_ is restored on the way out, thrown or not, so a failed page does not lower the
    // limit for later ones.
    TEdit e;
    try {
      planResources(own, e, {"Resources"});
    } catch (...) {
      --rootDepth_;
      throw;
    }
    --rootDepth_;
    const int32_t slot = place(n, e.key(), [&e] { return e; });
    rootSlots_[n] = slot;
    return slot;
  }
  // Judged by what draws it.
  if (ctx.key.empty()) return place(n, std::string(), [] { return TEdit{}; });
  std::optional<RawByteString> data;
  bool filtered = false;
  // The filtered content is computed at most once per call, and only when judged_ misses or place
  // needs the edit.
  auto filter = [&] {
    if (filtered) return;
    filtered = true;
    data = std::move(contentWithoutSections(reader_, {s}, ctx.hidden, fontsOf(ctx.resources))[0]);
  };
  // judged_ maps object and context key to a content key: "d" plus digest, or "" when filtering
  // gives no data, which place treats as unchanged.
  auto judged = judged_.find({n, ctx.key});
  if (judged == judged_.end()) {
    filter();
    // Drawers that leave the same content share one version of it.
    judged = judged_.emplace(std::make_pair(n, ctx.key), data ? "d" + digest(*data) : std::string()).first;
  }
  return place(n, judged->second, [&] {
    filter();
    TEdit e;
    e.data = data;
    return e;
  });
}

// Cleared so the returned array holds only this page's versions.
TPDFObjectsArray TLayerRemoval::planPage(TPDFDictionary* page) {
  versions.clear();
  if (!page || !active()) return {};
  const int32_t pn = page->objectNumber();
  if (pages_.count(pn) > 0) return {};  // the same page again: as planned the first time
  TPDFObjectsArray made;
  try {
    TEdit pe;
    TPDFObject* resValue = page->ValueByName("Resources");
    TPDFDictionary* res = asDictionary(reader_.getDirectPDFObject(resValue, false));
    const TContext ctx = context(res);

    // The content streams: one content, each stream judged at its place.
    std::vector<int32_t> numbers;
    std::vector<TPDFStream*> streams;
    TPDFObject* cv = page->ValueByName("Contents");
    auto add = [&](TPDFObject* item) {
      const int32_t n = refNumber(item);
      auto* s = n > 0 ? asStream(reader_.getDirectPDFObject(item, false)) : nullptr;
      if (!s) return;
      numbers.push_back(n);
      streams.push_back(s);
    };
    if (auto* a = asArray(reader_.getDirectPDFObject(cv, false))) {
      for (TPDFObject* item : a->FArray) add(item);
    } else {
      add(cv);
    }
    std::vector<std::optional<RawByteString>> out(streams.size());
    // The streams are filtered together, in order, as one content, since a marked section may
    // begin in one stream and end in another; each result keys its own stream.
    if (!ctx.key.empty()) out = contentWithoutSections(reader_, streams, ctx.hidden, fontsOf(res));
    std::vector<int32_t> slots;
    bool moved = false;
    for (size_t i = 0; i < numbers.size(); ++i) {
      std::optional<RawByteString>& data = out[i];
      const std::string key = data ? "d" + digest(*data) : std::string();
      slots.push_back(place(numbers[i], key, [&data] {
        TEdit e;
        e.data = std::move(data);
        return e;
      }));
      moved = moved || slots.back() != numbers[i];
    }
    // If any stream got a new number, Contents is rewritten to list every slot in order, the
    // unmoved ones included.
    if (moved) pe.contents = std::move(slots);

    planResources(resValue, pe, {"Resources"});

    // Annotation appearances are drawn with the page's resources when they
    // have none; each annotation is written once, as its first use needs.
    noVersions_ = true;
    // placeDrawn's results are dropped: with noVersions_ set, place gives back the input number
    // for every appearance.
    if (auto* annots = asArray(reader_.getDirectPDFObject(page->ValueByName("Annots"), false))) {
      for (TPDFObject* a : annots->FArray) {
        auto* annot = asDictionary(reader_.getDirectPDFObject(a, false));
        auto* ap = annot ? asDictionary(reader_.getDirectPDFObject(annot->ValueByName("AP"), false)) : nullptr;
        if (!ap) continue;
        for (const char* which : {"N", "R", "D"}) {
          TPDFObject* v = ap->ValueByName(which);
          if (asStream(reader_.getDirectPDFObject(v, false))) {
            placeDrawn(v, ctx);
          } else if (auto* states = asDictionary(reader_.getDirectPDFObject(v, false))) {
            for (TPDFObject* sv : states->FArrayValue)
              if (asStream(reader_.getDirectPDFObject(sv, false))) placeDrawn(sv, ctx);
          }
        }
      }
    }
    noVersions_ = false;
    pages_[pn] = std::move(pe);
  } catch (...) {
    noVersions_ = false;
    // On failure the versions made so far are freed and the page stays out of pages_.
    for (TPDFObject*& o : versions) destroyPDFObject(o);
    versions.clear();
    throw;
  }
  made.swap(versions);
  return made;
}

void TLayerRemoval::stripGroups(TPDFDictionary* props) {
  if (!props) return;
  // Content that stays keeps its marks, and a mark's name must stay defined:
  // the entry becomes a membership dictionary without groups, which leaves
  // the visibility of what it marks to nothing.
  for (int32_t i = props->ItemCount() - 1; i >= 0; --i) {
    // Only entries referring to a number in groups_ are replaced; membership dictionaries and
    // direct values stay.
    const TPDFDictionaryElement e = props->getItems(i);
    if (groups_.count(refNumber(e.Value)) == 0) continue;
    TPDFDictionary* noGroups = TPDFDictionary::createDictionary();
    noGroups->addNameItem("Type", "OCMD");
    props->changeItem(i, e.Key, noGroups, true);
  }
}

void TLayerRemoval::applyEdit(const TEdit& e, TPDFObject* obj) {
  // The direct dictionary at path, from obj's own.
  auto walk = [obj](const TPath& path, size_t keys) -> TPDFDictionary* {
    // Only direct dictionaries are followed: a reference leads to an object with a plan of its
    // own, so the path ends there with null.
    TPDFDictionary* d = dictionaryOf(obj);
    for (size_t i = 0; d && i < keys; ++i) {
      TPDFObject* v = d->ValueByName(path[i]);
      d = v && v->getType() != PDF_REFERENCE ? asDictionary(v) : nullptr;
    }
    return d;
  };
  if (e.data)
    if (auto* s = asStream(obj)) setContentBytes(s, *e.data);
  if (e.contents) {
    if (auto* d = asDictionary(obj)) {
      TPDFArray* a = TPDFArray::createArray();
      for (int32_t n : *e.contents) a->addItem(TPDFIndirectObject::createIndirect(n));
      d->addItem("Contents", a);
    }
  }
  for (const auto& [path, n] : e.refs) {
    // A ref path names the entry to replace; its parent is walked to, and a missing parent or key
    // leaves the object as it is.
    TPDFDictionary* d = path.empty() ? nullptr : walk(path, path.size() - 1);
    const int32_t i = d ? d->indexOfKey(path.back()) : -1;
    if (i >= 0) d->changeItem(i, path.back(), TPDFIndirectObject::createIndirect(n), true);
  }
  for (const TPath& path : e.strips) stripGroups(walk(path, path.size()));
}

void TLayerRemoval::filterOwn(TPDFStream* stm) {
  TPDFDictionary* a = stm->Attributes();
  auto* res = asDictionary(reader_.getDirectPDFObject(a->ValueByName("Resources"), false));
  if (!res) return;
  const RawByteString subtype = getSubtypeName(a);
  auto* type = asNumber(reader_.getDirectPDFObject(a->ValueByName("PatternType"), false));
  // Only forms and tiling patterns with resources of their own are filtered here; one without was
  // filtered in its drawing context, its data part of its edit.
  if (subtype != "Form" && !(type && numberAsInt(type) == 1)) return;
  const TContext ctx = context(res);
  if (ctx.key.empty()) return;
  const std::optional<RawByteString> data = contentWithoutSections(reader_, {stm}, ctx.hidden, fontsOf(res))[0];
  if (data) setContentBytes(stm, *data);
}

TPDFObject* TLayerRemoval::applyTo(TPDFObject* copy) {
  if (!copy || !active()) return copy;
  const int32_t n = copy->objectNumber();
  auto* d = asDictionary(copy);
  // Judged by its own resources as they are, before its groups leave them.
  if (auto* s = asStream(copy); s && s->Attributes()) filterOwn(s);
  // A page's edit stays in pages_ for each copy of the page; a pending edit is used once and
  // dropped.
  if (const auto page = pages_.find(n); page != pages_.end()) {
    applyEdit(page->second, copy);
  } else if (const auto it = pending_.find(n); it != pending_.end()) {
    applyEdit(it->second, copy);
    pending_.erase(it);
  }
  // Groups leave an indirect Properties dictionary only after filterOwn has judged by it.
  if (d && strip_.count(n) > 0) stripGroups(d);
  // Last, a form or image XObject whose own /OC is hidden becomes an empty form under the same
  // number.
  return withoutHiddenContent(judge_, copy);
}
