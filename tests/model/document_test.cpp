// The document base: default operations, abort flag, status reporting.
#include "custom_object_list.h"
#include "model_fixture.h"

using DocumentTest = ModelTest;

// A bare document answers every lookup with null or zero and ignores adds and writes.
TEST_F(DocumentTest, BaseOperationsAnswerEmpty) {
  TPDFDocument doc;
  TPDFNumber* n = num(1);
  EXPECT_EQ(doc.getPDFObject(n), nullptr);
  EXPECT_EQ(doc.getDirectPDFObject(n, true), nullptr);
  EXPECT_EQ(doc.getNumberOfPages(), 0);
  EXPECT_EQ(doc.getLastObjectNumber(), 0);
  TPDFDictionary* list = nullptr;
  doc.enumObjects(n, list, true);
  EXPECT_EQ(list, nullptr);
  doc.addPDFObject(n, true);
  doc.writePDFObject(n, true, true);
  // Neither adding nor writing takes the number over, so the test must still free it.
  EXPECT_FALSE(n->isDestroyed());  // the base takes no ownership
  destroyPDFObject(n);
}

TEST_F(DocumentTest, AbortIsNeverCleared) {
  TPDFDocument doc;
  EXPECT_FALSE(doc.Aborted());
  // A second Abort changes nothing, and no call shown here clears the flag.
  doc.Abort();
  doc.Abort();
  EXPECT_TRUE(doc.Aborted());
}

TEST_F(DocumentTest, StatusStoresTextAndNotifies) {
  TPDFDocument doc;
  doc.setStatus("Adding page 1");  // no callback: text only
  EXPECT_EQ(doc.StatusMessage(), "Adding page 1");
  std::vector<std::string> seen;
  // The callback reads the message from the sender, so setStatus must store the text before it
  // notifies.
  doc.OnEventChange() = [&](TPDFDocument* sender) { seen.push_back(sender->StatusMessage()); };
  doc.setStatus("Adding page 2");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Adding page 2");
}
