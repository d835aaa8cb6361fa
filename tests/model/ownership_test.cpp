// Who frees what: the ownership table of containers, lists and free
// routines, shells of destroyed objects, cycles and double frees.
#include "custom_object_list.h"
#include "model_fixture.h"

#include <string>
#include <thread>
#include <vector>

using OwnershipTest = ModelTest;

namespace {
// Builds a number through num() and then sets its object number, generation and reference count,
// because the ownership rules tested below differ on exactly these three fields; the defaults give
// generation 0 and count 0.
TPDFNumber* numbered(int32_t number, int32_t gen = 0, int32_t refCount = 0) {
  TPDFNumber* n = num(number);
  n->FObjectNumber = number;
  n->FGenerationNumber = gen;
  n->RefCount = refCount;
  return n;
}
}  // namespace

// Expects an array to free plain items and items with a positive count (the count 2 is not
// decremented), but to leave generation 1000 and a count of -1 alive.
TEST_F(OwnershipTest, ArrayFreesSharedItemsButNotHighGenerationsOrDestroyed) {
  TPDFArray* a = TPDFArray::createArray();
  TPDFNumber* plain = num(1);
  TPDFNumber* shared = numbered(2, 0, 2);
  TPDFNumber* gen1000 = numbered(3, 1000);
  TPDFNumber* negative = numbered(4, 0, -1);
  for (TPDFObject* o : {static_cast<TPDFObject*>(plain), static_cast<TPDFObject*>(shared),
                        static_cast<TPDFObject*>(gen1000), static_cast<TPDFObject*>(negative)})
    a->addItem(o);
  // A null item must not stop the array's teardown.
  a->addItem(nullptr);
  destroyPDFObject(a);
  EXPECT_TRUE(plain->isDestroyed());
  EXPECT_TRUE(shared->isDestroyed());  // arrays never decrement
  EXPECT_FALSE(gen1000->isDestroyed());
  EXPECT_FALSE(negative->isDestroyed());
  // The survivors are destroyed here so that every object built by the test ends up destroyed.
  destroyPDFObject(gen1000);
  destroyPDFObject(negative);
}

// Unlike an array, a dictionary frees values of any generation and ignores a positive count; only
// a negative count keeps a value alive.
TEST_F(OwnershipTest, DictionaryFreesAnyGenerationButNotNegativeCounts) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  TPDFNumber* gen1000 = numbered(3, 1000);
  TPDFNumber* shared = numbered(2, 0, 5);
  TPDFNumber* negative = numbered(4, 0, -1);
  d->addNewItem("a", gen1000);
  d->addNewItem("b", shared);
  d->addNewItem("c", negative);
  d->addNewItem("d", nullptr);
  destroyPDFObject(d);
  EXPECT_TRUE(gen1000->isDestroyed());
  EXPECT_TRUE(shared->isDestroyed());
  EXPECT_FALSE(negative->isDestroyed());
  destroyPDFObject(negative);
}

TEST_F(OwnershipTest, DictionaryRemovalRespectsNegativeCountsButChangeItemDoesNot) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  TPDFNumber* negative = numbered(4, 0, -1);
  d->addNewItem("n", negative);
  d->removeItem("n");
  EXPECT_FALSE(negative->isDestroyed());

  TPDFNumber* shared = numbered(5, 0, 3);
  d->addNewItem("s", shared);
  d->addItem("s", num(1));  // replacing frees a non-negative count
  EXPECT_TRUE(shared->isDestroyed());

  d->addNewItem("c", negative);
  d->changeItem(d->indexOfKey("c"), "c", num(2), true);  // whatever its count
  EXPECT_TRUE(negative->isDestroyed());

  // Putting back the value a key already holds keeps it alive.
  TPDFNumber* same = num(3);
  d->addItem("x", same);
  d->addItem("x", same);
  d->changeItem(d->indexOfKey("x"), "x", same, true);
  EXPECT_FALSE(same->isDestroyed());
  EXPECT_EQ(d->ValueByName("x"), same);
  destroyPDFObject(d);
}

TEST_F(OwnershipTest, SecondFreeOfADestroyedObjectDoesNothing) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  d->addNewItem("a", num(1));
  // The count is taken before the destroy so that only the shells made by this test are measured.
  size_t before = heap.shellCount();
  destroyPDFObject(d);
  // Two shells are made: one for the dictionary and one for the number it held.
  EXPECT_EQ(heap.shellCount(), before + 2);
  EXPECT_EQ(d->RefCount, -1);  // the shell stays readable
  destroyPDFObject(d);
  TPDFObject* var = d;
  freeAndNilSafe(var);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(heap.shellCount(), before + 2);

  // The same object held twice by one array is freed once.
  TPDFArray* a = TPDFArray::createArray();
  TPDFNumber* twice = num(1);
  a->addItem(twice);
  a->addItem(twice);
  // The array lists the number twice, but only one free happens.
  destroyPDFObject(a);
  EXPECT_TRUE(twice->isDestroyed());
}

// A discarded copy leaves no shell behind in the heap, and the original it
// was copied from is untouched.
TEST_F(OwnershipTest, DiscardedCopyIsDeletedAtOnce) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  TPDFArray* kids = TPDFArray::createArray();
  kids->addItem(num(1));
  kids->addItem(TPDFString::createString("x"));
  d->addNewItem("Kids", kids);
  TPDFObject* copy = copyPDFObject(d);
  ASSERT_NE(copy, nullptr);
  const size_t before = heap.shellCount();
  discardPDFObject(copy);
  // A null argument is accepted.
  discardPDFObject(nullptr);
  EXPECT_EQ(heap.shellCount(), before);
  EXPECT_FALSE(kids->isDestroyed());
  EXPECT_EQ(kids->itemCount(), 2);
  destroyPDFObject(d);
  // Destroying the original adds four shells: the dictionary, the "Kids" array, its number and its
  // string.
  EXPECT_EQ(heap.shellCount(), before + 4);
}

TEST_F(OwnershipTest, CyclesOfDirectPointersAreTornDownOnce) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  TPDFArray* a = TPDFArray::createArray();
  d->addNewItem("Kids", a);
  a->addItem(d);  // the dictionary holds itself through the array
  a->addItem(num(1));
  // The dictionary reaches itself through its own array, so the teardown must not visit it twice.
  destroyPDFObject(d);
  EXPECT_TRUE(d->isDestroyed());
  EXPECT_TRUE(a->isDestroyed());
  // Three shells (dictionary, array, number) means each was freed once; this expects the fixture's
  // heap to start with no shells.
  EXPECT_EQ(heap.shellCount(), 3u);
}

TEST_F(OwnershipTest, DeepNestingIsDestroyedWithoutRecursion) {
  TPDFArray* root = TPDFArray::createArray();
  TPDFArray* cur = root;
  // With 200000 levels of nesting, the teardown must not recurse once per level.
  for (int i = 0; i < 200000; ++i) {
    TPDFArray* next = TPDFArray::createArray();
    cur->addItem(next);
    cur = next;
  }
  destroyPDFObject(root);
  EXPECT_TRUE(cur->isDestroyed());
}

TEST_F(OwnershipTest, StreamReleasesItsDictionaryUnlessAlreadyMarked) {
  TPDFStream* s = TPDFStream::createStream();
  TPDFDictionary* attrs = s->Attributes();
  // Destroying a stream also frees its attribute dictionary and leaves the stream's shell with a
  // null Attributes().
  destroyPDFObject(s);
  EXPECT_TRUE(attrs->isDestroyed());
  EXPECT_EQ(s->Attributes(), nullptr);
}

TEST_F(OwnershipTest, FreeRoutines) {
  TPDFObject* negative = numbered(1, 0, -1);
  TPDFObject* var = negative;
  // freePDFObject sets the variable to null even when a count of -1 keeps the object alive.
  freePDFObject(var);
  EXPECT_EQ(var, nullptr);
  EXPECT_FALSE(negative->isDestroyed());
  destroyPDFObject(negative);

  TPDFDictionary* dict = TPDFDictionary::createDictionary();
  // The overload for a typed variable also sets it to null.
  freePDFObject(dict);  // typed variable
  EXPECT_EQ(dict, nullptr);
  TPDFObject* nil = nullptr;
  // Both free routines accept a null variable.
  freeAndNilSafe(nil);
  freePDFObject(nil);

  TPDFDocument doc;
  // Eight cross-reference slots, so slots 5 and 6 are valid.
  doc.xrefObj.assign(8, nullptr);
  TPDFDictionary* cached = TPDFDictionary::createDictionary();
  cached->FObjectNumber = 5;
  TPDFNumber* other = numbered(6);
  doc.xrefObj[5] = cached;
  doc.xrefObj[6] = other;
  // Uses the object number 5 to find the slot to clear; slot 6 keeps its object.
  freeCachedObject(cached, &doc);
  EXPECT_TRUE(cached->isDestroyed());
  EXPECT_EQ(doc.xrefObj[5], nullptr);
  EXPECT_EQ(doc.xrefObj[6], other);
  freeCachedObject(cached, &doc);  // already destroyed: nothing
  destroyPDFObject(other);
}

TEST_F(OwnershipTest, ObjectsListDestructionTable) {
  TPDFDocument doc;
  doc.xrefObj.assign(10, nullptr);
  auto* list = new TPDFObjectsList();
  // Number 5 with count 0, listed in the cross-reference table: the only entry the list frees, and
  // its slot is cleared too.
  TPDFNumber* freed = numbered(5);
  TPDFNumber* shared = numbered(6, 0, 2);
  TPDFNumber* gen1000 = numbered(7, 1000);
  TPDFNumber* zero = numbered(0);
  TPDFNumber* negative = numbered(8, 0, -1);
  TPDFNumber* direct = num(1);  // number -1
  doc.xrefObj[5] = freed;
  doc.xrefObj[6] = shared;
  for (TPDFObject* o : std::initializer_list<TPDFObject*>{freed, shared, gen1000, zero, negative})
    list->addNewObject(o);
  // The direct object is added through FList, not through addNewObject.
  list->FList.push_back(direct);
  freeObjectList(list, &doc);
  EXPECT_TRUE(freed->isDestroyed());
  EXPECT_EQ(doc.xrefObj[5], nullptr);
  EXPECT_FALSE(shared->isDestroyed());
  EXPECT_EQ(shared->RefCount, 1);
  EXPECT_EQ(doc.xrefObj[6], shared);
  EXPECT_FALSE(gen1000->isDestroyed());
  EXPECT_FALSE(zero->isDestroyed());
  EXPECT_FALSE(negative->isDestroyed());
  EXPECT_FALSE(direct->isDestroyed());
  for (TPDFObject* o : std::initializer_list<TPDFObject*>{shared, gen1000, zero, negative, direct})
    destroyPDFObject(o);
}

// A short list of high-numbered objects keeps a small index, and lookups
// stay right as the dense part grows over numbers first placed apart.
TEST_F(OwnershipTest, ObjectsListIndexOfHighNumbers) {
  TPDFObjectsList list;
  std::vector<TPDFNumber*> objs;
  for (int32_t n : {8000000, 7000, 7999999, 2, 6500}) {
    objs.push_back(numbered(n));
    list.addNewObject(objs.back());
  }
  EXPECT_LT(list.FArray_len(), 6500);
  for (TPDFNumber* o : objs) EXPECT_EQ(list.objByNum(o->objectNumber()), o);
  // The dense part grows over 6500 and 7000.
  for (int32_t n = 100; n < 8000; ++n)
    if (n != 6500 && n != 7000) list.addNewObject(numbered(n));
  // Filling 100 to 7999 but for 6500 and 7000 moves the dense index past 7000, and the numbers
  // added first must still resolve.
  EXPECT_GT(list.FArray_len(), 7000);
  for (TPDFNumber* o : objs) EXPECT_EQ(list.objByNum(o->objectNumber()), o);
  list.removeObject(8000000);
  list.removeObject(7000);
  destroyPDFObject(objs[0]);
  destroyPDFObject(objs[1]);
  EXPECT_EQ(list.objByNum(8000000), nullptr);
  EXPECT_EQ(list.objByNum(7000), nullptr);
  EXPECT_EQ(list.objByNum(7999999), objs[2]);
  // 7999998 was never added, though its neighbour 7999999 was.
  EXPECT_EQ(list.objByNum(7999998), nullptr);
}

TEST_F(OwnershipTest, ObjectsListOrderAndIndex) {
  TPDFObjectsList list;
  TPDFNumber* a = numbered(7);
  // Two objects share number 7. Both stay in the list (count 2), the index holds the later one,
  // its length is 7 + 1 = 8, and indexOf gives 0, the position of the earlier one.
  TPDFNumber* b = numbered(7);
  list.addNewObject(a);
  list.addNewObject(b);
  EXPECT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(list.objByNum(7), b);
  EXPECT_EQ(list.FArray_len(), 8);
  EXPECT_EQ(list.indexOf(7), 0);
  list.removeObject(7);  // clears the slot, removes the last entry
  EXPECT_EQ(list.objByNum(7), nullptr);
  ASSERT_EQ(list.ItemCount(), 1);
  EXPECT_EQ(list.getObject(0), a);
  list.removeObject(7);  // slot empty: nothing
  EXPECT_EQ(list.ItemCount(), 1);
  // a still carries number 7, but with the slot cleared indexOf gives -1.
  EXPECT_EQ(list.indexOf(7), -1);

  TPDFNumber* c = numbered(3);
  TPDFNumber* d = numbered(1);
  list.insertObject(c, 0);
  // Inserting at position ItemCount() appends.
  list.insertObject(d, list.ItemCount());
  EXPECT_EQ(list.getObject(0), c);
  EXPECT_EQ(list.getObject(1), a);
  EXPECT_EQ(list.getObject(2), d);
  // Position 3 is past the end and gives null, as do the numbers -1 and 100, which lie outside the
  // index.
  EXPECT_EQ(list.getObject(3), nullptr);
  EXPECT_EQ(list.objByNum(-1), nullptr);
  EXPECT_EQ(list.objByNum(100), nullptr);

  // Sorting by object number gives d(1), c(3), a(7).
  list.sortObjects();
  EXPECT_EQ(list.getObject(0), d);
  EXPECT_EQ(list.getObject(2), a);

  TPDFNumber* c2 = numbered(3);
  // c2 takes the position and index slot of c, which had the same number 3, and c is destroyed.
  list.replaceObject(c2, true);
  EXPECT_TRUE(c->isDestroyed());
  EXPECT_EQ(list.getObject(1), c2);
  EXPECT_EQ(list.objByNum(3), c2);
  TPDFNumber* stray = numbered(42);
  list.replaceObject(stray, false);  // no entry with that number: freed
  EXPECT_TRUE(stray->isDestroyed());

  // Entries destroyed elsewhere are dropped; shared counts reset.
  b->RefCount = 0;
  destroyPDFObject(b);
  a->RefCount = 4;
  // d sat at position 0 after sorting, so after clearObjRefs that position reads null, its number
  // 1 no longer resolves, and the count 4 of the live entry a is reset to 0.
  destroyPDFObject(d);
  list.clearObjRefs();
  EXPECT_EQ(a->RefCount, 0);
  EXPECT_EQ(list.getObject(0), nullptr);
  EXPECT_EQ(list.objByNum(1), nullptr);

  list.removeAllObjs();
  EXPECT_EQ(list.ItemCount(), 0);
  destroyPDFObject(a);
  destroyPDFObject(c2);
}

// The sort must be stable: three and threeB share number 3 and keep their input order.
TEST_F(OwnershipTest, SortObjectsArrayIsStable) {
  TPDFNumber* three = numbered(3);
  TPDFNumber* one = numbered(1);
  TPDFNumber* threeB = numbered(3);
  TPDFNumber* two = numbered(2);
  TPDFObjectsArray arr{three, one, threeB, two};
  sortObjectsArray(arr);
  EXPECT_EQ(arr, (TPDFObjectsArray{one, two, three, threeB}));
  TPDFNumber* zero = numbered(0);
  // prependObject puts the object at the front and grows the array from 4 to 5.
  prependObject(zero, arr);
  EXPECT_EQ(arr.front(), zero);
  EXPECT_EQ(arr.size(), 5u);
  for (TPDFObject* o : arr) destroyPDFObject(o);
}

TEST_F(OwnershipTest, KeyedListOwnership) {
  TPDFDocument doc;
  doc.xrefObj.assign(10, nullptr);
  auto* list = new TPDFObjectList();
  TPDFNumber* fresh = numbered(5);
  TPDFNumber* shared = numbered(6, 0, 1);
  TPDFNumber* zeroNumber = numbered(0);
  TPDFNumber* negative = numbered(7, 0, -1);
  doc.xrefObj[5] = fresh;
  list->addNewItem("b", fresh);
  list->addNewItem("a", shared);
  list->addNewItem("B", zeroNumber);
  list->addNewItem("n", negative);
  list->addNewItem("nil", nullptr);
  // A duplicate key is rejected even with a null value.
  EXPECT_THROW(list->addNewItem("a", nullptr), EPDFError);
  EXPECT_EQ(list->getAllKeys(false), (TAnsiStringArray{"b", "a", "B", "n", "nil"}));
  // Sorted keys follow byte order, so "B" (0x42) comes before "a" (0x61), and "n" comes before
  // "nil" because it is a prefix of it.
  EXPECT_EQ(list->getAllKeys(true), (TAnsiStringArray{"B", "a", "b", "n", "nil"}));
  // A key that holds null still counts as present.
  EXPECT_TRUE(list->containsKey("nil"));
  EXPECT_EQ(list->ValueByName("a"), shared);

  TPDFNumber* replaced = numbered(8, 0, 3);
  list->addItem("r", replaced);
  list->addItem("r", num(1));  // frees the old value whatever its count
  EXPECT_TRUE(replaced->isDestroyed());
  TPDFObject* kept = list->ValueByName("r");
  // deleteKey detaches the value without freeing it, so the test frees it itself.
  list->deleteKey("r");
  EXPECT_FALSE(kept->isDestroyed());
  destroyPDFObject(kept);

  // Only fresh (number 5, count 0) is freed, and its slot is cleared. The count of shared drops
  // from 1 to 0 but shared is kept, and number 0 and the count of -1 are skipped.
  freeObjectList(list, &doc);
  EXPECT_TRUE(fresh->isDestroyed());
  EXPECT_EQ(doc.xrefObj[5], nullptr);
  EXPECT_EQ(shared->RefCount, 0);
  EXPECT_FALSE(zeroNumber->isDestroyed());  // number 0: left alone
  EXPECT_FALSE(negative->isDestroyed());
  for (TPDFObject* o : std::initializer_list<TPDFObject*>{shared, zeroNumber, negative})
    destroyPDFObject(o);
}

TEST_F(OwnershipTest, CustomObjectListOwnsItsValues) {
  // Built with true. The list frees a replaced value and frees what it still holds when deleted.
  auto* list = new TCustomObjectList(true);
  TPDFNumber* a = num(1);
  TPDFNumber* b = num(2);
  list->addItem("b", a);
  list->addItem("b", b);  // frees the replaced value
  EXPECT_TRUE(a->isDestroyed());
  // Duplicate keys throw here as well.
  EXPECT_THROW(list->addNewItem("b", nullptr), EPDFError);
  TPDFNumber* c = num(3);
  list->addNewItem("B", c);
  list->addNewItem("a", num(4));
  EXPECT_EQ(list->getAllKeys(true), (TAnsiStringArray{"B", "a", "b"}));
  // Deleting a key keeps its value alive; the test frees c itself.
  list->deleteKey("B");
  EXPECT_FALSE(c->isDestroyed());
  EXPECT_EQ(list->ItemCount(), 2);
  list->removeItem("a");
  EXPECT_EQ(list->ItemCount(), 1);
  delete list;  // frees what it still holds
  EXPECT_TRUE(b->isDestroyed());
  destroyPDFObject(c);

  TImagesCollection images;  // same as a fonts collection: an empty list
  ASSERT_NE(images.List, nullptr);
  EXPECT_EQ(images.List->ItemCount(), 0);
}

TEST_F(OwnershipTest, ScopesNestAndOnlyTheHeapDeletesShells) {
  TObjectHeap inner;
  TPDFNumber* n = num(1);
  {
    // While the scope lives, inner is the current heap and receives the shell; the fixture's heap
    // is current again after it ends.
    TObjectScope s(inner);
    destroyPDFObject(n);
    EXPECT_EQ(&TObjectHeap::current(), &inner);
  }
  EXPECT_EQ(&TObjectHeap::current(), &heap);
  EXPECT_EQ(inner.shellCount(), 1u);
  // The scope's end deletes no shell: inner still holds one, and n stays readable with its count
  // of -1.
  EXPECT_EQ(n->RefCount, -1);
}

TEST_F(OwnershipTest, ReleasedHeapDeletesItsShellsAndTakesNewOnes) {
  TObjectHeap input;
  {
    TObjectScope s(input);
    TPDFArray* a = TPDFArray::createArray();
    a->addItem(num(1));
    a->addItem(TPDFName::createName("N"));
    destroyPDFObject(a);
  }
  // Three shells: the array, the number and the name.
  EXPECT_EQ(input.shellCount(), 3u);
  // release deletes the shells but keeps the heap usable, so a later scope can put a new shell
  // into it.
  input.release();
  EXPECT_EQ(input.shellCount(), 0u);
  {
    TObjectScope s(input);
    destroyPDFObject(num(2));
  }
  EXPECT_EQ(input.shellCount(), 1u);
  input.release();
  input.release();  // nothing left: the second release deletes nothing twice
  EXPECT_EQ(input.shellCount(), 0u);
}

// Shell memory is recycled between threads and between objects of different
// kinds: objects made on a thread that has ended, and objects made from the
// memory of deleted shells, must keep their own values.
TEST_F(OwnershipTest, ShellsOfEveryKindSurviveRecyclingAcrossThreads) {
  constexpr int kCount = 20000;  // several blocks of shell memory
  // Builds one of five kinds by i % 5, each holding a value derived from i; holds checks that
  // value for the same i.
  auto make = [](int i) -> TPDFObject* {
    switch (i % 5) {
      case 0: return TPDFNumber::createNumber(int64_t{i});
      case 1: return TPDFName::createName("N" + std::to_string(i));
      case 2: {
        TPDFArray* a = TPDFArray::createArray();
        a->addItem(TPDFNumber::createNumber(int64_t{i}));
        return a;
      }
      case 3: {
        TPDFDictionary* d = TPDFDictionary::createDictionary();
        d->addNumberItem("K", i);
        return d;
      }
      default: return TPDFString::createString(std::string(40, 'a') + std::to_string(i));
    }
  };
  auto holds = [](TPDFObject* o, int i) {
    switch (i % 5) {
      case 0: return asNumber(o) && asNumber(o)->Value() == i;
      case 1: return asName(o) && asName(o)->Value() == "N" + std::to_string(i);
      case 2: return asArray(o) && asNumber(asArray(o)->getItems(0))->Value() == i;
      case 3: return asDictionary(o) && asDictionary(o)->PDFNumberByName("K")->Value() == i;
      default: return asString(o) && asString(o)->Value() == std::string(40, 'a') + std::to_string(i);
    }
  };

  std::vector<TPDFObject*> fromThread;
  std::thread([&] {
    // A heap of its own on the worker thread. The first loop's shells are dropped when the thread
    // ends, while the second loop's objects outlive it.
    TObjectHeap own;
    TObjectScope s(own);
    // Made and deleted here: their memory is free when the thread ends.
    for (int i = 0; i < kCount; ++i) destroyPDFObject(make(i));
    for (int i = 0; i < kCount; ++i) fromThread.push_back(make(i));
  }).join();

  std::vector<TPDFObject*> recycled;
  {
    // A scratch heap takes the shells of the even objects and deletes them when it goes out of
    // scope.
    TObjectHeap scratch;
    TObjectScope s(scratch);
    for (int i = 0; i < kCount; i += 2) destroyPDFObject(fromThread[static_cast<size_t>(i)]);
  }  // the even objects' shells are deleted here; their memory is reused below
  // Values from kCount upward differ from every earlier value, so stale data left in reused memory
  // would make holds fail.
  for (int i = 0; i < kCount; ++i) recycled.push_back(make(kCount + i));
  // The odd objects made on the ended thread must be untouched by the recycling.
  for (int i = 1; i < kCount; i += 2) EXPECT_TRUE(holds(fromThread[static_cast<size_t>(i)], i)) << i;
  for (int i = 0; i < kCount; ++i) EXPECT_TRUE(holds(recycled[static_cast<size_t>(i)], kCount + i)) << i;
  for (int i = 1; i < kCount; i += 2) destroyPDFObject(fromThread[static_cast<size_t>(i)]);
  for (TPDFObject* o : recycled) destroyPDFObject(o);
}
