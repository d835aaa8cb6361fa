// Construction, numbers from text, arrays and the ordered dictionary.
#include <algorithm>
#include <cfloat>
#include <clocale>
#include <functional>
#include <cstdlib>
#include <string>

#include "model_fixture.h"
#include "util/scratch_dir.h"

using ObjectsTest = ModelTest;

TEST_F(ObjectsTest, ConstructorsSetBaseFieldsAndCodes) {
  struct Case {
    TPDFObject* obj;
    int32_t type;
  } cases[] = {
      {new TPDFObject(), PDF_BARE},
      {TPDFNull::createNull(), PDF_NULL},
      {TPDFBoolean::createBoolean(true), PDF_BOOLEAN},
      {num(5), PDF_NUMBER},
      {TPDFString::createString("x", true), PDF_STRING},
      {name("N"), PDF_NAME},
      {TPDFLiteral::createString("raw"), PDF_LITERAL},
      {TPDFLiteral::createString(200, "obj"), 200},
      {TPDFArray::createArray(), PDF_ARRAY},
      {TPDFDictionary::createDictionary(), PDF_DICTIONARY},
      {TPDFStream::createStream(), PDF_STREAM},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.obj->getType(), c.type);
    EXPECT_EQ(c.obj->objectNumber(), -1);
    EXPECT_EQ(c.obj->generationNumber(), 0);
    EXPECT_EQ(c.obj->RefCount, 0);
    EXPECT_EQ(c.obj->origObjNum, 0);
    destroyPDFObject(c.obj);
  }
  auto* ref = TPDFIndirectObject::createIndirect(17);
  EXPECT_EQ(ref->getType(), PDF_REFERENCE);
  EXPECT_EQ(ref->objectNumber(), 17);
  destroyPDFObject(ref);
}

TEST_F(ObjectsTest, NumberFromText) {
  struct Case {
    const char* text;
    bool real;
    int64_t value;
    double realValue;
  } cases[] = {
      {"12", false, 12, 12},
      {"-3.5", true, -3, -3.5},
      {"abc", false, 0, 0},
      {".5", true, 0, 0.5},
      {"-.5", true, 0, -0.5},
      {"5.", true, 5, 5},
      {"+17", false, 17, 17},
      {"+1.25", true, 1, 1.25},
      {"1.2.3", true, 0, 0},   // not a number: default 0
      {"1e5", false, 0, 0},    // PDF has no exponents
      {"inf.", true, 0, 0},
      {"9223372036854775807", false, INT64_MAX, 9223372036854775807.0},
      {"4294967296", false, 4294967296LL, 4294967296.0},  // beyond 32 bits, kept
      {"0.1", true, 0, 0.1},  // held as double, not single precision
      // Integers past 64 bits are the reals they name, as other readers
      // take them; past a double's range, the largest double.
      {"-9223372036854775808", false, INT64_MIN, -9223372036854775808.0},
      {"9223372036854775808", true, INT64_MAX, 9223372036854775808.0},
      {"-9223372036854775809", true, INT64_MIN, -9223372036854775809.0},
      {"+18446744073709551616", true, INT64_MAX, 18446744073709551616.0},
      {"340282346638528859811704183484516925440", true, INT64_MAX, 3.4028234663852886e38},
      {"340000000000000000000000000000000000000.0", true, INT64_MAX, 3.4e38},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    TPDFNumber* n = TPDFNumber::createNumber(std::string(c.text));
    EXPECT_EQ(n->isRealNumber(), c.real);
    EXPECT_EQ(n->Value(), c.value);
    EXPECT_DOUBLE_EQ(n->RealValue(), c.realValue);
    destroyPDFObject(n);
  }
  for (const std::string& huge : {"1" + std::string(400, '0'), "-" + std::string(400, '9')}) {
    TPDFNumber* n = TPDFNumber::createNumber(huge);
    EXPECT_TRUE(n->isRealNumber());
    EXPECT_EQ(n->RealValue(), huge[0] == '-' ? -DBL_MAX : DBL_MAX);
    destroyPDFObject(n);
  }
  TPDFNumber* r = TPDFNumber::createRealNumber(2.5);
  EXPECT_EQ(r->Value(), 0);
  EXPECT_TRUE(r->isRealNumber());
  destroyPDFObject(r);
}

namespace {

// LC_NUMERIC switched to a locale whose decimal separator is a comma, made
// here with localedef from a one-category source, so the test needs no
// locale installed on the machine and no root; switched back at the end.
class CommaNumericLocale {
 public:
  CommaNumericLocale() {
    const char* path = std::getenv("LOCPATH");
    hadPath_ = path != nullptr;
    if (path) savedPath_ = path;
    const char* current = setlocale(LC_NUMERIC, nullptr);
    savedLocale_ = current ? current : "C";
    const std::string source = dir_.write("comma.src",
                                          "LC_NUMERIC\n"
                                          "decimal_point \"<U002C>\"\n"
                                          "thousands_sep \"\"\n"
                                          "grouping -1\n"
                                          "END LC_NUMERIC\n");
    // -c: the categories the source leaves out are written as the POSIX
    // ones, with a warning and exit status 1.
    const std::string command =
        "localedef -c -i '" + source + "' '" + dir_.file("comma") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1) return;
    setenv("LOCPATH", dir_.path().c_str(), 1);
    active_ = setlocale(LC_NUMERIC, "comma") != nullptr;
  }
  ~CommaNumericLocale() {
    setlocale(LC_NUMERIC, savedLocale_.c_str());
    if (hadPath_) setenv("LOCPATH", savedPath_.c_str(), 1);
    else unsetenv("LOCPATH");
  }
  CommaNumericLocale(const CommaNumericLocale&) = delete;
  CommaNumericLocale& operator=(const CommaNumericLocale&) = delete;
  bool active() const { return active_; }

 private:
  ScratchDir dir_;
  bool hadPath_ = false;
  std::string savedPath_, savedLocale_;
  bool active_ = false;
};

}  // namespace

TEST_F(ObjectsTest, NumberParsingIgnoresTheLocale) {
  CommaNumericLocale comma;
  ASSERT_TRUE(comma.active()) << "localedef (libc-bin) made no comma locale";
  ASSERT_STREQ(localeconv()->decimal_point, ",");
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);  // the C library reads by the locale now
  TPDFNumber* n = TPDFNumber::createNumber(std::string("1.5"));
  EXPECT_DOUBLE_EQ(n->RealValue(), 1.5);
  EXPECT_EQ(formatReal(1.5), "1.5");
  destroyPDFObject(n);
}

TEST_F(ObjectsTest, ArrayOperations) {
  TPDFArray* a = TPDFArray::createArray();
  TPDFNumber* n0 = num(0);
  TPDFNumber* n1 = num(1);
  TPDFNumber* n2 = num(2);
  a->addItem(n1);
  a->addItem(n0, 0);        // insert in front
  a->addItem(n2, 2);        // position == count appends
  a->addItem(nullptr, -1);  // nil items are allowed
  ASSERT_EQ(a->itemCount(), 4);
  EXPECT_EQ(a->getItems(0), n0);
  EXPECT_EQ(a->getItems(1), n1);
  EXPECT_EQ(a->getItems(2), n2);
  EXPECT_EQ(a->getItems(3), nullptr);
  EXPECT_EQ(a->getItems(4), nullptr);
  EXPECT_EQ(a->getItems(-1), nullptr);

  TPDFNumber* other = num(9);
  EXPECT_FALSE(a->removeItem(other));  // not in the array
  a->setItems(3, other);               // old item (nil) not freed
  a->setItems(10, n0);                 // past the end: nothing
  EXPECT_EQ(a->getItems(3), other);

  EXPECT_TRUE(a->removeItem(n1));      // by identity, freed
  EXPECT_EQ(n1->RefCount, -1);
  EXPECT_EQ(a->itemCount(), 3);
  EXPECT_TRUE(a->removeItem(0, false));  // not freed
  EXPECT_EQ(n0->RefCount, 0);
  EXPECT_FALSE(a->removeItem(5, true));
  EXPECT_EQ(a->getItems(0), n2);
  destroyPDFObject(a);
  destroyPDFObject(n0);
  EXPECT_EQ(other->RefCount, -1);
}

TEST_F(ObjectsTest, DictionaryLookupsAndDuplicates) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  TPDFNumber* first = num(1);
  TPDFNumber* second = num(2);
  d->addNewItem("K", first);
  d->addNewItem("K", second);
  d->addNewItem("Type", name("Page"));
  d->addNewItem("k", TPDFBoolean::createBoolean(false));
  EXPECT_EQ(d->ItemCount(), 4);
  EXPECT_EQ(d->ValueByName("K"), first);  // first position wins
  EXPECT_EQ(d->indexOfKey("k"), 3);       // case-sensitive
  EXPECT_EQ(d->ValueByName("missing"), nullptr);

  EXPECT_EQ(d->PDFNumberByName("K"), first);
  EXPECT_EQ(d->PDFNameByName("K"), nullptr);
  EXPECT_NE(d->PDFBooleanByName("k"), nullptr);
  EXPECT_EQ(getTypeName(d), "Page");
  EXPECT_EQ(getSubtypeName(d), "");
  EXPECT_EQ(getTypeName(nullptr), "");

  d->removeItem("K");  // removes the first
  EXPECT_EQ(first->RefCount, -1);
  EXPECT_EQ(d->ValueByName("K"), second);
  EXPECT_EQ(d->ItemCount(), 3);

  d->addNumberItem("K", 7);  // replaces: old freed, key moves to the end
  EXPECT_EQ(second->RefCount, -1);
  EXPECT_EQ(d->getItems(2).Key, "K");
  EXPECT_EQ(d->PDFNumberByName("K")->Value(), 7);
  EXPECT_EQ(d->getItems(9).Value, nullptr);
  destroyPDFObject(d);
}

// Keys chosen so that several share an index bucket.
static std::string key(int i) { return "Key" + std::to_string(i); }

TEST_F(ObjectsTest, HashIndexFromThe32ndKeyStaysInStep) {
  for (int count : {31, 32, 33, 200, 5000}) {
    SCOPED_TRACE(count);
    TPDFDictionary* d = TPDFDictionary::createDictionary();
    std::vector<TPDFObject*> values;
    for (int i = 0; i < count; ++i) {
      values.push_back(num(i));
      d->addNewItem(key(i), values.back());
    }
    for (int i = 0; i < count; ++i) ASSERT_EQ(d->ValueByName(key(i)), values[i]);
    // Remove from the middle and the front: every other key keeps its value.
    d->removeItem(key(count / 2));
    d->removeItem(key(0));
    for (int i = 1; i < count; ++i) {
      if (i == count / 2) {
        ASSERT_EQ(d->ValueByName(key(i)), nullptr);
        continue;
      }
      ASSERT_EQ(d->ValueByName(key(i)), values[i]) << key(i);
      ASSERT_EQ(d->getItems(d->indexOfKey(key(i))).Key, key(i));
    }
    // Re-adding moves the key to the end.
    d->addItem(key(0), num(-1));
    EXPECT_EQ(d->indexOfKey(key(0)), d->ItemCount() - 1);
    // Keys replaced in place are found under their new key only.
    int pos = d->indexOfKey(key(1));
    TPDFNumber* fresh = num(100);
    d->changeItem(pos, "Renamed", fresh, true);
    EXPECT_EQ(d->ValueByName("Renamed"), fresh);
    EXPECT_EQ(d->ValueByName(key(1)), nullptr);
    TPDFNumber* again = num(101);
    d->setItem(pos, {key(1), again});
    EXPECT_EQ(d->ValueByName(key(1)), again);
    EXPECT_EQ(d->ValueByName("Renamed"), nullptr);
    destroyPDFObject(fresh);
    destroyPDFObject(d);
  }
}

TEST_F(ObjectsTest, IndexSurvivesShrinkingBelow32Keys) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  for (int i = 0; i < 40; ++i) d->addNewItem(key(i), num(i));
  for (int i = 0; i < 35; ++i) d->removeItem(key(i));
  ASSERT_EQ(d->ItemCount(), 5);
  for (int i = 35; i < 40; ++i) EXPECT_EQ(d->PDFNumberByName(key(i))->Value(), i);
  d->addNewItem("K", num(1));
  d->addNewItem("K", num(2));
  EXPECT_EQ(d->PDFNumberByName("K")->Value(), 1);
  destroyPDFObject(d);
}

// Every way a dictionary's keys change, below and above the size that builds
// the index: each lookup must give the first position holding the key, as a
// plain scan of the keys does, and never read an index that is not there.
TEST_F(ObjectsTest, LookupsFollowTheKeysWhateverChangedThem) {
  const auto fill = [](TPDFDictionary* d, int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) d->addNewItem(prefix + (prefix.empty() ? "" : std::to_string(i % 7)), num(i));
  };
  struct Case {
    const char* what;
    std::function<TPDFDictionary*()> build;
  };
  const std::vector<Case> cases = {
      {"empty keys only", [&] {
         auto* d = TPDFDictionary::createDictionary();
         fill(d, 60, "");
         return d;
       }},
      {"duplicates, first ones removed", [&] {
         auto* d = TPDFDictionary::createDictionary();
         fill(d, 50, "K");
         for (int i = 0; i < 7; ++i) d->removeItem("K" + std::to_string(i));
         d->removeItem(0, true);
         return d;
       }},
      {"renamed to an empty key and to a duplicate", [&] {
         auto* d = TPDFDictionary::createDictionary();
         fill(d, 40, "K");
         d->setItem(35, {"", d->FArrayValue[35]});
         d->setItem(2, {"K6", d->FArrayValue[2]});
         d->changeItem(0, "K6", num(-1), true);
         return d;
       }},
      {"replaced by addItem", [&] {
         auto* d = TPDFDictionary::createDictionary();
         fill(d, 45, "K");
         for (int i = 0; i < 7; ++i) d->addItem("K" + std::to_string(i), num(100 + i));
         d->addItem("", num(7));
         return d;
       }},
      {"shrunk below the index size and grown again", [&] {
         auto* d = TPDFDictionary::createDictionary();
         fill(d, 40, "K");
         while (d->ItemCount() > 3) d->removeItem(d->ItemCount() / 2, true);
         fill(d, 40, "");
         fill(d, 20, "L");
         return d;
       }},
      {"deep copy", [&] {
         auto* d = TPDFDictionary::createDictionary();
         fill(d, 40, "K");
         fill(d, 10, "");
         d->removeItem(3, true);
         auto* copy = asDictionary(copyPDFObject(d));
         destroyPDFObject(d);
         return copy;
       }},
      {"released", [&] {
         auto* d = TPDFDictionary::createDictionary();
         fill(d, 40, "K");
         destroyPDFObject(d);  // the shell stays readable, with no keys
         return d;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPDFDictionary* d = c.build();
    ASSERT_NE(d, nullptr);
    std::vector<std::string> asked = d->FArrayKey;
    for (const char* extra : {"", "K0", "K6", "L3", "missing"}) asked.push_back(extra);
    for (const std::string& k : asked) {
      const auto it = std::find(d->FArrayKey.begin(), d->FArrayKey.end(), k);
      const int32_t expected = it == d->FArrayKey.end() ? -1 : static_cast<int32_t>(it - d->FArrayKey.begin());
      ASSERT_EQ(d->indexOfKey(k), expected) << "key \"" << k << "\"";
      ASSERT_EQ(d->ValueByName(k), expected < 0 ? nullptr : d->FArrayValue[size_t(expected)]);
    }
    if (d->isDestroyed()) continue;
    // Changes after the fact keep the lookups in step too.
    d->addItem("", num(1));
    d->removeItem("K6");
    for (const std::string& k : {std::string(), std::string("K6"), std::string("K5")}) {
      const auto it = std::find(d->FArrayKey.begin(), d->FArrayKey.end(), k);
      EXPECT_EQ(d->indexOfKey(k), it == d->FArrayKey.end() ? -1 : it - d->FArrayKey.begin()) << k;
    }
    destroyPDFObject(d);
  }
}

TEST_F(ObjectsTest, StreamNumbersTravelToItsDictionary) {
  TPDFStream* s = TPDFStream::createStream();
  ASSERT_NE(s->Attributes(), nullptr);
  EXPECT_EQ(s->Attributes()->objectNumber(), 0);
  ASSERT_EQ(s->Attributes()->ItemCount(), 1);
  EXPECT_EQ(s->Attributes()->getItems(0).Key, "Length");
  EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(), 0);
  EXPECT_EQ(s->Offset(), -1);
  EXPECT_EQ(s->streamType(), MEMORY_STM);
  EXPECT_TRUE(s->Location().empty());

  s->setObjectNumber(12);
  s->setGenerationNumber(3);
  EXPECT_EQ(s->Attributes()->objectNumber(), 12);
  EXPECT_EQ(s->Attributes()->generationNumber(), 3);
  s->FObjectNumber = 13;  // the base field alone leaves the dictionary
  EXPECT_EQ(s->Attributes()->objectNumber(), 12);
  destroyPDFObject(s);
}
