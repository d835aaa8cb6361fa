// Form fields of several inputs in one Fields array: same names merged under
// one parent, or renamed with a numeric suffix; signatures never merged.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imports2_fixtures.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "writer_test_support.h"

namespace {

// The writer's life cycle with the document-level imports of the merge,
// renaming duplicate field names on request.
std::string writeForms(const std::string& name, const std::vector<i2::DocParts>& docs, bool rename) {
  std::vector<std::unique_ptr<TPDFReader>> readers;
  for (size_t i = 0; i < docs.size(); ++i) {
    const std::string in = wt::outPath("i2_form_" + std::to_string(i) + ".pdf");
    wt::writeFile(in, i2::buildDoc(docs[i]));
    readers.push_back(std::make_unique<TPDFReader>(in, "", false, -1, false, 1));
  }
  const std::string out = wt::outPath(name);
  TPDFWriter w(out, false, true, 1);
  w.initReaderImport(readers.front().get());
  w.writeHeader();
  bool first = true;
  for (auto& r : readers) {
    if (!first) w.initReaderImport(r.get());
    first = false;
    for (int p = 1; p <= r->getNumberOfPages(); ++p) w.importPageObjects(r.get(), p, nullptr, nullptr, false);
    w.importNames(r.get(), false);
    w.importAnnotations(r.get(), false, false, false);
    w.importAcroForm(r.get(), rename);
    w.importCatalogEntries(r.get(), false);
  }
  w.createInfo(true);
  w.createCatalog();
  w.writeObjects();
  w.writeXrefTable(false);
  w.writeTrailer();
  w.closeFileStream();
  return out;
}

i2::DocParts formDoc(const char* tag, bool sig = false) {
  i2::DocParts p{tag, 2};
  p.form = true;
  p.sigField = sig;
  return p;
}

TEST(Imports2Forms, SameNamesMergeOrRename) {
  if (!wt::haveTool("qpdf") || !wt::haveTool("python3")) GTEST_SKIP() << "qpdf/python3 missing";
  TObjectHeap heap;
  TObjectScope scope(heap);
  struct Case {
    const char* name;
    std::vector<i2::DocParts> docs;
    bool rename;
    const char* fields;
  };
  const Case cases[] = {
      {"i2_forms_merge.pdf", {formDoc("A"), formDoc("B")}, false, "Name:2"},
      {"i2_forms_merge3.pdf", {formDoc("A"), formDoc("B"), formDoc("C")}, false, "Name:3"},
      {"i2_forms_rename.pdf", {formDoc("A"), formDoc("B"), formDoc("C")}, true, "Name:1,Name_1:1,Name_2:1"},
      {"i2_forms_sig.pdf", {formDoc("A", true), formDoc("B", true)}, false, "Name:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = writeForms(c.name, c.docs, c.rename);
    EXPECT_EQ(wt::qpdfCheck(out), 0) << wt::run("qpdf --check " + out).output;
    EXPECT_EQ(i2::fieldSummary(out), c.fields);
  }
  // The merged parent takes the first input's value; the kids keep their
  // own. A second signature of the same name is left out of Fields.
  auto fieldsOf = [](TPDFReader& r) {
    auto* form = static_cast<TPDFDictionary*>(r.getDirectPDFObject(r.Catalog->ValueByName("AcroForm")));
    return static_cast<TPDFArray*>(r.getDirectPDFObject(form->ValueByName("Fields")));
  };
  {
    TPDFReader r(wt::outPath("i2_forms_merge.pdf"), "", false, -1, false, 1);
    TPDFArray* fields = fieldsOf(r);
    ASSERT_EQ(fields->itemCount(), 1);
    auto* parent = static_cast<TPDFDictionary*>(r.getDirectPDFObject(fields->getItems(0)));
    EXPECT_EQ(parent->PDFStringByName("V")->Value(), "A");
    EXPECT_EQ(parent->PDFArrayByName("Kids")->itemCount(), 2);
    auto* form = static_cast<TPDFDictionary*>(r.getDirectPDFObject(r.Catalog->ValueByName("AcroForm")));
    EXPECT_EQ(static_cast<TPDFArray*>(r.getDirectPDFObject(form->ValueByName("CO")))->itemCount(), 2);
  }
  {
    TPDFReader r(wt::outPath("i2_forms_sig.pdf"), "", false, -1, false, 1);
    EXPECT_EQ(fieldsOf(r)->itemCount(), 1);
  }
}

}  // namespace
