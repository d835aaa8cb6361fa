// Deep copies: same text, independent of the source, cycles cut.
#include <unistd.h>

#include "model_fixture.h"

using CopyTest = ModelTest;

namespace {
// Builds one of each value kind the copy must handle: nonzero object and generation numbers, a
// reference count of 3, a number past 32 bits, a real, the key Dup twice, and an array holding a
// hex string, a nil slot, a reference to object 33, a boolean, a null and a literal. The caller
// owns the result and destroys it.
TPDFDictionary* sampleTree() {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  d->FObjectNumber = 9;
  d->FGenerationNumber = 2;
  d->RefCount = 3;
  d->addNewItem("Type", name("Font"));
  d->addNewItem("Big", num(5000000000LL));
  d->addNewItem("Real", TPDFNumber::createRealNumber(0.25));
  d->addNewItem("Dup", num(1));
  d->addNewItem("Dup", num(2));
  TPDFArray* a = TPDFArray::createArray();
  a->addItem(TPDFString::createString("hex", true));
  a->addItem(nullptr);
  a->addItem(TPDFIndirectObject::createIndirect(33));
  a->addItem(TPDFBoolean::createBoolean(true));
  a->addItem(TPDFNull::createNull());
  a->addItem(TPDFLiteral::createString("lit"));
  d->addNewItem("Arr", a);
  return d;
}
}  // namespace

TEST_F(CopyTest, CopyHasTheSameTextAndIsIndependent) {
  TPDFDictionary* src = sampleTree();
  TPDFObject* copy = copyPDFObject(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->objectNumber(), 9);
  EXPECT_EQ(copy->generationNumber(), 2);
  // The copy keeps the object and generation numbers but starts with no references of its own,
  // even though the source had 3.
  EXPECT_EQ(copy->RefCount, 0);
  EXPECT_EQ(pdfObjectToString(copy, false), pdfObjectToString(src, false));

  auto* c = static_cast<TPDFDictionary*>(copy);
  EXPECT_EQ(c->ItemCount(), src->ItemCount());  // duplicates copied as duplicates
  EXPECT_EQ(c->PDFNumberByName("Big")->Value(), 5000000000LL);  // 64-bit kept
  TPDFNumber* real = c->PDFNumberByName("Real");
  EXPECT_TRUE(real->isRealNumber());
  // A real made from a double reports integer value 0, and the copy keeps that instead of
  // truncating 0.25.
  EXPECT_EQ(real->Value(), 0);
  EXPECT_DOUBLE_EQ(real->RealValue(), 0.25);
  // The nil slot is copied as nil rather than dropped, so the reference still sits at index 2 and
  // keeps its number 33.
  EXPECT_EQ(c->PDFArrayByName("Arr")->getItems(1), nullptr);
  EXPECT_EQ(c->PDFArrayByName("Arr")->getItems(2)->objectNumber(), 33);

  // Changing or destroying one side leaves the other intact.
  c->PDFArrayByName("Arr")->addItem(num(7));
  // Replacing Type in the copy must leave the source's name Font in place.
  c->addNumberItem("Type", 1);
  // The source array still has its 6 items after the copy's array gained a seventh.
  EXPECT_EQ(src->PDFArrayByName("Arr")->itemCount(), 6);
  EXPECT_EQ(getTypeName(src), "Font");
  std::string before = pdfObjectToString(src, true);
  // Destroying the copy first and printing the source again shows the two share no children.
  destroyPDFObject(copy);
  EXPECT_EQ(pdfObjectToString(src, true), before);
  destroyPDFObject(src);
  EXPECT_EQ(copyPDFObject(nullptr), nullptr);
}

TEST_F(CopyTest, UnknownCodesBecomeBareObjects) {
  TPDFLiteral* kw = TPDFLiteral::createString(200, "endobj");
  kw->FObjectNumber = 4;
  TPDFObject* c = copyPDFObject(kw);
  // Code 200 is no known object type, so the copy falls back to a bare object that still carries
  // object number 4.
  EXPECT_EQ(c->getType(), PDF_BARE);
  EXPECT_EQ(c->objectNumber(), 4);
  destroyPDFObject(c);
  destroyPDFObject(kw);
}

TEST_F(CopyTest, LargeDictionaryCopyHasAWorkingIndex) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  // 40 keys is more than the 32 from which a dictionary builds a hash index, so every lookup below
  // goes through the copy's own index.
  for (int i = 0; i < 40; ++i) d->addNewItem("K" + std::to_string(i), num(i));
  auto* c = static_cast<TPDFDictionary*>(copyPDFObject(d));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(c->PDFNumberByName("K" + std::to_string(i))->Value(), i);
  destroyPDFObject(c);
  destroyPDFObject(d);
}

TEST_F(CopyTest, StreamCopyKeepsKeyOrderAndOwnsItsBytes) {
  TPDFStream* s = TPDFStream::createStream();
  // A new stream starts with Length first; moving it after Filter checks that the copy keeps the
  // source's key order.
  s->Attributes()->removeItem("Length");
  s->Attributes()->addNewItem("Filter", name("FlateDecode"));
  s->Attributes()->addNewItem("Length", num(3));
  s->FStream = "xyz";
  s->setObjectNumber(8);
  auto* c = static_cast<TPDFStream*>(copyPDFObject(s));
  EXPECT_EQ(c->objectNumber(), 8);
  // The stream's own number reaches the copy, but the copy's dictionary keeps 0.
  EXPECT_EQ(c->Attributes()->objectNumber(), 0);  // base fields only
  ASSERT_EQ(c->Attributes()->ItemCount(), 2);
  EXPECT_EQ(c->Attributes()->getItems(0).Key, "Filter");
  EXPECT_EQ(c->Attributes()->getItems(1).Key, "Length");
  EXPECT_EQ(c->Attributes()->PDFNumberByName("Length")->Value(), 3);
  EXPECT_EQ(c->MemoryStream(), "xyz");
  c->setStreamContent(std::string("changed"));
  EXPECT_EQ(s->MemoryStream(), "xyz");

  // A source without Length leaves the copy's own Length 0 first.
  s->Attributes()->removeItem("Length");
  // With Length gone from the source, the copy's dictionary still begins with the Length 0 it got
  // at creation.
  auto* c2 = static_cast<TPDFStream*>(copyPDFObject(s));
  EXPECT_EQ(c2->Attributes()->getItems(0).Key, "Length");
  EXPECT_EQ(c2->Attributes()->PDFNumberByName("Length")->Value(), 0);
  destroyPDFObject(c);
  destroyPDFObject(c2);
  destroyPDFObject(s);
}

TEST_F(CopyTest, CopyOfASwappedStreamSurvivesItsSource) {
  TPDFStream* s = TPDFStream::createStream();
  s->setStreamContent(std::string("swapped data"));
  // Saving moves the bytes to a swap file on disk, and the copy is taken while the data lives only
  // there.
  s->saveStream();
  ASSERT_EQ(s->streamType(), DISK_STM);
  std::string swap = s->Location();
  auto* c = static_cast<TPDFStream*>(copyPDFObject(s));
  destroyPDFObject(s);  // deletes the swap file
  EXPECT_NE(access(swap.c_str(), F_OK), 0);
  // The copy reads the swapped bytes into memory and owns no swap file, so removing the source's
  // file loses nothing.
  EXPECT_EQ(c->streamType(), MEMORY_STM);
  EXPECT_EQ(c->MemoryStream(), "swapped data");
  EXPECT_FALSE(c->FSwapFile);
  destroyPDFObject(c);
}

TEST_F(CopyTest, CyclesAreCutWithNil) {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  TPDFArray* a = TPDFArray::createArray();
  d->addNewItem("A", a);
  // The array holds its own parent dictionary, which makes a cycle.
  a->addItem(d);
  a->addItem(num(1));
  auto* c = static_cast<TPDFDictionary*>(copyPDFObject(d));
  ASSERT_NE(c, nullptr);
  TPDFArray* ca = c->PDFArrayByName("A");
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ca->itemCount(), 2);
  // The back reference becomes nil while the array keeps both slots.
  EXPECT_EQ(ca->getItems(0), nullptr);
  EXPECT_EQ(static_cast<TPDFNumber*>(ca->getItems(1))->Value(), 1);
  destroyPDFObject(c);
  destroyPDFObject(d);
}
