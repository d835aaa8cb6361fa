// Document queries, outlines and the page-copy operations.
#include <gtest/gtest.h>

#include "pdf_filters.h"
#include "reader_fixture.h"

namespace {

// Three pages (objects 3, 4, 5) and an OpenAction given as catalog text;
// named destinations in a Names tree with Kids (object 8) and in an older
// Dests dictionary (object 11), which `catalogExtra` may point to.
std::string openActionFile(const std::string& openAction, const std::string& catalogExtra = "") {
  // Pages 1 to 3 are objects 3 to 5. Object 6 is no page, and object 7 is a destination array
  // reached by reference. Object 12 sends the Names tree back to 8, so a name lookup has to end on
  // a loop.
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction " + openAction + " " + catalogExtra + " >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int n = 3; n <= 5; ++n) b.obj(n, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(6, "<< /NotAPage true >>");
  b.obj(7, "[4 0 R /FitV 0]");
  b.obj(8, "<< /Kids [12 0 R 9 0 R] >>");
  b.obj(9, "<< /Limits [(chapter) (second)] /Names [(chapter) 10 0 R (second) [5 0 R /Fit]] >>");
  b.obj(10, "<< /D [4 0 R /XYZ null null 2] >>");
  b.obj(11, "<< /old [5 0 R /FitH 0] /older 10 0 R >>");
  b.obj(12, "<< /Kids [8 0 R] >>");  // a loop back to the root
  return b.finish();
}

}  // namespace

TEST_F(ReaderTest, OpenActionZoomAndPage) {
  // Points the catalog's Names entry at tree root 8.
  const std::string names = "/Names << /Dests 8 0 R >>";
  // (chapter) resolves through tree 8, leaf 9 and dictionary 10, whose /D [4 0 R /XYZ null null 2]
  // gives zoom 200 on page 2. /old and /older are found in Dests dictionary 11, and so is the
  // string (old) when the Names tree lacks it.
  struct Case {
    std::string action;
    std::string catalog;
    int32_t zoom;
    int32_t page;
  } cases[] = {
      {"[3 0 R /XYZ 0 0 1.5]", "", 150, 1},
      {"[3 0 R /XYZ null null 1]", "", 1, 1},
      {"[3 0 R /XYZ 0 0 2.5]", "", 250, 1},
      {"[3 0 R /Fit]", "", 2, 1},
      {"[3 0 R /FitB]", "", 0, 1},
      {"<< /S /GoTo /D [5 0 R /FitH 800] >>", "", 3, 3},
      {"[6 0 R /FitBH 0]", "", 5, 1},  // not a page
      {"7 0 R", "", 4, 2},             // the destination through a reference
      {"[99 0 R /Fit]", "", 2, 1},     // dangling
      // Zooms: a positive number; 0 and null keep the viewer's; below 6 per
      // cent the smallest zoom the codes carry, 1 to 5 being the fit modes.
      {"[3 0 R /XYZ 0 0 -2]", "", 0, 1},
      {"[3 0 R /XYZ 0 0 0]", "", 0, 1},
      {"[3 0 R /XYZ 0 0 null]", "", 0, 1},
      {"[3 0 R /XYZ 0 0 0.03]", "", 6, 1},
      {"[3 0 R /XYZ 0 0 0.005]", "", 6, 1},
      {"[3 0 R /XYZ 0 0 0.07]", "", 7, 1},
      {"[3 0 R /XYZ 0 0 99999999]", "", 0, 1},  // past what a code holds
      // Page indexes, 0 for the first page; none past the last.
      {"[0 /Fit]", "", 2, 1},
      {"[2 /Fit]", "", 2, 3},
      {"[3 /Fit]", "", 2, 1},
      {"[-1 /Fit]", "", 2, 1},
      // Destinations by reference and by name.
      {"<< /S /GoTo /D 7 0 R >>", "", 4, 2},
      {"<< /D 7 0 R >>", "", 4, 2},
      {"(chapter)", names, 200, 2},
      {"<< /S /GoTo /D (second) >>", names, 2, 3},
      {"<< /S /GoTo /D (named) >>", names, 0, 1},  // no such name
      {"/old", "/Dests 11 0 R", 3, 3},
      {"<< /S /GoTo /D /older >>", "/Dests 11 0 R", 200, 2},
      {"(old)", names + " /Dests 11 0 R", 3, 3},
      {"(chapter)", "", 0, 1},  // no named destinations at all
      // Actions that open another file, or no page: as no open action.
      {"<< /S /GoToR /F (other.pdf) /D [1 /Fit] >>", "", 0, 1},
      {"<< /S /Launch /F (other.pdf) >>", "", 0, 1},
      {"<< /S /URI /URI (https://example.org) /D [5 0 R /Fit] >>", "", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + " " + c.catalog);
    auto r = openBytes(openActionFile(c.action, c.catalog));
    EXPECT_EQ(getOpenActionZoom(r.get()), c.zoom);
    EXPECT_EQ(getOpenActionPage(r.get()), c.page);
  }
  // A null reader answers like a file without an open action.
  EXPECT_EQ(getOpenActionZoom(nullptr), 0);
  EXPECT_EQ(getOpenActionPage(nullptr), 1);
}

// The PDF/A claim of an XMP packet: its pdfaid properties, never the words.
TEST(ReaderHelpers, PdfaClaimOfXmp) {
  // Part and conformance are read only as attributes or element text in the PDF/A identification
  // namespace. The same words in text, in another attribute's value, in comments or CDATA, in
  // names that merely begin with part, in empty or self-closed elements, or after a bare closing
  // tag give nothing. Values are trimmed (' 3 ' gives 3), and claimed() follows part alone, so a
  // lone conformance claims nothing.
  struct Case {
    std::string xmp;
    RawByteString part, conformance;
  } cases[] = {
      {"<rdf:Description rdf:about='' pdfaid:part=\"1\" pdfaid:conformance='B'/>", "1", "B"},
      {"<rdf:Description>\n <pdfaid:part>2</pdfaid:part>\n <pdfaid:conformance>U</pdfaid:conformance>", "2", "U"},
      {"<rdf:Description\n\tpdfaid:part = ' 3 '>", "3", ""},
      {"<pdfaid:part rdf:parseType='Literal'> 4 </pdfaid:part>", "4", ""},
      {"<a pdfaid:part='1'/><pdfaid:part>2</pdfaid:part>", "1", ""},  // the first counts
      {"<dc:description>pdfaid:part=\"1\" as text</dc:description>", "", ""},
      {"<x:note a=\"pdfaid:part='1'\" b='<pdfaid:part>1'/>", "", ""},
      {"<!-- <pdfaid:part>1</pdfaid:part> --><r/>", "", ""},
      {"<![CDATA[<pdfaid:part>1</pdfaid:part>]]>", "", ""},
      {"<pdfaid:partial>1</pdfaid:partial><x pdfaid:parts='2'/>", "", ""},
      {"<pdfaid:part/>1", "", ""},
      {"</pdfaid:part>1", "", ""},
      {"<pdfaid:part>  </pdfaid:part>", "", ""},
      {"<pdfaid:conformance>B</pdfaid:conformance>", "", "B"},
      {"<a pdfaid:part=", "", ""},
      {"<a = pdfaid:part='5' '' />", "5", ""},
      {"", "", ""},
      // By namespace, not by prefix: the binding in scope decides.
      {"<r xmlns:id='http://www.aiim.org/pdfa/ns/id/'><d id:part='2' id:conformance='B'/></r>", "2", "B"},
      {"<r xmlns:pdfaid='http://example.com/other/'><d pdfaid:part='2'/></r>", "", ""},
      {"<r xmlns:pdfaid='http://example.com/other/'><pdfaid:part>2</pdfaid:part></r>", "", ""},
      {"<id:part xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\">3</id:part>", "3", ""},
      {"<part xmlns='http://www.aiim.org/pdfa/ns/id/'>3</part>", "3", ""},
      {"<d xmlns='http://www.aiim.org/pdfa/ns/id/' part='3'/>", "", ""},  // attributes take no default
      // A binding holds inside its element only; an inner one hides an outer.
      {"<a xmlns:p='http://www.aiim.org/pdfa/ns/id/'/><b p:part='1'/>", "", ""},
      {"<a xmlns:p='http://www.aiim.org/pdfa/ns/id/'></a><p:part>1</p:part>", "", ""},
      {"<a xmlns:p='http://www.aiim.org/pdfa/ns/id/'><b xmlns:p='urn:x'><p:part>1</p:part></b><p:part>2</p:part></a>",
       "2", ""},
      {"<a xmlns:pdfaid='urn:x'><b/></a><c pdfaid:part='4'/>", "4", ""},  // unbound again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xmp);
    const TPdfaClaim claim = readPdfaClaim(c.xmp);
    EXPECT_EQ(claim.part, c.part);
    EXPECT_EQ(claim.conformance, c.conformance);
    EXPECT_EQ(claim.claimed(), !c.part.empty());
  }
}

// The value is taken in double or single quotes, across an = with spaces, or as element text after
// >. An unquoted value stops at a space (A B gives A), and blank quotes, no value or /> give an
// empty string.
TEST(ReaderHelpers, XmpAttributeValue) {
  struct Case {
    std::string text;
    RawByteString expected;
  } cases[] = {
      {"pdfaid:part=\"1\"", "1"},
      {"pdfaid:part = '2'", "2"},
      {"pdfaid:part>3</pdfaid:part>", "3"},
      {"pdfaid:part=\"   \"", ""},
      {"pdfaid:part=A B", "A"},
      {"pdfaid:part", ""},
      {"pdfaid:part/>", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(getXmpAttributeValue(c.text, 12), c.expected) << c.text;
}

// A field is signed when its FT is Sig, on itself or inherited from a Parent, and its V leads to a
// dictionary with a ByteRange. Nested Fields arrays are searched, Type Annot is not needed, and a
// kid's FT Btn overrides the Sig above it.
TEST_F(ReaderTest, SignatureFieldRules) {
  struct Case {
    const char* name;
    std::string fields;
    std::string field;
    bool signed_;
  } cases[] = {
      {"filled", "[10 0 R]", "<< /Type /Annot /FT /Sig /V 11 0 R >>", true},
      {"nested array", "[[[10 0 R]]]", "<< /Type /Annot /FT /Sig /V 11 0 R >>", true},
      {"no ByteRange", "[10 0 R]", "<< /Type /Annot /FT /Sig /V 12 0 R >>", false},
      {"no Type Annot", "[10 0 R]", "<< /FT /Sig /V 11 0 R >>", true},
      {"a widget below Kids", "[10 0 R]", "<< /FT /Sig /Kids [13 0 R] >>", true},
      {"FT from the parent", "[10 0 R]", "<< /FT /Sig /T (s) /Kids [14 0 R] >>", true},
      {"FT two levels up", "[10 0 R]", "<< /FT /Sig /Kids [18 0 R] >>", true},
      {"an unsigned widget below Kids", "[10 0 R]", "<< /FT /Sig /Kids [15 0 R] >>", false},
      {"another field type", "[10 0 R]", "<< /FT /Tx /V 11 0 R /Kids [15 0 R] >>", false},
      {"another type below", "[10 0 R]", "<< /FT /Sig /Kids [17 0 R] >>", false},
      {"Kids in a loop", "[10 0 R]", "<< /FT /Sig /Kids [10 0 R 16 0 R] >>", false},
      {"self-containing array", "9 0 R", "<< >>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    // Fields may also be a reference, as in the last case, where object 9 is an array that
    // contains itself.
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " + c.fields + " >> >>");
    b.obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.obj(9, "[9 0 R [9 0 R]]");
    b.obj(10, c.field);
    // Only object 11 has a ByteRange; 12 has Contents alone.
    b.obj(11, "<< /Contents <00> /ByteRange [0 1 2 3] >>");
    b.obj(12, "<< /Contents <00> >>");
    b.obj(13, "<< /Type /Annot /FT /Sig /V 11 0 R >>");
    // Widget 14 has V 11 but no FT, so it is signed only through the Sig of object 10, reached
    // directly or through the bare node 18; widget 15 has no V.
    b.obj(14, "<< /Subtype /Widget /Parent 10 0 R /V 11 0 R >>");
    b.obj(15, "<< /Subtype /Widget /Parent 10 0 R >>");
    b.obj(16, "<< /Kids [15 0 R] >>");
    b.obj(17, "<< /FT /Btn /V 11 0 R >>");
    b.obj(18, "<< /Kids [14 0 R] >>");
    auto r = openBytes(b.finish(), "", false, -1, /*checkIfSigned*/ true);
    EXPECT_EQ(r->isSigned(), c.signed_);
  }
}

// Sections opened by /OC /oc1 BDC are blanked up to their matching EMC, taking nested marks,
// strings and inline image data that hold EMC with them. Sections of oc2 or oc10 leave the stream
// as it was, and an unended section is blanked to the end.
TEST_F(ReaderTest, DeletePageMarkedContentBlanksTheHiddenSections) {
  auto blanks = [](size_t n) { return std::string(n, ' '); };
  // Graphics state survives inside a hidden section: colour and line width stay, and a clip stays
  // with its painting operator turned into n. The ' operator becomes T*, and " keeps its spacings
  // as 1 Tw 2 Tc before T*.
  struct Case {
    const char* name;
    std::string content;
    std::string expected;  // empty: unchanged
  } cases[] = {
      {"q/Q kept", "q\n/OC /oc1 BDC\n0 0 m 1 1 l S\nEMC\nQ", "q\n            \n             \n   \nQ"},
      {"no mark", "q /OC /oc2 BDC 1 w EMC Q", ""},
      {"a longer name", "/OC /oc10 BDC 0 0 9 9 re f EMC", ""},
      {"every section", "/OC/oc1 BDC /Im1 Do EMC /OC/oc1 BDC /Im2 Do EMC", blanks(47)},
      {"nested section", "/OC /oc1 BDC /OC /oc2 BDC /Im1 Do EMC /Im2 Do EMC z", blanks(50) + "z"},
      {"nested other marks", "/OC /oc1 BDC /Span BMC 0 0 9 9 re f EMC EMC z", blanks(44) + "z"},
      {"string holding operators", "/OC /oc1 BDC (EMC Q) Tj EMC z", blanks(28) + "z"},
      {"escaped name", "/OC /o#631 BDC 0 0 9 9 re f EMC z", blanks(32) + "z"},
      {"inline image holding EMC", "/OC /oc1 BDC BI /W 1 /H 1 /BPC 8 /CS /G ID EMC EI EMC z", blanks(54) + "z"},
      {"state stays", "/OC /oc1 BDC 1 0 0 rg 2 w 0 0 9 9 re f EMC", blanks(13) + "1 0 0 rg 2 w" + blanks(17)},
      {"clip stays", "/OC /oc1 BDC 0 0 9 9 re W n EMC", blanks(13) + "0 0 9 9 re W n" + blanks(4)},
      {"painting of a clip", "/OC /oc1 BDC 0 0 9 9 re W f EMC", blanks(13) + "0 0 9 9 re W n" + blanks(4)},
      {"text lines", "/OC /oc1 BDC BT (a) ' 1 2 (b) \" ET EMC",
       blanks(13) + "BT " + blanks(4) + "T*" + blanks(10) + " 1 Tw 2 Tc T* ET" + blanks(4)},
      {"unended section", "0 0 9 9 re f /OC /oc1 BDC 0 0 1 1 re f", "0 0 9 9 re f" + blanks(26)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R] >>");
    // An unchanged stream keeps no Filter; a rewritten one gets FlateDecode and loses DecodeParms.
    b.stream(4, "/DecodeParms << /Predictor 1 >>", c.content);
    auto r = openBytes(b.finish());
    TPDFDictionary* page = r->getPageObject(1);
    r->deletePageMarkedContent(page, "oc1");
    auto* s = static_cast<TPDFStream*>(r->getPDFObject(4, false));
    ASSERT_NE(s, nullptr);
    if (c.expected.empty()) {
      EXPECT_EQ(r->getStreamBytes(s), c.content);
      EXPECT_EQ(s->Attributes()->ValueByName("Filter"), nullptr);
      continue;
    }
    auto* filter = s->Attributes()->PDFNameByName("Filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->Value(), "FlateDecode");
    EXPECT_EQ(s->Attributes()->ValueByName("DecodeParms"), nullptr);
    EXPECT_EQ(r->getStreamBytes(s), c.expected);
  }
}

// Page 1's copy, object 4, comes first, without Annots and B and with MediaBox, Rotate and
// Resources filled in from nodes 3 and 2. Stream 5 is copied along with it, but annotation 7 is
// not.
TEST_F(ReaderTest, PageCopyCompletesThePageFromItsAncestors) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>");
  b.obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /MediaBox [0 0 10 20] /Resources 6 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 3 0 R /Contents 5 0 R /Annots [7 0 R] /B [8 0 R] >>");
  b.stream(5, "", "q Q");
  b.obj(6, "<< /ProcSet [/PDF] >>");
  b.obj(7, "<< /Type /Annot /Subtype /Text >>");
  b.obj(8, "<< /Type /Bead >>");
  auto r = openBytes(b.finish());
  // auxXref is reset to one 255 entry per object number before each copy or outline call in these
  // tests.
  r->auxXref.assign(static_cast<size_t>(r->getLastObjectNumber()), 255);
  TPDFObjectsArray objs = r->readPageObjectsIntoArray(1);
  ASSERT_FALSE(objs.empty());
  auto* page = asDictionaryForTest(objs[0]);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectNumber(), 4);
  EXPECT_EQ(page->ValueByName("Annots"), nullptr);
  EXPECT_EQ(page->ValueByName("B"), nullptr);
  EXPECT_NE(page->ValueByName("MediaBox"), nullptr);
  EXPECT_NE(page->ValueByName("Rotate"), nullptr);
  EXPECT_NE(page->ValueByName("Resources"), nullptr);
  bool sawContents = false, sawAnnot = false;
  for (TPDFObject* o : objs) {
    if (o->objectNumber() == 5) sawContents = true;
    if (o->objectNumber() == 7) sawAnnot = true;
  }
  EXPECT_TRUE(sawContents);
  EXPECT_FALSE(sawAnnot);
  releaseObjectsArray(objs, r.get());
  // The cached page was not changed by the copy.
  TPDFDictionary* cached = r->getPageObject(1);
  EXPECT_NE(cached->ValueByName("Annots"), nullptr);

  r->auxXref.assign(static_cast<size_t>(r->getLastObjectNumber()), 255);
  // The number list for the cached page includes content stream 5.
  TIntegerArray nums = r->readPageObjNumbersIntoArray(cached, false, false);
  EXPECT_NE(std::find(nums.begin(), nums.end(), 5), nums.end());
}

// In split mode readOutlines also fills OutlinesObjectsDests, keyed by page object number, with a
// dictionary per page whose keys run "1", "2" in outline order.
TEST_F(ReaderTest, SplitModeOutlinesIndexItemsPerPage) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [12 0 R 13 0 R] /Count 2 >>");
  b.obj(12, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(13, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(10, "<< /Type /Outlines /First 20 0 R /Last 22 0 R /Count 3 >>");
  b.obj(20, "<< /Title (a) /Parent 10 0 R /Next 21 0 R /Dest [12 0 R /Fit] >>");
  b.obj(21, "<< /Title (b) /Parent 10 0 R /Prev 20 0 R /Next 22 0 R /Dest [12 0 R /XYZ 0 0 0] >>");
  b.obj(22, "<< /Title (c) /Parent 10 0 R /Prev 21 0 R /A << /S /GoTo /D [13 0 R /Fit] >> >>");
  auto r = openBytes(b.finish());
  r->auxXref.assign(static_cast<size_t>(r->getLastObjectNumber()), 255);
  r->readOutlines(true);
  // The status text keeps its trailing space.
  EXPECT_EQ(r->StatusMessage(), "Reading outlines ");
  ASSERT_NE(r->OutlinesObjects, nullptr);
  EXPECT_EQ(r->OutlinesObjects->ItemCount(), 3);
  ASSERT_NE(r->OutlinesObjectsDests, nullptr);
  auto* onPage12 = asDictionaryForTest(r->OutlinesObjectsDests->objByNum(12));
  ASSERT_NE(onPage12, nullptr);
  EXPECT_EQ(onPage12->ItemCount(), 2);
  EXPECT_EQ(onPage12->getItems(0).Key, "1");
  EXPECT_EQ(onPage12->getItems(1).Key, "2");
  EXPECT_EQ(onPage12->getItems(1).Value->objectNumber(), 21);
  // A GoTo action's destination is followed.
  auto* onPage13 = asDictionaryForTest(r->OutlinesObjectsDests->objByNum(13));
  ASSERT_NE(onPage13, nullptr);
  ASSERT_EQ(onPage13->ItemCount(), 1);
  EXPECT_EQ(onPage13->getItems(0).Value->objectNumber(), 22);
}
