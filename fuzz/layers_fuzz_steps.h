// The steps the layer fuzzers run (fuzz/fuzz_content_filter.cpp and
// fuzz/fuzz_oc_judge.cpp), shared with the replay of their findings in the
// test suite so that a finding replays exactly as found. Each must end,
// whatever the bytes, without a crash, a leak or a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "pdf_content_marks.h"
#include "pdf_exception.h"
#include "pdf_glyph_advances.h"
#include "pdf_hidden_content.h"
#include "pdf_layer_removal.h"
#include "pdf_oc_visibility.h"
#include "pdf_reader.h"

namespace layers_fuzz {

// The fonts the filtered content may select with Tf: one of each kind whose
// widths the filter reads.
inline std::string fontsDocument() {
  const char* objs[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [] /Count 0 >>",
      "<< /Type /Font /Subtype /TrueType /FirstChar 32 /LastChar 66 /Widths [250 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600 400] /FontDescriptor << /MissingWidth 333 >> >>",
      "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
      "/W [1 [250 750] 10 20 400] /DW 900 >>] >>",
      "<< /Type /Font /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /Subtype /CIDFontType0 "
      "/W2 [5 [-500 250 880] 8 9 -700 0 880] >>] >>",
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50 70] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
  };
  std::string pdf = "%PDF-1.7\n";
  std::string xref = "xref\n0 8\n0000000000 65535 f \n";
  for (size_t i = 0; i < sizeof objs / sizeof objs[0]; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::string at = std::to_string(pdf.size());
  return pdf + xref + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + at + "\n%%EOF\n";
}

// The content filter over bytes as a page's content, divided into streams
// at each "|": sections marked /oc1, /H or /X are hidden; /F1 to /F5 are
// the fonts above.
inline void filterContent(const uint8_t* data, size_t size) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  const std::unique_ptr<TPDFReader> fonts = TPDFReader::CreateFromMemory(fontsDocument());
  TGlyphAdvancesCache advances(*fonts);
  THiddenContentFilter filter({"oc1", "H", "X"}, [&](const RawByteString& name) -> std::shared_ptr<const TGlyphAdvances> {
    if (name.size() != 2 || name[0] != 'F' || name[1] < '1' || name[1] > '5') return nullptr;
    const std::unique_ptr<TPDFObject> ref(TPDFIndirectObject::createIndirect(name[1] - '1' + 3));
    return advances.get(ref.get());
  });
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  for (;;) {
    const size_t cut = bytes.find('|', from);
    bool changed = false;
    filter.filter(bytes.substr(from, cut == std::string::npos ? std::string::npos : cut - from), changed,
                  cut == std::string::npos);
    if (cut == std::string::npos) break;
    from = cut + 1;
  }
}

// The optional-content judge over a document: each page's Properties, the
// hidden sections taken out of its content, and every object of the file
// judged as an /OC value and as a form or image under a layer.
inline void judgeLayers(const uint8_t* data, size_t size) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  try {
    auto r = TPDFReader::CreateFromMemory(std::string(reinterpret_cast<const char*>(data), size));
    TOCVisibility judge(*r);
    const int32_t pages = std::min(r->getNumberOfPages(), 200);
    for (int32_t p = 1; p <= pages; ++p) {
      try {
        TPDFDictionary* page = r->getPageObject(p);
        if (!page) continue;
        const std::set<RawByteString> hidden = judge.hiddenNames(r->getPagePropertiesObjects(page));
        r->deletePageMarkedContent(page, hidden);
      } catch (const EPDFError&) {
      }
    }
    // What an import writes of each page: the plan, and every object it
    // made or named changed as its use needs.
    int32_t fresh = r->getLastObjectNumber();
    TLayerRemoval removal(*r, {[&fresh] { return fresh++; }, [](int32_t) { return false; }});
    for (int32_t p = 1; p <= pages; ++p) {
      try {
        TPDFDictionary* page = r->getPageObject(p);
        if (!page) continue;
        TPDFObjectsArray made = removal.planPage(page);
        for (TPDFObject*& o : made) destroyPDFObject(removal.applyTo(o));
        TPDFObject* copy = copyPDFObject(page);
        destroyPDFObject(removal.applyTo(copy));
      } catch (const EPDFError&) {
      }
    }
    const int32_t last = std::min(r->getLastObjectNumber(), 2000);
    for (int32_t n = 1; n < last; ++n) {
      try {
        TPDFObject* o = r->getPDFObject(n, false);
        if (!o) continue;
        const std::unique_ptr<TPDFObject> ref(TPDFIndirectObject::createIndirect(n));
        judge.hides(ref.get());
        if (auto* d = asDictionary(o)) judge.hides(d->ValueByName("OC"));
        if (auto* s = asStream(o)) {
          if (s->Attributes()) judge.hides(s->Attributes()->ValueByName("OC"));
          TPDFObject* copy = copyPDFObject(s);
          destroyPDFObject(withoutHiddenContent(judge, copy));
          destroyPDFObject(removal.applyTo(copyPDFObject(s)));
        }
      } catch (const EPDFError&) {
      }
    }
  } catch (const EPDFError&) {
  }
}

}  // namespace layers_fuzz
