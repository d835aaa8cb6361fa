// Stream data in memory, in a swap file and in an input document.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "model_fixture.h"

namespace fs = std::filesystem;

class StreamStorageTest : public ModelTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory;
    // the directory is removed in TearDown.
    dir = fs::temp_directory_path() / ("model_streams_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string writeFile(const std::string& nameOnDisk, const std::string& data) {
    std::string p = (dir / nameOnDisk).string();
    // Binary mode writes the bytes without newline translation.
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  // A stream as the reader leaves it: data in the input document.
  TPDFStream* inputStream(const std::string& file, int64_t offset, int64_t length) {
    // Sets the fields the reader would: on disk, in the given file, at the given offset, and
    // flagged as part of an input document.
    TPDFStream* s = TPDFStream::createStream();
    s->Attributes()->addNumberItem("Length", length);
    s->FStreamType = DISK_STM;
    s->FLocation = file;
    s->FStreamPointer = offset;
    s->FReaderDocument = true;
    return s;
  }
  // access with F_OK only tests whether the path exists.
  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

  fs::path dir;
};

TEST_F(StreamStorageTest, SetStreamContent) {
  TPDFStream* s = TPDFStream::createStream();
  EXPECT_THROW(s->setStreamContent(nullptr), EPDFError);
  try {
    s->setStreamContent(nullptr);
  } catch (const EPDFError& e) {
    EXPECT_STREQ(e.what(), "setStreamContent Nil stream");
  }
  s->FLocation = "somewhere";
  s->FStreamPointer = 10;
  // New content drops the old location and offset (-1), switches to memory, and sets Length to the
  // 5 bytes given.
  s->setStreamContent(std::string("hello"));
  EXPECT_EQ(s->MemoryStream(), "hello");
  EXPECT_EQ(s->streamType(), MEMORY_STM);
  EXPECT_TRUE(s->Location().empty());
  EXPECT_EQ(s->Offset(), -1);
  EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(), 5);
  // Passing the stream's own buffer must keep the content intact.
  s->setStreamContent(&s->MemoryStream());  // its own buffer
  EXPECT_EQ(s->MemoryStream(), "hello");
  destroyPDFObject(s);
}

TEST_F(StreamStorageTest, SwapFileRoundTripDeletesOnlyItsOwnFile) {
  TPDFStream* s = TPDFStream::createStream();
  std::string data(100000, 'q');
  // A NUL at byte 5 checks that the round trip does not stop at the first zero byte.
  data[5] = '\0';
  s->setStreamContent(data);
  // Moves the data into a swap file at offset 0 and empties the memory buffer.
  s->saveStream();
  EXPECT_EQ(s->streamType(), DISK_STM);
  EXPECT_TRUE(s->MemoryStream().empty());
  EXPECT_EQ(s->Offset(), 0);
  EXPECT_TRUE(s->FSwapFile);
  std::string swap = s->Location();
  EXPECT_TRUE(exists(swap));
  s->saveStream();  // already on disk: nothing
  EXPECT_EQ(s->Location(), swap);

  // Loading back deletes the swap file and clears the location.
  s->loadStream();
  EXPECT_EQ(s->MemoryStream(), data);
  EXPECT_EQ(s->streamType(), MEMORY_STM);
  EXPECT_FALSE(exists(swap));
  EXPECT_TRUE(s->Location().empty());

  // Destroying a stream still on its swap file removes the file.
  s->saveStream();
  swap = s->Location();
  destroyPDFObject(s);
  EXPECT_FALSE(exists(swap));
}

TEST_F(StreamStorageTest, SwapFileWithLengthZeroReadsToTheEnd) {
  TPDFStream* s = TPDFStream::createStream();
  s->setStreamContent(std::string("abcdef"));
  s->saveStream();
  // With Length 0, a swap file is read to its end, and Length becomes the 6 bytes read.
  s->Attributes()->addNumberItem("Length", 0);
  s->loadStream();
  EXPECT_EQ(s->MemoryStream(), "abcdef");
  EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(), 6);
  destroyPDFObject(s);
}

TEST_F(StreamStorageTest, InputDocumentIsReadAndNeverDeleted) {
  std::string doc = writeFile("input.pdf", "0123456789ABCDEF");
  std::string other = writeFile("input.bin", "0123456789");
  struct Case {
    std::string file;
    int64_t offset, length;
    std::string expect;
  } cases[] = {
      {doc, 4, 6, "456789"},
      {doc, 12, 6, std::string("CDEF\0\0", 6)},  // beyond the end reads as zeros
      {doc, 3, 0, ""},                           // Length 0 in a document: no data
      {doc, 2, 1000000000000LL, "23456789ABCDEF"},  // impossible Length: what the file has
      {other, 0, 3, "012"},
  };
  // After each load the data is in memory, while file and offset are kept and Length is set to the
  // bytes actually read.
  for (auto& c : cases) {
    SCOPED_TRACE(c.offset);
    TPDFStream* s = inputStream(c.file, c.offset, c.length);
    s->loadStream();
    EXPECT_EQ(s->MemoryStream(), c.expect);
    EXPECT_EQ(s->streamType(), MEMORY_STM);
    EXPECT_EQ(s->Location(), c.file);  // kept, so the data can be read again
    EXPECT_EQ(s->Offset(), c.offset);
    EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(),
              static_cast<int64_t>(c.expect.size()));
    // Set back to disk before destroying, so destroying an input-document stream on disk must
    // leave the file in place.
    s->FStreamType = DISK_STM;
    destroyPDFObject(s);
    EXPECT_TRUE(exists(c.file));
  }
  // The text form drops data it loaded from a document again.
  TPDFStream* s = inputStream(doc, 0, 4);
  s->setObjectNumber(3);
  // The text form with object number 3 writes the 4 bytes and then returns the stream to disk with
  // an empty buffer.
  EXPECT_EQ(pdfObjectToString(s, true), "<</Length 4>>stream\r\n0123\r\nendstream");
  EXPECT_EQ(s->streamType(), DISK_STM);
  EXPECT_TRUE(s->MemoryStream().empty());
  destroyPDFObject(s);

  // Even a stream wrongly flagged as owning a ".pdf" file leaves it alone.
  TPDFStream* wrong = inputStream(doc, 0, 4);
  wrong->FReaderDocument = false;
  // The swap flag is set, but the reader flag is cleared.
  wrong->FSwapFile = true;
  destroyPDFObject(wrong);
  EXPECT_TRUE(exists(doc));

  // A missing file changes nothing.
  TPDFStream* missing = inputStream((dir / "gone.pdf").string(), 0, 4);
  // Loading from a file that does not exist leaves the stream on disk.
  missing->loadStream();
  EXPECT_EQ(missing->streamType(), DISK_STM);
  destroyPDFObject(missing);
}

TEST_F(StreamStorageTest, ReplacingSwappedDataRemovesTheSwapFile) {
  TPDFStream* s = TPDFStream::createStream();
  s->setStreamContent(std::string("old"));
  s->saveStream();
  std::string swap = s->Location();
  // New content deletes the swap file and clears FSwapFile.
  s->setStreamContent(std::string("new"));
  EXPECT_FALSE(exists(swap));
  EXPECT_FALSE(s->FSwapFile);
  destroyPDFObject(s);
}

TEST_F(StreamStorageTest, LoadFromFileAndCopyFromStream) {
  std::string f = writeFile("data.bin", std::string("file\0bytes", 10));
  TPDFStream* s = TPDFStream::createStream();
  // The 10 bytes, NUL included, go to memory; Length becomes 10 and the offset -1.
  s->loadFromFile(f);
  EXPECT_EQ(s->MemoryStream(), std::string("file\0bytes", 10));
  EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(), 10);
  EXPECT_EQ(s->Offset(), -1);
  s->loadFromFile((dir / "missing").string());  // nothing changes
  EXPECT_EQ(s->MemoryStream().size(), 10u);

  s->loadFromStream(std::string("from stream"));
  EXPECT_EQ(s->MemoryStream(), "from stream");
  EXPECT_EQ(s->Attributes()->PDFNumberByName("Length")->Value(), 11);

  s->MemoryStream().clear();
  // A count of 3 copies "abc". A count of 0 copies all of "XY" and returns 2. A count of 5, more
  // than the 2 bytes given, throws.
  EXPECT_EQ(s->copyFromStream("abcdef", 3), 3);
  EXPECT_EQ(s->copyFromStream("XY", 0), 2);
  EXPECT_EQ(s->MemoryStream(), "abcXY");
  EXPECT_THROW(s->copyFromStream("ab", 5), EPDFError);
  destroyPDFObject(s);
}
