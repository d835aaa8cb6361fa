// The five object-graph walks over a document served from a table.
#include <algorithm>

#include "stub_document.h"

namespace {

std::vector<int32_t> numbersOf(const TPDFObjectsArray& objs) {
  std::vector<int32_t> v;
  for (TPDFObject* o : objs) v.push_back(o->objectNumber());
  return v;
}

std::vector<int32_t> numbersOf(const TPDFObjectsList& list) {
  std::vector<int32_t> v;
  for (TPDFObject* o : list.FList) v.push_back(o ? o->objectNumber() : -1);
  return v;
}

// A small document: a page with resources, contents, an annotation and a bead
// that point back to it, a second page sharing the resources, and a names
// dictionary that refers back to the catalog.
class Walks : public ObjectTest {
 protected:
  void SetUp() override {
    doc.put(1, dict({{"Type", name("Catalog")}, {"Pages", ref(2)}, {"Names", ref(9)}}));
    doc.put(2, dict({{"Type", name("Pages")}, {"Kids", arr({ref(3), ref(4)})}, {"Count", num(2)}}));
    doc.put(3, dict({{"Type", name("Page")}, {"Parent", ref(2)}, {"Resources", ref(5)}, {"Contents", ref(6)},
                     {"Annots", arr({ref(7)})}, {"B", arr({ref(8)})}}));
    doc.put(4, dict({{"Type", name("Page")}, {"Parent", ref(2)}, {"Resources", ref(5)}}));
    doc.put(5, dict({{"Font", dict({{"F1", ref(10)}})}, {"XObject", dict({{"X1", ref(11)}})}}));
    doc.put(6, stream("BT ET"));
    doc.put(7, dict({{"Type", name("Annot")}, {"P", ref(3)}, {"Parent", ref(3)}}));
    doc.put(8, dict({{"P", ref(3)}}));
    doc.put(9, dict({{"Dests", ref(13)}, {"Back", ref(1)}}));
    doc.put(10, dict({{"Type", name("Font")}, {"FontDescriptor", ref(12)}}));
    // A form whose own resources hold a dangling reference, under the key
    // "Resources" and deeper down.
    doc.put(11, stream("q Q", {{"Type", name("XObject")}, {"Subtype", name("Form")}, {"Resources", ref(97)},
                                {"Extra", dict({{"Font", dict({{"F2", ref(99)}})}})}}));
    doc.put(12, dict({{"Type", name("FontDescriptor")}}));
    doc.put(13, dict({{"Names", arr({TPDFString::createString("a"), ref(3)})}}));
    doc.resetMarks();
  }

  StubDocument doc;
};

TEST_F(Walks, CountingWalkCollectsAPageWithoutItsTreeOrAnnotations) {
  TIntegerArray numbers;
  TEnumModeSet flags = noAnnotations | enumPages;
  flags |= noArticleBeads;
  enumObjects(&doc, doc.at(3), numbers, flags, false, 0);
  EXPECT_EQ(numbers, (TIntegerArray{3, 5, 10, 12, 11, 6}));
  for (int32_t n : {5, 10, 12, 11, 6}) EXPECT_EQ(doc.sharedXref[size_t(n)], 0) << n;
  EXPECT_EQ(doc.sharedOType[5], PDF_DICTIONARY);
  EXPECT_EQ(doc.sharedOType[6], PDF_STREAM);
  EXPECT_EQ(doc.liveTemporaries(), 0u);  // everything resolved for the walk was released

  // Beads followed: the bead's way back to the page yields the page once.
  doc.resetMarks();
  TIntegerArray withBeads;
  enumObjects(&doc, doc.at(3), withBeads, noAnnotations | enumPages, false, 0);
  EXPECT_EQ(std::count(withBeads.begin(), withBeads.end(), 3), 1);
  EXPECT_NE(std::find(withBeads.begin(), withBeads.end(), 8), withBeads.end());
  EXPECT_EQ(doc.liveTemporaries(), 0u);
}

TEST_F(Walks, CountingWalkCountsSharedObjectsAgainOrFromItsCache) {
  const TEnumModeSet flags = noAnnotations | enumPages;
  TIntegerArray first, second;
  enumObjects(&doc, doc.at(3), first, flags | noArticleBeads, true, 0);
  // Marks kept: the shared resources come from the cache without resolving.
  const int before = doc.resolutions;
  enumObjects(&doc, doc.at(4), second, flags, true, 0);
  EXPECT_EQ(doc.resolutions, before);
  EXPECT_EQ(second, (TIntegerArray{4, 5, 10, 12, 11}));
  for (int32_t n : {5, 10, 12, 11}) EXPECT_EQ(doc.sharedXref[size_t(n)], 1) << n;
  EXPECT_EQ(doc.objNumsCache[5], (TIntegerArray{5, 10, 12, 11}));

  // Marks reset: the objects are resolved again and counted a third time.
  doc.resetMarks();
  TIntegerArray third;
  enumObjects(&doc, doc.at(4), third, flags, false, 0);
  EXPECT_EQ(third, second);
  EXPECT_EQ(doc.sharedXref[10], 2);
  EXPECT_EQ(doc.liveTemporaries(), 0u);
}

TEST_F(Walks, NilReferenceMessageUsesTheByteStringForm) {
  doc.dictAt(12)->addItem("FontFile", ref(99));
  TIntegerArray numbers;
  try {
    enumObjects(&doc, doc.at(3), numbers, noAnnotations | enumPages | doExceptions, false, 0);
    ADD_FAILURE() << "no error";
  } catch (const EPDFError& e) {
    EXPECT_STREQ(e.what(), "enumObjects: Nil object reference for object 99");
  }
  EXPECT_EQ(doc.liveTemporaries(), 0u);  // released on the way out

  TPDFObjectsList* list = nullptr;
  try {
    enumObjects(&doc, doc.at(12), list, TEnumModeSet(doExceptions));
    ADD_FAILURE() << "no error";
  } catch (const EPDFError& e) {
    EXPECT_STREQ(e.what(), "EnumObjects: Nil object reference for object 99");
  }
  deleteListOfCached(list);
}

TEST_F(Walks, PageArrayWalkDropsOnlyDanglingEntriesOfThePageItself) {
  doc.dictAt(3)->addItem("Thumb", ref(98));  // dangling, directly in the page
  TPDFObjectsArray objs;
  enumObjects(&doc, doc.at(3), objs, noAnnotations | noArticleBeads | enumPages, "", 3, 0, {});
  EXPECT_EQ(numbersOf(objs), (std::vector<int32_t>{3, 6, 5, 11, 10, 12}));
  TPDFDictionary* page = doc.dictAt(3);
  EXPECT_EQ(page->ValueByName("Thumb"), nullptr);
  // The form's dangling "Resources" must not cost the page its own.
  EXPECT_NE(page->ValueByName("Resources"), nullptr);
  EXPECT_NE(page->ValueByName("Contents"), nullptr);
  for (size_t i = 1; i < objs.size(); ++i) destroyPDFObject(objs[i]);
  EXPECT_EQ(doc.liveTemporaries(), 0u);
}

TEST_F(Walks, PageArrayWalkSkipsSubsetFontsAndOtherPages) {
  // A link to the other page from the resources: with enumPages it is not taken.
  doc.dictAt(5)->addItem("Other", ref(4));
  TPDFObjectsArray objs;
  enumObjects(&doc, doc.at(3), objs,
              noAnnotations | noArticleBeads | enumPages | noSubsetFonts | removetaggedInfo, "", 3, 0,
              TSubsetFontInfoA{{10}});
  EXPECT_EQ(numbersOf(objs), (std::vector<int32_t>{3, 6, 5, 11}));
  for (size_t i = 1; i < objs.size(); ++i) destroyPDFObject(objs[i]);
  EXPECT_EQ(doc.liveTemporaries(), 0u);
}

// Whatever the memory setting, objects the walk loads only to look at (another
// page, the page itself reached again) are released.
TEST_F(Walks, PageArrayWalkReleasesWhatItDoesNotCollectAtAnyMemUsage) {
  doc.dictAt(5)->addItem("Other", ref(4));
  doc.dictAt(5)->addItem("Self", ref(3));
  struct Case {
    TEnumModeSet flags;
    int32_t memUsage;
  } cases[] = {
      {noAnnotations | noArticleBeads | enumPages, 0},
      {noAnnotations | noArticleBeads | enumPages, 1},
      {noAnnotations | noArticleBeads | enumPages, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memUsage);
    doc.resetMarks();
    TPDFObjectsArray objs;
    enumObjects(&doc, doc.at(3), objs, c.flags, "", 3, c.memUsage, {});
    EXPECT_EQ(numbersOf(objs), (std::vector<int32_t>{3, 6, 5, 11, 10, 12}));
    for (size_t i = 1; i < objs.size(); ++i) destroyPDFObject(objs[i]);
    EXPECT_EQ(doc.liveTemporaries(), 0u);
  }
}

TEST_F(Walks, KeyedListWalkKeepsTheCatalogOutWhenAsked) {
  TPDFObjectList* list = nullptr;
  TPDFObject* start = ref(9);
  enumObjects(&doc, start, list, noPages | noAnnotations | noArticleBeads | noCatalog);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getAllKeys(false), (TAnsiStringArray{"9", "13"}));
  deleteListOfCached(list);

  list = nullptr;
  enumObjects(&doc, start, list, noPages | noAnnotations | noArticleBeads);
  EXPECT_EQ(list->getAllKeys(false), (TAnsiStringArray{"9", "13", "1", "2"}));
  deleteListOfCached(list);
  destroyPDFObject(start);
  EXPECT_EQ(doc.liveTemporaries(), 0u);
}

TEST_F(Walks, ListWalkForAnnotationsStopsAtThePage) {
  TPDFObjectsList* list = nullptr;
  enumObjects(&doc, doc.at(7), list, addRootObject | noPages | TEnumModeSet(enumAnnotations));
  EXPECT_EQ(numbersOf(*list), (std::vector<int32_t>{7}));
  deleteListOfCached(list);
  // Without enumAnnotations the annotation's "P" leads to the page, which
  // noPages refuses; the page's tree is never reached either way.
  list = nullptr;
  enumObjects(&doc, doc.at(7), list, addRootObject | TEnumModeSet(enumPageObjectsOnly));
  EXPECT_EQ(numbersOf(*list), (std::vector<int32_t>{7}));
  deleteListOfCached(list);
}

TEST_F(Walks, CyclesAndReferenceLoopsEnd) {
  doc.put(30, dict({{"Next", ref(31)}}));
  doc.put(31, dict({{"Next", ref(30)}, {"Loop", ref(40)}}));
  doc.put(40, ref(41));  // a chain the document gives up on
  doc.put(41, ref(40));
  doc.resetMarks();
  TPDFObjectsList* list = nullptr;
  TPDFObject* start = ref(30);
  enumObjects(&doc, start, list, TEnumModeSet());
  EXPECT_EQ(numbersOf(*list), (std::vector<int32_t>{30, 31}));
  deleteListOfCached(list);

  TIntegerArray numbers;
  enumObjects(&doc, start, numbers, TEnumModeSet(), false, 0);
  EXPECT_EQ(numbers, (TIntegerArray{30, 31}));
  doc.resetMarks();
  EXPECT_THROW(enumObjects(&doc, start, numbers, TEnumModeSet(doExceptions), false, 0), EPDFError);
  destroyPDFObject(start);
  EXPECT_EQ(doc.liveTemporaries(), 0u);
}

TEST_F(Walks, AbortStopsEveryWalk) {
  doc.Abort();
  TIntegerArray numbers;
  enumObjects(&doc, doc.at(3), numbers, noAnnotations | enumPages, false, 0);
  TPDFObjectsArray objs;
  enumObjects(&doc, doc.at(3), objs, TEnumModeSet(enumPages), "", 3, 0, {});
  TPDFObjectsList* list = nullptr;
  enumObjects(&doc, doc.at(3), list, TEnumModeSet(addRootObject));
  EXPECT_TRUE(numbers.empty());
  EXPECT_TRUE(objs.empty());
  EXPECT_EQ(list->ItemCount(), 0);
  deleteListOfCached(list);
}

// A long chain of objects must not nest one call per link.
TEST_F(Walks, LongChainsDoNotExhaustTheStack) {
  const int32_t n = 200000;
  for (int32_t i = 100; i < 100 + n; ++i) doc.put(i, dict({{"Next", ref(i + 1)}}));
  doc.resetMarks();
  TPDFObject* start = ref(100);
  TIntegerArray numbers;
  enumObjects(&doc, start, numbers, TEnumModeSet(), false, 0);
  EXPECT_EQ(numbers.size(), size_t(n));
  EXPECT_EQ(doc.liveTemporaries(), 0u);
  // With the per-object cache a chain stores the square of its length: the
  // walk fails clearly instead of exhausting memory.
  doc.resetMarks();
  TIntegerArray cachedNumbers;
  setObjNumsCacheLimit(1 << 20);
  EXPECT_THROW(enumObjects(&doc, start, cachedNumbers, TEnumModeSet(), true, 0), EPDFError);
  setObjNumsCacheLimit(0);
  EXPECT_EQ(getObjNumsCacheLimit(), kDefaultObjNumsCacheLimit);
  EXPECT_EQ(doc.liveTemporaries(), 0u);
  TPDFObjectsList* list = nullptr;
  enumObjects(&doc, start, list, TEnumModeSet());
  EXPECT_EQ(list->ItemCount(), n);
  deleteListOfCached(list);
  destroyPDFObject(start);
}

class OutlineWalk : public Walks {
 protected:
  // Root 1000 with `items` children in a First/Next chain.
  void buildOutline(int32_t items, int64_t count) {
    doc.put(1000, dict({{"Type", name("Outlines")}, {"First", ref(1001)}, {"Last", ref(1000 + items)},
                        {"Count", num(count)}}));
    for (int32_t i = 1; i <= items; ++i) {
      TPDFDictionary* item = dict({{"Title", TPDFString::createString("t")}, {"Parent", ref(1000)},
                                   {"Dest", arr({ref(3), name("Fit")})}, {"A", dict({{"S", name("URI")}})}});
      if (i > 1) item->addItem("Prev", ref(1000 + i - 1));
      if (i < items) item->addItem("Next", ref(1000 + i + 1));
      doc.put(1000 + i, item);
    }
    doc.resetMarks();
  }
  std::vector<int32_t> walk(TEnumModeSet flags) {
    TPDFObjectsList* list = nullptr;
    TPDFObject* start = ref(1000);
    enumObjects(&doc, start, list, flags, outlineWalk);
    destroyPDFObject(start);
    std::vector<int32_t> v = numbersOf(*list);
    freeObjectList(list, nullptr);  // temporaries: the list owns them
    return v;
  }
};

TEST_F(OutlineWalk, SmallAndLargeNodesCollectEveryItemOnce) {
  for (int64_t count : {6999, 8000}) {
    SCOPED_TRACE(count);
    const int32_t items = int32_t(count);
    buildOutline(items, count);
    std::vector<int32_t> got = walk(noPages | TEnumModeSet(enumOutlines));
    ASSERT_EQ(got.size(), size_t(items) + 1);
    std::sort(got.begin(), got.end());
    for (int32_t i = 0; i <= items; ++i) ASSERT_EQ(got[size_t(i)], 1000 + i);
    EXPECT_EQ(doc.liveTemporaries(), 0u);
  }
}

TEST_F(OutlineWalk, LargeNodeSiblingCycleEnds) {
  buildOutline(7100, -7100);
  doc.dictAt(1000 + 7100)->addItem("Next", ref(1001));  // the last item leads back to the first
  std::vector<int32_t> got = walk(noPages | TEnumModeSet(enumOutlines));
  EXPECT_EQ(got.size(), 7101u);
  EXPECT_EQ(doc.liveTemporaries(), 0u);
}

}  // namespace
