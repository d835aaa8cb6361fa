// Object grammar: token-to-object mapping, object numbering, the stray-token
// merge rule, stream detection, markers, errors and the nesting cap.
#include <gtest/gtest.h>

#include <string>

#include "common/stop_request.h"
#include "pdf_exception.h"
#include "pdf_parser.h"
#include "pdf_types.h"

namespace {

class ParserTest : public ::testing::Test {
 protected:
  TObjectHeap heap;
  TObjectScope scope{heap};

  // Parses `text` as one object numbered 7 0; the test owns the result.
  TPDFObject* parse(const std::string& text, TPDFParser** out = nullptr) {
    tok_ = std::make_unique<TPDFTokeniser>(text);
    parser_ = std::make_unique<TPDFParser>(tok_.get());
    parser_->tmp_objNum = 7;
    parser_->tmp_objGen = 0;
    parser_->FFileName = "in.pdf";
    if (out) *out = parser_.get();
    return parser_->readObject();
  }
  std::string errorOf(const std::string& text) {
    try {
      TPDFObject* o = parse(text);
      freePDFObject(o);
    } catch (const EPDFError& e) {
      return e.what();
    }
    return "";
  }

  std::unique_ptr<TPDFTokeniser> tok_;
  std::unique_ptr<TPDFParser> parser_;
};

TEST_F(ParserTest, ScalarsAndNumbering) {
  struct Case {
    const char* text;
    int32_t type;
  } cases[] = {
      {"42", PDF_NUMBER},   {"-1.5", PDF_NUMBER}, {"(s)", PDF_STRING},          {"<41>", PDF_STRING},
      {"/N", PDF_NAME},     {"true", PDF_BOOLEAN}, {"null", PDF_NULL},          {"foo", PDF_KEYWORD_LITERAL},
      {"]", PDF_MARKER_ARRAY_END}, {">>", PDF_MARKER_DICT_END}, {"", PDF_MARKER_EOF},
  };
  for (const auto& c : cases) {
    TPDFObject* o = parse(c.text);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getType(), c.type) << c.text;
    if (!isParserMarker(o)) {
      EXPECT_EQ(o->objectNumber(), 7) << c.text;
    }
    EXPECT_EQ(o->RefCount, 0);
    freePDFObject(o);
  }
  TPDFObject* r = parse("12 3 R");
  ASSERT_EQ(r->getType(), PDF_REFERENCE);
  EXPECT_EQ(r->objectNumber(), 12);  // references carry their target
  EXPECT_EQ(r->generationNumber(), 3);
  freePDFObject(r);

  TPDFObject* real = parse("0.5");
  EXPECT_TRUE(static_cast<TPDFNumber*>(real)->isRealNumber());
  freePDFObject(real);
}

TEST_F(ParserTest, ContainersAndStringsCollected) {
  TPDFParser* p = nullptr;
  TPDFObject* o = parse("<< /A [1 (x) <<  /B (y) >> 3 0 R] /C /D >>", &p);
  ASSERT_EQ(o->getType(), PDF_DICTIONARY);
  auto* d = static_cast<TPDFDictionary*>(o);
  EXPECT_EQ(d->ItemCount(), 2);
  TPDFArray* a = d->PDFArrayByName("A");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->itemCount(), 4);
  EXPECT_EQ(a->objectNumber(), 7);
  EXPECT_EQ(a->getItems(3)->getType(), PDF_REFERENCE);
  ASSERT_EQ(p->FStringsObj.size(), 2u);
  EXPECT_EQ(static_cast<TPDFString*>(p->FStringsObj[0])->Value(), "x");
  EXPECT_EQ(static_cast<TPDFString*>(p->FStringsObj[1])->Value(), "y");
  EXPECT_EQ(p->isLinearizedObject, false);
  freePDFObject(o);

  TPDFObject* lin = parse("<</Linearized 1 /L 100>>", &p);
  EXPECT_TRUE(p->isLinearizedObject);
  freePDFObject(lin);

  // A repeated key gives one entry with the last value, as other readers
  // take it, where the key first stood; the empty key too.
  TPDFObject* dup = parse("<</K 1 /L (a) /K 2 / 3 / 4 /L (b)>>", &p);
  auto* dd = static_cast<TPDFDictionary*>(dup);
  ASSERT_EQ(dd->ItemCount(), 3);
  EXPECT_EQ(dd->FArrayKey[0], "K");
  EXPECT_EQ(static_cast<TPDFNumber*>(dd->ValueByName("K"))->Value(), 2);
  EXPECT_EQ(static_cast<TPDFString*>(dd->ValueByName("L"))->Value(), "b");
  EXPECT_EQ(static_cast<TPDFNumber*>(dd->ValueByName(""))->Value(), 4);
  freePDFObject(dup);
}

TEST_F(ParserTest, StrayTokensMergeIntoPreviousKey) {
  struct Case {
    const char* text;
    const char* key;       // merged key
    int32_t valueType;     // its value
  } cases[] = {
      // A name with an unescaped blank: /Font Name 5 0 R.
      {"<</Font /F1 Name 5 0 R>>", "Font  Name", PDF_REFERENCE},
      {"<</W 1 2 3 /X>>", "W 1 2 3", PDF_NAME},
      {"<</W 1.5 true foo (v)>>", "W 1.5 true foo", PDF_STRING},
      {"<</S (ab) c (d)>>", "S ab c", PDF_STRING},
      {"<</A /B c /C>>", "A  c", PDF_NAME},
  };
  for (const auto& c : cases) {
    TPDFParser* p = nullptr;
    TPDFObject* o = parse(c.text, &p);
    ASSERT_EQ(o->getType(), PDF_DICTIONARY) << c.text;
    auto* d = static_cast<TPDFDictionary*>(o);
    ASSERT_EQ(d->ItemCount(), 1) << c.text;
    EXPECT_EQ(d->FArrayKey[0], c.key) << c.text;
    EXPECT_EQ(d->FArrayValue[0]->getType(), c.valueType) << c.text;
    for (TPDFObject* s : p->FStringsObj) EXPECT_FALSE(s->isDestroyed()) << c.text;
    freePDFObject(o);
  }
  // Nothing to merge with: the first key, or a previous array value.
  EXPECT_EQ(errorOf("<<1 2>>"), "readDictionary Dictionary key is not a name.");
  EXPECT_EQ(errorOf("<</A [1] 2 /B>>"), "readDictionary Dictionary key is not a name.");
  EXPECT_EQ(errorOf("<</A 1 (s) /B>>"), "readDictionary Dictionary key is not a name.");
}

// Stray words followed by a key with its value are skipped, as other readers
// skip them: the entries before and after them stay as written.
TEST_F(ParserTest, StrayWordsBeforeAKeyAreSkipped) {
  struct Case {
    const char* text;
    const char* entries;  // "key=value type" for each entry, in order
  } cases[] = {
      {"<</Type /Font /BaseFont /AASGAA+Arial,Unicode MS /FirstChar 32 /LastChar 33>>",
       "Type=4 BaseFont=4 FirstChar=2 LastChar=2 "},
      {"<</Length 10 20 /Filter /FlateDecode>>", "Length=2 Filter=4 "},
      {"<</S (ab) c d /T [1] /U 5 0 R>>", "S=3 T=5 U=10 "},
      {"<</A true x /B << /C 1 >> >>", "A=1 B=6 "},
  };
  for (const auto& c : cases) {
    TPDFParser* p = nullptr;
    TPDFObject* o = parse(c.text, &p);
    ASSERT_EQ(o->getType(), PDF_DICTIONARY) << c.text;
    auto* d = static_cast<TPDFDictionary*>(o);
    std::string got;
    for (int32_t i = 0; i < d->ItemCount(); ++i)
      got += d->FArrayKey[size_t(i)] + "=" + std::to_string(d->FArrayValue[size_t(i)]->getType()) + " ";
    EXPECT_EQ(got, c.entries) << c.text;
    for (TPDFObject* s : p->FStringsObj) EXPECT_FALSE(s->isDestroyed()) << c.text;
    freePDFObject(o);
  }
  auto* font = static_cast<TPDFDictionary*>(parse(cases[0].text));
  EXPECT_EQ(font->PDFNameByName("BaseFont")->Value(), "AASGAA+Arial,Unicode");
  EXPECT_EQ(font->PDFNumberByName("FirstChar")->Value(), 32);
  freePDFObject(font);
}

TEST_F(ParserTest, StreamDetection) {
  struct Case {
    std::string text;
    int64_t dataStart;
  } cases[] = {
      {"<</Length 3>>stream\nabc\nendstream", 20},
      {"<</Length 3>> stream\r\nabc\r\nendstream", 22},
      {"<</Length 3>>stream\rabc", 20},        // lone CR: the next byte is data
      {"<</Length 3>>%c\nstream \nabc", 24},  // comment and blanks before the EOL
  };
  for (const auto& c : cases) {
    TPDFObject* o = parse(c.text);
    ASSERT_EQ(o->getType(), PDF_STREAM) << c.text;
    auto* s = static_cast<TPDFStream*>(o);
    EXPECT_EQ(s->Offset(), c.dataStart) << c.text;
    EXPECT_EQ(s->Location(), "in.pdf");
    EXPECT_EQ(s->streamType(), DISK_STM);
    EXPECT_EQ(s->objectNumber(), 7);
    EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(), 3);
    freePDFObject(o);
  }
  // Not followed by "stream": the dictionary, position after ">>".
  TPDFObject* d = parse("<</A 1>> endobj");
  EXPECT_EQ(d->getType(), PDF_DICTIONARY);
  EXPECT_EQ(tok_->getFilePointer(), 8);
  freePDFObject(d);

  // Inside object streams no stream is detected; memory mode makes memory streams.
  tok_ = std::make_unique<TPDFTokeniser>(std::string("<<>>stream\nx"));
  TPDFParser p(tok_.get());
  p.noStreamDetection = true;
  TPDFObject* n = p.readObject();
  EXPECT_EQ(n->getType(), PDF_DICTIONARY);
  freePDFObject(n);
  tok_->Seek(0);
  p.noStreamDetection = false;
  p.FLoadAllPDFStreamsToMemory = true;
  TPDFObject* m = p.readObject();
  ASSERT_EQ(m->getType(), PDF_STREAM);
  EXPECT_EQ(static_cast<TPDFStream*>(m)->streamType(), MEMORY_STM);
  freePDFObject(m);
}

TEST_F(ParserTest, ErrorsFreeWhatWasBuilt) {
  struct Case {
    std::string text;
    std::string prefix;
  } cases[] = {
      {"<</A ]>>", "readDictionary Unexpected ']' at file pointer"},
      {"<</A >>", "readDictionary Unexpected '>>' at file pointer"},
      {"[1 2 >>", "readArray Unexpected '>>' at file pointer"},
      {"[1 (s) [2", "readArray"},
      {"<</A (s) /B", "readDictionary Dictionary key is not a name."},
      {"<</A (unterminated", "NextToken Error reading string"},
  };
  for (const auto& c : cases) {
    TPDFParser* p = nullptr;
    tok_ = std::make_unique<TPDFTokeniser>(c.text);
    parser_ = std::make_unique<TPDFParser>(tok_.get());
    p = parser_.get();
    try {
      TPDFObject* o = p->readObject();
      freePDFObject(o);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EPDFError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << c.text << " -> " << e.what();
    }
    EXPECT_TRUE(p->FStringsObj.empty()) << c.text;  // no pointers to freed strings
  }
}

TEST_F(ParserTest, FailedParseFreesHighGenerationItems) {
  // Arrays leave items of generation 1000 or more alone; a failed parse must
  // still free them (the leak checker sees any that stay).
  tok_ = std::make_unique<TPDFTokeniser>(std::string("[[(a) 5 1000 R [1]] <</K [2 3 4 65535 R]>> (b"));
  TPDFParser p(tok_.get());
  p.tmp_objNum = 9;
  p.tmp_objGen = 1000;
  EXPECT_THROW(p.readObject(), EPDFError);
  EXPECT_TRUE(p.FStringsObj.empty());
}

// Decoded object streams are parsed from memory, where no file read hears a
// stop: a long array, dictionary or string hears it itself, and the parse
// ends with the stop's error. What it built is not freed item by item (for
// tens of millions of items that takes seconds, which the stop would wait
// for): it stays, reachable, until the process ends.
TEST_F(ParserTest, LongObjectsHearAStop) {
  std::string array = "[", dictionary = "<<", text = "(" + std::string(size_t(4) << 20, 'x') + ")";
  for (int i = 0; i < 200000; ++i) array += " 1";
  for (int i = 0; i < 200000; ++i) dictionary += " /K" + std::to_string(i) + " 1";
  array += "]";
  dictionary += " >>";
  for (const std::string* t : {&array, &dictionary, &text}) {
    SCOPED_TRACE(t->substr(0, 8));
    TPDFObject* whole = parse(*t);
    EXPECT_NE(whole, nullptr);
    freePDFObject(whole);
    const size_t retired = heap.shellCount();
    mt::StopRequest stop;
    EXPECT_EQ(errorOf(*t), "stopped by SIGTERM");
    EXPECT_TRUE(parser_->FStringsObj.empty());
    // The stop came after 65536 items: none of them was destroyed.
    EXPECT_LT(heap.shellCount() - retired, 100u);
  }
}

TEST_F(ParserTest, NestingCap) {
  std::string ok(kMaxNesting, '[');
  ok += std::string(kMaxNesting, ']');
  TPDFObject* o = parse(ok);
  EXPECT_EQ(o->getType(), PDF_ARRAY);
  freePDFObject(o);

  std::string deep(kMaxNesting + 1, '[');
  EXPECT_NE(errorOf(deep).find("nested too deeply"), std::string::npos);
  std::string dicts;
  for (int i = 0; i < 100000; ++i) dicts += "<</A ";
  EXPECT_NE(errorOf(dicts).find("nested too deeply"), std::string::npos);
}

}  // namespace
