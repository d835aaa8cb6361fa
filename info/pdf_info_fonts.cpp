// The font pass: fonts named by the pages' Font resources and by the form.
#include <algorithm>
#include <unordered_set>

#include "pdf_info.h"
#include "utils.h"

namespace {

// One pass over a document: duplicates are found through a hash of the
// compared fields, and a font object met again under another page's
// resources is not read twice (it can only give the same entry).
class TFontPass {
 public:
  TFontPass(TPDFReader* reader, TScrutarParams& params) : reader_(reader), params_(params) {
    for (const auto& f : params.Fonts) keys_.insert(keyOf(f.fontname, f.fonttype, f.embedded, f.encoding));
  }

  void addDictionary(TPDFDictionary* fonts) {
    for (int32_t i = 0; i < fonts->ItemCount(); ++i) {
      const TPDFDictionaryElement entry = fonts->getItems(i);
      TPDFObject* value = entry.Value;
      const bool indirect = value && value->getType() == PDF_REFERENCE;
      if (indirect && fontObjects_.count(value->objectNumber())) continue;
      // Which font object this is: its number, or for a font written in
      // place the object holding it and its key there.
      const std::string identity =
          indirect ? std::string("R").append(std::to_string(value->objectNumber()))
                   : std::string("D").append(std::to_string(fonts->objectNumber())).append("/").append(entry.Key);
      addFont(asDictionary(reader_->getDirectPDFObject(value, false)), identity);
      if (indirect) fontObjects_.insert(value->objectNumber());
    }
  }

 private:
  static std::string keyOf(const RawByteString& name, const RawByteString& type, bool embedded,
                           const RawByteString& encoding) {
    std::string key;
    key.reserve(name.size() + type.size() + encoding.size() + 8);
    // Lengths first, so no choice of bytes makes two different entries equal.
    key += std::to_string(name.size()) + ':' + name + std::to_string(type.size()) + ':' + type;
    key += embedded ? '1' : '0';
    key += encoding;
    return key;
  }

  // A name's "#xx" escapes are syntax: the list holds the bytes they stand for.
  static RawByteString nameBytes(TPDFName* n) { return n ? unescapeNameChars(n->Value()) : RawByteString(); }

  static void subsetRule(RawByteString& name, bool& subset) {
    if (name.size() > 7 && name[6] == '+') {
      name.erase(0, 7);
      subset = true;
    }
  }

  RawByteString resolvedName(TPDFObject* value) {
    return nameBytes(asName(reader_->getDirectPDFObject(value, false)));
  }

  void addFont(TPDFDictionary* font, const std::string& identity) {
    if (!font) return;
    TFontInfo info;
    info.encoding = "Custom";
    if (TPDFObject* base = font->ValueByName("BaseFont")) {
      info.fontname = resolvedName(base);
      subsetRule(info.fontname, info.subset);
    }
    TPDFArray* descendants = asArray(reader_->getDirectPDFObject(font->ValueByName("DescendantFonts"), false));
    if (TPDFName* enc = asName(font->ValueByName("Encoding"))) info.encoding = nameBytes(enc);
    TPDFDictionary* current = font;
    if (descendants && descendants->itemCount() >= 1)
      current = asDictionary(reader_->getDirectPDFObject(descendants->getItems(0), false));
    TPDFDictionary* searched = current;
    if (current) {
      if (TPDFName* subtype = asName(current->ValueByName("Subtype"))) info.fonttype = nameBytes(subtype);
      if (TPDFObject* base = current->ValueByName("BaseFont")) {
        info.fontname = resolvedName(base);
        subsetRule(info.fontname, info.subset);
      }
      if (TPDFObject* descValue = current->ValueByName("FontDescriptor")) {
        TPDFDictionary* descriptor = asDictionary(reader_->getDirectPDFObject(descValue, false));
        if (descriptor) {
          // A FontName that is not a name (a string, as some CJK files
          // write it, or nothing) leaves the font its BaseFont.
          if (TPDFName* n = asName(reader_->getDirectPDFObject(descriptor->ValueByName("FontName"), false))) {
            info.fontname = nameBytes(n);
            subsetRule(info.fontname, info.subset);
          }
          info.embedded = descriptor->indexOfKey("FontFile") >= 0 || descriptor->indexOfKey("FontFile2") >= 0 ||
                          descriptor->indexOfKey("FontFile3") >= 0;
        }
        searched = descriptor;
      }
    }
    if (searched) {
      if (TPDFName* enc = asName(searched->ValueByName("Encoding"))) {
        RawByteString e = nameBytes(enc);
        for (size_t p; (p = e.find("Encoding")) != RawByteString::npos;) e.erase(p, 8);
        info.encoding = e;
      }
    }
    // Fonts with a name are one entry per name, type, embedding and
    // encoding; a font without any name is one entry per font object, so
    // that nameless fonts (Type 3 ones, say) never fold into one.
    const std::string key = info.fontname.empty() ? "\x01" + identity
                                                  : keyOf(info.fontname, info.fonttype, info.embedded, info.encoding);
    if (keys_.insert(key).second) params_.Fonts.push_back(std::move(info));
  }

  TPDFReader* reader_;
  TScrutarParams& params_;
  std::unordered_set<std::string> keys_;
  std::unordered_set<int32_t> fontObjects_;
};

}  // namespace

bool isFontListed(const std::vector<TFontInfo>& fonts, const RawByteString& name, const RawByteString& type,
                  bool embedded, const RawByteString& encoding) {
  return std::any_of(fonts.begin(), fonts.end(), [&](const TFontInfo& f) {
    return f.fontname == name && f.fonttype == type && f.encoding == encoding && f.embedded == embedded;
  });
}

void sortFontsByName(std::vector<TFontInfo>& fonts) {
  // std::string compares bytes as unsigned values, a prefix first.
  std::stable_sort(fonts.begin(), fonts.end(),
                   [](const TFontInfo& a, const TFontInfo& b) { return a.fontname < b.fontname; });
}

void addFontsOfDictionary(TPDFReader* reader, TScrutarParams& params, TPDFDictionary* fonts) {
  if (!reader || !fonts) return;
  TFontPass(reader, params).addDictionary(fonts);
}

int32_t collectFonts(TPDFReader* reader, TScrutarParams& params) {
  if (!reader) return -1;
  int32_t result = 0;
  TPDFDictionary* page = nullptr;
  try {
    TFontPass pass(reader, params);
    int32_t count = reader->getNumberOfPages();
    for (int32_t i = 1; i <= count; ++i) {
      page = reader->getPageObject(i, true);
      // The page count may be claimed far beyond the pages the tree holds.
      if (reader->PageRefs && reader->PageRefs->pagesRead)
        count = std::min<int32_t>(count, static_cast<int32_t>(reader->PageRefs->refsn.size()));
      if (!page) continue;
      if (params.Pages.empty()) {
        // The cache entry of the page read, under its own number.
        TPageInfo info;
        info.CB = reader->getPageCropBox(page);
        info.MB = reader->getPageSize(static_cast<TPDFObject*>(page));
        info.Rotation = reader->getPageRotation(page);
        info.pageNum = i;
        info.parsed = true;
        params.Pages[i] = info;
      }
      if (TPDFDictionary* fonts = reader->getPageFontsObjects(page, nullptr)) pass.addDictionary(fonts);
      reader->releasePageObject(page);
    }
    if (reader->Catalog) {
      if (auto* form = asDictionary(reader->getDirectPDFObject(reader->Catalog->ValueByName("AcroForm"), false))) {
        TPDFObject* fontEntry = form->ValueByName("Font");
        if (!fontEntry) {
          if (auto* dr = asDictionary(reader->getDirectPDFObject(form->ValueByName("DR"), false)))
            fontEntry = dr->ValueByName("Font");
        }
        if (auto* fonts = asDictionary(reader->getDirectPDFObject(fontEntry, false))) pass.addDictionary(fonts);
      }
    }
  } catch (const EPDFError&) {
    reader->releasePageObject(page);
    result = -1;
  } catch (...) {
    reader->releasePageObject(page);  // memory or a read that fails: the call fails, never a shorter list
    throw;
  }
  sortFontsByName(params.Fonts);
  return result;
}
