// The PDF text form: exact bytes, side effects, the real formatter, cycles.
#include "model_fixture.h"

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "pdf_numbers.h"

using TextFormTest = ModelTest;

TEST(FormatRealTest, PatternAndSmallMagnitudes) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},
      {2.0, "2"},
      {-0.25, "-0.25"},
      {123.456789, "123.45679"},
      {0.5, "0.5"},
      {-0.0, "0"},
      {0, "0"},
      {1234567.0, "1234567"},
      {0.015625, "0.01562"},  // exact binary tie: rounds half to even, pinned
      {0.01, "0.01"},
      {1.0 / 65536, "0.000015259"},  // five significant digits below 0.01
      {0.000001, "0.000001"},
      {-0.00123456789, "-0.0012346"},
      {0.0099999999, "0.01"},
      {1e-12, "0.000000000001"},
      {-5e-7, "-0.0000005"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      // Whole values past the 32-bit integer range keep their point: no
      // reader may take them for an integer that overflows.
      {2147483647.0, "2147483647"},
      {2147483648.0, "2147483648.0"},
      {-3e9, "-3000000000.0"},
      {3.4e38, "339999999999999996123846586046231871488.0"},
      {9223372036854775808.0, "9223372036854775808.0"},
      {1e10 + 0.5, "10000000000.5"},
  };
  for (auto& c : cases) EXPECT_EQ(formatReal(c.v), c.text) << c.v;
}

TEST(FormatRealTest, RealsReadFromTextKeepTheirDigits) {
  // A form matrix or annotation rectangle rounded to five decimals moves
  // what the page shows: a read real is written back as it was read.
  struct Case {
    const char* read;
    const char* written;
  } cases[] = {
      {"0.018208", "0.018208"},     {"-0.772727", "-0.772727"}, {"215.181818", "215.181818"},
      {"1.50", "1.5"},              {"-.5", "-0.5"},            {"3.", "3"},
      {"-0.0", "0"},                {"0.000000000001", "0.000000000001"},
      {"123456789.123456789", "123456789.12345679"},  // as much as a double holds
      {"340000000000000000000000000000000000000.0", "339999999999999996123846586046231871488.0"},
      {"-9223372036854775809", "-9223372036854775808.0"},  // an integer past 64 bits is a real
      {"4294967296.0", "4294967296.0"},
      {"2147483647.0", "2147483647"},
  };
  for (const Case& c : cases) {
    TPDFNumber* n = TPDFNumber::createNumber(std::string(c.read));
    TPDFObject* copy = copyPDFObject(n);
    EXPECT_EQ(pdfObjectToString(n, true), std::string(" ") + c.written) << c.read;
    EXPECT_EQ(pdfObjectToString(copy, true), std::string(" ") + c.written) << c.read << " (copy)";
    // A value the engine sets is its own: five decimals again.
    n->setRealValue(n->RealValue());
    EXPECT_EQ(pdfObjectToString(n, true), " " + formatReal(n->RealValue())) << c.read;
    destroyPDFObject(n);
    destroyPDFObject(copy);
  }
  TPDFNumber* computed = TPDFNumber::createRealNumber(0.018208);
  EXPECT_EQ(pdfObjectToString(computed, true), " 0.01821");
  destroyPDFObject(computed);
}

TEST(FormatRealTest, ExactRealsAreTheShortestTextThatReadsBack) {
  // Most reals take a shortcut; whatever the path, the text is the shortest
  // fixed notation that reads back as the same double.
  auto general = [](double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (std::fabs(v) > 2147483647.0 && s.find('.') == std::string::npos) s += ".0";  // kept a real
    return s;
  };
  auto exact = [](double v) {
    std::string s;
    appendExactReal(s, v);
    return s;
  };
  std::mt19937_64 rng(20261215);
  int checked = 0;
  for (int i = 0; i < 100000; ++i) {
    const int decimals = static_cast<int>(rng() % 9);
    std::string text = std::to_string(rng() % (i % 4 == 0 ? 2000000000ULL : 2000ULL));
    if (decimals > 0) {
      text += '.';
      for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + rng() % 10);
    }
    const double v = parsePDFReal(text, 0);
    if (v == 0) continue;
    for (double x : {v, -v}) {
      ASSERT_EQ(exact(x), general(x)) << text;
      ++checked;
    }
  }
  EXPECT_GT(checked, 190000);
  for (double x : {0.1 + 0.2, 1.0 / 3, 999999999.999999, 999999999.9999999, 1e9, 1e9 + 0.5, 0.000001, 5e-7,
                   4.9999999e-7, 1e-300, 1e300, std::nextafter(1.0, 2.0), std::nextafter(1e6, 0.0), 0.015625}) {
    EXPECT_EQ(exact(x), general(x)) << x;
    EXPECT_EQ(exact(-x), general(-x)) << -x;
  }
}

TEST_F(TextFormTest, SimpleValuesNestedAndFramed) {
  struct Case {
    TPDFObject* obj;
    const char* text;
  } cases[] = {
      {TPDFBoolean::createBoolean(true), " true"},
      {TPDFBoolean::createBoolean(false), " false"},
      {num(-7), " -7"},
      {num(4294967296LL), " 4294967296"},  // 64-bit, never wrapped
      {TPDFNumber::createRealNumber(1.5), " 1.5"},
      {TPDFNumber::createRealNumber(0.000001), " 0.000001"},
      {TPDFString::createString(""), " ()"},
      {TPDFString::createString("a(b)c\\\r\n\t\b\f", false), " (a\\(b\\)c\\\\\\r\\n\\t\\b\\f)"},
      {TPDFString::createString("", true), "\r\n<>"},
      {TPDFString::createString("\x01\xab", true), "\r\n<01AB>"},
      {name("My Font"), "/My#20Font"},
      {name("a/b#c"), "/a/b#c"},
      {TPDFNull::createNull(), " null"},
      {TPDFIndirectObject::createIndirect(12), " 12 0 R"},
      {TPDFLiteral::createString("raw text"), "raw text"},
      {TPDFLiteral::createString(200, "kw"), ""},
      {new TPDFObject(), ""},
      {TPDFArray::createArray(), "[]"},
      {TPDFDictionary::createDictionary(), "<<>>"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(pdfObjectToString(c.obj, true), std::string(c.text));
    destroyPDFObject(c.obj);
  }
  // NUL and high bytes pass unescaped.
  TPDFString* bin = TPDFString::createString(std::string("\0\xff", 2), false);
  EXPECT_EQ(pdfObjectToString(bin, true), std::string(" (\0\xff)", 5));
  destroyPDFObject(bin);

  TPDFNumber* n = num(42);
  n->FObjectNumber = 5;
  n->FGenerationNumber = 3;  // the frame always writes generation 0
  EXPECT_EQ(pdfObjectToString(n, false), "5 0 obj\r\n 42\r\nendobj\r\n");
  destroyPDFObject(n);
}

TEST_F(TextFormTest, HexStringLinesOf33Bytes) {
  TPDFString* s33 = TPDFString::createString(std::string(33, '\x0f'), true);
  std::string digits;
  for (int i = 0; i < 33; ++i) digits += "0F";
  EXPECT_EQ(pdfObjectToString(s33, true), "\r\n<" + digits + "\r\n>");
  TPDFString* s70 = TPDFString::createString(std::string(70, '\xAA'), true);
  std::string t = pdfObjectToString(s70, true);
  EXPECT_EQ(t, "\r\n<" + std::string(66, 'A') + "\r\n" + std::string(66, 'A') + "\r\n" +
                   std::string(8, 'A') + ">");
  destroyPDFObject(s33);
  destroyPDFObject(s70);
}

TEST_F(TextFormTest, ContainersAndBlanks) {
  TPDFArray* box = TPDFArray::createArray();
  for (int v : {0, 0, 612, 792}) box->addItem(num(v));
  TPDFDictionary* page = TPDFDictionary::createDictionary();
  page->addNewItem("Type", name("Page"));
  page->addNewItem("MediaBox", box);
  page->addNewItem("Count", num(3));
  page->addNewItem("Parent", TPDFIndirectObject::createIndirect(2));
  page->addNewItem("Nil", nullptr);
  page->FObjectNumber = 12;
  EXPECT_EQ(pdfObjectToString(page, false),
            "12 0 obj\r\n<</Type/Page/MediaBox[0 0 612 792]/Count 3/Parent 2 0 R/Nil null>>\r\nendobj\r\n");
  // Direct children take the container's number; references keep theirs.
  EXPECT_EQ(box->objectNumber(), 12);
  EXPECT_EQ(box->getItems(2)->objectNumber(), 12);
  EXPECT_EQ(page->ValueByName("Parent")->objectNumber(), 2);
  destroyPDFObject(page);

  TPDFArray* a = TPDFArray::createArray();
  a->addItem(nullptr);
  a->addItem(num(1));
  EXPECT_EQ(pdfObjectToString(a, true), "[ 1]");  // blank kept after a nil first item
  TPDFArray* b = TPDFArray::createArray();
  b->addItem(name("N"));
  b->addItem(TPDFString::createString("s"));
  b->addItem(TPDFString::createString("h", true));
  EXPECT_EQ(pdfObjectToString(b, true), "[/N (s)\r\n<68>]");
  destroyPDFObject(a);
  destroyPDFObject(b);
}

TEST_F(TextFormTest, StreamDropsDecodeParmsWithoutFilter) {
  TPDFStream* s = TPDFStream::createStream();
  s->setStreamContent(std::string("abc"));
  TPDFDictionary* parms = TPDFDictionary::createDictionary();
  s->Attributes()->addNewItem("DecodeParms", parms);
  s->setObjectNumber(4);
  EXPECT_EQ(pdfObjectToString(s, false),
            "4 0 obj\r\n<</Length 3>>stream\r\nabc\r\nendstream\r\nendobj\r\n");
  EXPECT_EQ(s->Attributes()->ValueByName("DecodeParms"), nullptr);
  EXPECT_TRUE(parms->isDestroyed());

  // With a Filter it stays; Length is written as stored, not recomputed.
  s->Attributes()->addNewItem("Filter", name("FlateDecode"));
  s->Attributes()->addNewItem("DecodeParms", TPDFDictionary::createDictionary());
  s->Attributes()->addNumberItem("Length", 99);
  EXPECT_EQ(pdfObjectToString(s, true),
            "<</Filter/FlateDecode/DecodeParms<<>>/Length 99>>stream\r\nabc\r\nendstream");
  destroyPDFObject(s);
}

TEST_F(TextFormTest, CyclesAndExcessiveNestingAreCut) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  TPDFArray* a = TPDFArray::createArray();
  d->addNewItem("Self", a);
  a->addItem(d);
  a->addItem(num(1));
  EXPECT_EQ(pdfObjectToString(d, true), "<</Self[null 1]>>");
  EXPECT_EQ(pdfObjectToString(d, true), "<</Self[null 1]>>");  // marks were cleared

  // A shared (not cyclic) child is written at each place.
  TPDFArray* shared = TPDFArray::createArray();
  shared->addItem(num(2));
  TPDFArray* twice = TPDFArray::createArray();
  twice->addItem(shared);
  twice->addItem(shared);
  shared->RefCount = 1;
  EXPECT_EQ(pdfObjectToString(twice, true), "[[2][2]]");
  destroyPDFObject(twice);  // arrays free shared items too; the second is a no-op

  TPDFArray* root = TPDFArray::createArray();
  TPDFArray* cur = root;
  for (int i = 0; i < PDF_MAX_NESTING + 10; ++i) {
    TPDFArray* next = TPDFArray::createArray();
    cur->addItem(next);
    cur = next;
  }
  std::string t = pdfObjectToString(root, true);
  EXPECT_NE(t.find("null"), std::string::npos);
  // Everything up to the cap is written in full.
  EXPECT_EQ(t.find("null"), static_cast<size_t>(PDF_MAX_NESTING + 1));
  destroyPDFObject(root);
  destroyPDFObject(d);
}
