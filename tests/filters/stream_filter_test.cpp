// Filter chains over streams, and encoding / decoding a stream in place.
#include <zlib.h>

#include "filter_test_util.h"

namespace {

// Builds 400 text-drawing lines whose y value counts down from 700 to 301, so the data repeat
// enough to compress well while no two lines are alike.
RawByteString plainText() {
  RawByteString s;
  for (int i = 0; i < 400; ++i) s += "BT /F1 12 Tf 72 " + std::to_string(700 - i) + " Td (line) Tj ET\n";
  return s;
}

class StreamFilters : public ObjectTest {
 protected:
  // Reads the decoded bytes and then frees the stream, so a check can build its stream inline; the
  // stream must not be touched after this call.
  RawByteString content(TPDFStream* s, bool applyParms = true, TPDFDocument* doc = nullptr) {
    RawByteString out = GetStreamContentAsString(s, applyParms, doc);
    destroyPDFObject(s);
    return out;
  }
};

TEST_F(StreamFilters, NoFilterAndSimpleChains) {
  const RawByteString p = plainText();
  EXPECT_EQ(content(stream(p)), p);
  EXPECT_EQ(content(stream(flateEncode(p), {{"Filter", name("FlateDecode")}})), p);
  EXPECT_EQ(content(stream(flateEncode(p), {{"Filter", name("Fl")}})), p);
  // A filter array is undone in array order: the hex layer named first is removed before Flate
  // runs, and the short names A85, LZW and RL are accepted the same way.
  EXPECT_EQ(content(stream(asciiHexEncode(flateEncode(p)),
                           {{"Filter", arr({name("ASCIIHexDecode"), name("FlateDecode")})}})),
            p);
  EXPECT_EQ(content(stream(ascii85Encode(lzwEncode(runLengthEncode(p))),
                           {{"Filter", arr({name("A85"), name("LZW"), name("RL")})}})),
            p);
  // A null stream yields empty bytes rather than an error.
  TByteArray bytes = GetStreamContent(nullptr, true);
  EXPECT_TRUE(bytes.empty());
}

// Predictor 12 with 5 columns means 6-byte rows, a type byte then 5 data bytes. With the Up type
// the first row adds to zeros, giving 1 0 0 0 9. The second row adds 1 0 0 0 1 to that, giving 2 0
// 0 0 10.
TEST_F(StreamFilters, PredictorParametersAndTheirSources) {
  // Two 5-byte rows with the Up filter.
  const RawByteString rows = byteString({2, 1, 0, 0, 0, 9, 2, 1, 0, 0, 0, 1});
  const RawByteString decoded = byteString({1, 0, 0, 0, 9, 2, 0, 0, 0, 10});
  auto parms = [] { return dict({{"Predictor", num(12)}, {"Columns", num(5)}}); };
  EXPECT_EQ(content(stream(flateEncode(rows), {{"Filter", name("Fl")}, {"DecodeParms", parms()}})), decoded);
  EXPECT_EQ(content(stream(flateEncode(rows), {{"Filter", name("FlateDecode")}, {"DP", parms()}})), decoded);
  // Without parameters applied, the Flate output comes back with its row type bytes still in
  // place.
  EXPECT_EQ(content(stream(flateEncode(rows), {{"Filter", name("FlateDecode")}, {"DP", parms()}}), false), rows);
  // DecodeParms that is neither a dictionary nor an array gives way to DP.
  EXPECT_EQ(content(stream(flateEncode(rows),
                           {{"Filter", name("FlateDecode")}, {"DecodeParms", ref(4)}, {"DP", parms()}})),
            decoded);
  // An array of parameters: one per filter position.
  EXPECT_EQ(content(stream(ascii85Encode(lzwEncode(rows)),
                           {{"Filter", arr({name("ASCII85Decode"), name("LZWDecode")})},
                            {"DecodeParms", arr({TPDFNull::createNull(), parms()})}})),
            decoded);
}

// A Decode array inverts every byte (0x00 to 0xFF, 0x0F to 0xF0) for [1 0] as integers or reals,
// for three or four 1 0 pairs, and for [1 /x]. Two pairs, [0 1] and [1 1] leave the bytes as they
// are.
TEST_F(StreamFilters, DecodeInversion) {
  const RawByteString raw = byteString({0x00, 0x0F, 0xFF});
  const RawByteString inv = byteString({0xFF, 0xF0, 0x00});
  struct Case {
    TPDFArray* decode;
    bool inverts;
  } cases[] = {
      {arr({num(1), num(0)}), true},
      {arr({real(1.0), real(0.0)}), true},
      {arr({num(1), num(0), num(1), num(0)}), false},
      {arr({num(0), num(1)}), false},
      {arr({num(1), num(1)}), false},
      {arr({num(1), num(0), num(1), num(0), num(1), num(0)}), true},
      {arr({num(1), num(0), num(1), num(0), num(1), num(0), num(1), num(0)}), true},
      {arr({num(1), name("x")}), true},
  };
  for (const Case& c : cases) {
    TPDFStream* s = stream(raw, {{"Decode", c.decode}});
    // With parameters not applied, Decode is ignored as well.
    EXPECT_EQ(GetStreamContentAsString(s, false), raw);
    EXPECT_EQ(content(s), c.inverts ? inv : raw) << pdfObjectToString(c.decode, false);
  }
}

TEST_F(StreamFilters, UnsupportedOrFailingFiltersGiveEmptyData) {
  const RawByteString p = plainText();
  // Each of these yields empty data: Crypt, a lower-case name (filter names are matched by case),
  // an image codec, and a number in place of a name.
  EXPECT_EQ(content(stream(p, {{"Filter", name("Crypt")}})), "");
  EXPECT_EQ(content(stream(flateEncode(p), {{"Filter", name("flatedecode")}})), "");
  EXPECT_EQ(content(stream(p, {{"Filter", name("DCTDecode")}})), "");
  EXPECT_EQ(content(stream(p, {{"Filter", arr({num(3)})}})), "");
  // Without a document the reference resolves to no filter, so the data pass through unchanged.
  EXPECT_EQ(content(stream(p, {{"Filter", ref(9)}})), p);  // no document: no filter
  // The ceiling turns a bomb into empty data, never into cut data.
  setDecodeOutputLimit(1 << 16);
  EXPECT_EQ(content(stream(flateEncode(RawByteString(1 << 20, 'x')), {{"Filter", name("FlateDecode")}})), "");
  setDecodeOutputLimit(0);
  // Damaged Flate keeps the part that could be inflated.
  const RawByteString enc = flateEncode(p);
  // Half of the Flate data still inflates to a non-empty prefix of the original text.
  const RawByteString part = content(stream(enc.substr(0, enc.size() / 2), {{"Filter", name("FlateDecode")}}));
  EXPECT_FALSE(part.empty());
  EXPECT_EQ(part, p.substr(0, part.size()));
}

TEST_F(StreamFilters, TheReadersErrorNamesTheFilterAndOperation) {
  TPDFStream* s = stream("x", {{"Filter", name("Crypt")}});
  TFilterChainOptions opts;
  opts.context = "getStreamBytes";
  try {
    decodeFilterChain(s->MemoryStream(), s->Attributes(), opts);
    ADD_FAILURE() << "no error";
  } catch (const EPDFError& e) {
    // The error is prefixed with the caller's context and names the filter.
    EXPECT_STREQ(e.what(), "getStreamBytes: The filter Crypt is not supported.");
  }
  destroyPDFObject(s);
}

TEST_F(StreamFilters, JbigGlobalsThatNameThemselvesEnd) {
  TPDFStream* s = stream("abc", {{"Filter", name("JBIG2Decode")}});
  // The globals stream is the stream itself: decoding must still end.
  TPDFDictionary* parms = dict({});
  s->Attributes()->addItem("DecodeParms", parms);
  parms->addItem("JBIG2Globals", s);
  s->RefCount = 1;  // held twice, so freeing ends at the cycle
  EXPECT_EQ(GetStreamContentAsString(s, true), "");
  // The self-reference is taken out and the count returned to 0 before freeing, so the single
  // destroy frees the stream once.
  parms->removeItem("JBIG2Globals", false);
  s->RefCount = 0;
  destroyPDFObject(s);
}

TEST_F(StreamFilters, CompressWritesFullNamesAndRoundTrips) {
  const RawByteString p = plainText();
  RawByteString reference;
  // Names are matched without regard to case or surrounding blanks, and an empty list means Flate.
  // Every spelling must produce the same bytes, the full filter name and a matching Length.
  for (const char* list : {"FlateDecode", "flate", "  fl  ", "", "FLATEENCODE"}) {
    TPDFStream* s = stream(p);
    s->compressStream(list);
    TPDFName* f = s->Attributes()->PDFNameByName("Filter");
    ASSERT_NE(f, nullptr) << list;
    EXPECT_EQ(f->Value(), "FlateDecode");
    // The first spelling sets the reference bytes, and each later spelling must equal them byte
    // for byte.
    if (reference.empty()) reference = s->MemoryStream();
    EXPECT_EQ(s->MemoryStream(), reference) << list;
    EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(), int64_t(reference.size()));
    s->decompressStream();
    EXPECT_EQ(s->MemoryStream(), p);
    EXPECT_EQ(s->Attributes()->ValueByName("Filter"), nullptr);
    destroyPDFObject(s);
  }

  TPDFStream* hex = stream("ab\xff");
  hex->compressStream("ahx");
  // The bytes 0x61 0x62 0xFF become "6162FF" plus the ">" end marker: 7 bytes, which is the Length
  // checked below.
  EXPECT_EQ(hex->MemoryStream(), "6162FF>");
  EXPECT_EQ(hex->Attributes()->PDFNameByName("Filter")->Value(), "ASCIIHexDecode");
  EXPECT_EQ(hex->Attributes()->PDFNumberByName("Length")->Value(), 7);
  destroyPDFObject(hex);

  // Several filters: the names in list order, and the chain decodes back.
  TPDFStream* multi = stream(p);
  // A comma-separated list is written in list order, so the first name is the outer encoding and
  // is undone first.
  multi->compressStream("a85, flate");
  TPDFArray* names = multi->Attributes()->PDFArrayByName("Filter");
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->itemCount(), 2);
  EXPECT_EQ(static_cast<TPDFName*>(names->getItems(0))->Value(), "ASCII85Decode");
  EXPECT_EQ(static_cast<TPDFName*>(names->getItems(1))->Value(), "FlateDecode");
  EXPECT_EQ(GetStreamContentAsString(multi, true), p);
  multi->decompressStream();
  EXPECT_EQ(multi->MemoryStream(), p);
  destroyPDFObject(multi);

  TPDFStream* best = stream(p);
  best->compressStream2("FlateDecode", kFlateLevelPageContent);
  EXPECT_EQ(GetStreamContentAsString(best, true), p);
  destroyPDFObject(best);
}

TEST_F(StreamFilters, AnUnknownEncoderRaisesAndLeavesTheStreamAlone) {
  const RawByteString p = plainText();
  // An unknown name, or an empty entry after a comma, throws before the data or the dictionary
  // change. A whole list that is empty still means Flate.
  for (const char* list : {"dct", "flate, bogus", "flate,"}) {
    TPDFStream* s = stream(p);
    EXPECT_THROW(s->compressStream(list), EPDFError) << list;
    EXPECT_EQ(s->MemoryStream(), p);
    EXPECT_EQ(s->Attributes()->ValueByName("Filter"), nullptr);
    destroyPDFObject(s);
  }
}

TEST_F(StreamFilters, DecompressKeepsStreamsItCannotDecode) {
  const RawByteString p = plainText();
  struct Case {
    const char* filter;
    RawByteString data;
  } cases[] = {{"DCTDecode", p}, {"Crypt", p}, {"JPXDecode", p}};
  for (const Case& c : cases) {
    TPDFStream* s = stream(c.data, {{"Filter", name(c.filter)}});
    s->decompressStream();
    EXPECT_EQ(s->MemoryStream(), c.data) << c.filter;
    // A filter that cannot be decoded stays named on the stream together with its original bytes.
    EXPECT_NE(s->Attributes()->ValueByName("Filter"), nullptr) << c.filter;
    destroyPDFObject(s);
  }
  // Decode [1 0] is not applied when the data are stored decoded.
  TPDFStream* img = stream(flateEncode("\x0f\xf0"), {{"Filter", name("FlateDecode")}, {"Decode", arr({num(1), num(0)})}});
  img->decompressStream();
  EXPECT_EQ(img->MemoryStream(), "\x0f\xf0");
  destroyPDFObject(img);
  // Parameters stay with the stream.
  TPDFStream* pred = stream(flateEncode(byteString({2, 1, 2, 2, 2, 3})),
                            {{"Filter", name("FlateDecode")}, {"DecodeParms", dict({{"Predictor", num(12)}, {"Columns", num(2)}})}});
  pred->decompressStream();
  EXPECT_EQ(pred->MemoryStream(), byteString({1, 2, 3, 5}));
  EXPECT_NE(pred->Attributes()->ValueByName("DecodeParms"), nullptr);
  destroyPDFObject(pred);
}

TEST_F(StreamFilters, DictValueAndRectangles) {
  TPDFDictionary* d = dict({{"K", num(1)}});
  TPDFStream* s = stream("x", {{"K", num(2)}});
  // Values are read from a dictionary or from a stream's dictionary. A missing key, a null object
  // or a non-dictionary all give null.
  EXPECT_EQ(static_cast<TPDFNumber*>(getDictValue(d, "K"))->Value(), 1);
  EXPECT_EQ(static_cast<TPDFNumber*>(getDictValue(s, "K"))->Value(), 2);
  EXPECT_EQ(getDictValue(d, "Missing"), nullptr);
  EXPECT_EQ(getDictValue(nullptr, "K"), nullptr);
  TPDFObject* n = num(3);
  EXPECT_EQ(getDictValue(n, "K"), nullptr);

  TPDFArray* box = arr({num(100), num(200), num(0), real(0.0)});
  // With factor 2 the rectangle takes the smaller x as left and the smaller y as top, each
  // doubled: x 100 and 0 give 0..200, and y 200 and 0 give 0..400.
  TPDFRect r = arrayToRect(box, 2);
  EXPECT_FLOAT_EQ(r.left, 0);
  EXPECT_FLOAT_EQ(r.top, 0);
  EXPECT_FLOAT_EQ(r.right, 200);
  EXPECT_FLOAT_EQ(r.bottom, 400);
  // Swapping exchanges left with top and right with bottom, so {1,2,3,4} becomes {2,1,4,3}.
  TPDFRect sw = swapRectAxes(TPDFRect{1, 2, 3, 4});
  EXPECT_FLOAT_EQ(sw.left, 2);
  EXPECT_FLOAT_EQ(sw.top, 1);
  EXPECT_FLOAT_EQ(sw.right, 4);
  EXPECT_FLOAT_EQ(sw.bottom, 3);
  TPDFArray* three = arr({num(1), num(2), num(3)});
  TPDFArray* named = arr({num(1), num(2), num(3), name("x")});
  // Three entries, a name among the entries, or an object that is not an array all give a
  // rectangle of zeros.
  for (TPDFObject* bad : {static_cast<TPDFObject*>(three), static_cast<TPDFObject*>(named), n}) {
    TPDFRect z = arrayToRect(bad, 1);
    EXPECT_EQ(z.left + z.top + z.right + z.bottom, 0.0f);
  }
  // Every object built in this test is freed here, because none of the calls above took ownership
  // of them.
  for (TPDFObject* o : {static_cast<TPDFObject*>(d), static_cast<TPDFObject*>(s), n,
                        static_cast<TPDFObject*>(box), static_cast<TPDFObject*>(three),
                        static_cast<TPDFObject*>(named)})
    destroyPDFObject(o);
}

}  // namespace
