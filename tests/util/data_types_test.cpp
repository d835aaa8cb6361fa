/*
 * Exercises the file and byte helpers and both stream kinds against small files in a ScratchDir.
 * It covers copying a file range into a stream, writing bytes at an offset, reading a range back
 * as bytes or text, and moving TStreamContent data from a file into memory. Each table row is
 * wrapped in SCOPED_TRACE, so a failing row names its inputs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "data_types.h"
#include "pdf_exception.h"
#include "scratch_dir.h"
#include "streams.h"
#include "temp_files.h"

namespace {

using std::string;

class FileHelpers : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Writes the ten digits to "ten" and returns its path, so every offset equals the digit found
  // there.
  string ten() { return dir.write("ten", "0123456789"); }
};

TEST_F(FileHelpers, CopyFileToStreamRanges) {
  struct Case {
    int64_t offset, length;
    const char* copied;
  };
  // A length of 0 or less copies to the end. A negative offset, or one at or past the end with
  // length 0, starts from byte 0. The expected return is the length of the copied text.
  const Case cases[] = {
      {0, 0, "0123456789"}, {3, 0, "3456789"}, {3, 4, "3456"}, {-5, 2, "01"},
      {10, 0, "0123456789"},  // at the end: the whole file from its start
      {12, 0, "0123456789"},  // past the end, too
      {0, -1, "0123456789"},
  };
  string file = ten();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.length));
    // The target already holds "pre" and sits at position 3, so the copy must land after those
    // bytes and keep them.
    TMemoryStream target("pre");
    target.setPosition(3);
    EXPECT_EQ(copyFileToStream(file, c.offset, c.length, target), static_cast<int64_t>(strlen(c.copied)));
    EXPECT_EQ(target.data(), string("pre") + c.copied);
  }
}

TEST_F(FileHelpers, CopyFileToStreamFailures) {
  TMemoryStream target;
  // An empty file yields 0 even for an offset and length it cannot hold, while a missing file
  // throws.
  EXPECT_EQ(copyFileToStream(dir.write("empty", ""), 5, 5, target), 0);
  EXPECT_THROW(copyFileToStream(dir.file("missing"), 0, 0, target), EPDFError);
  EXPECT_THROW(copyFileToStream(ten(), 5, 20, target), EPDFError);  // the file ends early
  EXPECT_THROW(copyFileToStream(ten(), 12, 3, target), EPDFError);  // a length past the end reads past it
}

TEST_F(FileHelpers, CopyFileToStreamLargeFileInChunks) {
  // Three 61440-byte blocks plus a 17-byte tail. The i % 251 pattern does not repeat every 61440
  // bytes, so a block put in the wrong place would change the content.
  string big(61440 * 3 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  string file = dir.write("big", big);
  TMemoryStream target;
  EXPECT_EQ(copyFileToStream(file, 0, 0, target), static_cast<int64_t>(big.size()));
  EXPECT_EQ(target.data(), big);
  TFileStream out(dir.file("copy"), TFileStream::Mode::Create);
  // Offset 100 plus 122880 bytes crosses two block boundaries and writes into a file stream rather
  // than memory.
  EXPECT_EQ(copyFileToStream(file, 100, 61440 * 2, out), 61440 * 2);
  EXPECT_EQ(ScratchDir::read(dir.file("copy")), big.substr(100, 61440 * 2));
}

TEST_F(FileHelpers, WriteBytesToFileNeverTruncates) {
  string file = ten();
  writeBytesToFile(TByteArray{'a', 'b', 'c'}, file, 0);
  EXPECT_EQ(ScratchDir::read(file), "abc3456789");
  writeBytesToFile(RawByteString("XY"), file, 8);
  EXPECT_EQ(ScratchDir::read(file), "abc34567XY");
  // Offset 12 is two past the 10-byte end, so bytes 10 and 11 become zeros and the file grows to
  // 13.
  writeBytesToFile(RawByteString("Z"), file, 12);
  EXPECT_EQ(ScratchDir::read(file), string("abc34567XY\0\0Z", 13));
  // A missing file is created at offset 0, but a nonzero offset into a missing file throws.
  writeBytesToFile(RawByteString("new"), dir.file("created"), 0);
  EXPECT_EQ(ScratchDir::read(dir.file("created")), "new");
  EXPECT_THROW(writeBytesToFile(RawByteString("x"), dir.file("absent"), 4), EPDFError);
}

TEST_F(FileHelpers, ReadFileBytesRanges) {
  string file = ten();
  struct Case {
    int64_t offset;
    int32_t count;
    const char* bytes;
  };
  // Count 0 reads to the end, a count past the end is cut to what remains ({8, 100} gives "89"),
  // and a negative count or offset gives nothing.
  const Case cases[] = {
      {0, 0, "0123456789"}, {10, 0, ""}, {2, 3, "234"}, {8, 100, "89"}, {10, 5, ""}, {50, 5, ""},
      {0, -1, ""}, {-1, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.count));
    EXPECT_EQ(readFileAnsi(file, c.offset, c.count), c.bytes);
    EXPECT_EQ(bytesToAnsiString(readFileBytes(file, c.offset, c.count)), c.bytes);
  }
  EXPECT_TRUE(readFileBytes(dir.file("missing"), 0, 0).empty());
  EXPECT_TRUE(readFileAnsi(dir.path(), 0, 0).empty());  // a folder is not a file
  // A hostile count allocates no more than the file holds.
  EXPECT_EQ(readFileAnsi(file, 9, 0x7FFFFFFF), "9");
}

TEST_F(FileHelpers, ByteStringConversions) {
  EXPECT_TRUE(ansiStringToBytes("").empty());
  EXPECT_TRUE(bytesToAnsiString({}).empty());
  string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(bytesToAnsiString(ansiStringToBytes(all)), all);
}

TEST_F(FileHelpers, StreamContentMemoryOrFile) {
  TStreamContent c;
  c.Init();
  EXPECT_TRUE(c.isMemory());
  EXPECT_EQ(c.Size(), 0);

  c.dataFile = dir.write("swap", "abcdef");
  EXPECT_FALSE(c.isMemory());
  EXPECT_EQ(c.Size(), 6);
  c.loadInMem();
  EXPECT_TRUE(c.isMemory());
  EXPECT_EQ(bytesToAnsiString(c.dataBA), "abcdef");
  EXPECT_TRUE(c.dataFile.empty());
  EXPECT_FALSE(fileExists(dir.file("swap")));  // loadInMem ends the file's life

  // A file that no longer exists counts as memory, size 0.
  TStreamContent gone;
  gone.dataFile = dir.file("gone");
  EXPECT_TRUE(gone.isMemory());
  EXPECT_EQ(gone.Size(), 0);

  // Init forgets the file without deleting it.
  TStreamContent kept;
  kept.dataFile = dir.write("kept", "x");
  kept.Init();
  EXPECT_TRUE(kept.dataFile.empty());
  EXPECT_TRUE(fileExists(dir.file("kept")));

  // Memory data wins over a file.
  TStreamContent both;
  both.dataBA = {1, 2};
  both.dataFile = dir.write("both", "12345");
  EXPECT_TRUE(both.isMemory());
  EXPECT_EQ(both.Size(), 2);
  // Because dataBA is already filled, loadInMem leaves the file in place.
  both.loadInMem();
  EXPECT_TRUE(fileExists(dir.file("both")));
}

TEST(Streams, MemoryAndFileStreamsAgree) {
  ScratchDir dir;
  TMemoryStream m;
  TFileStream f(dir.file("s"), TFileStream::Mode::Create);
  // The same calls run on both kinds through the TStream interface, so any difference in reads,
  // sizes or gaps shows up.
  for (TStream* s : {static_cast<TStream*>(&m), static_cast<TStream*>(&f)}) {
    s->write("hello world", 11);
    s->setPosition(6);
    char buf[16] = {};
    // Reading 16 bytes from position 6 of 11 returns the 5 that remain; buf was zeroed, so
    // EXPECT_STREQ finds a terminator.
    EXPECT_EQ(s->read(buf, 16), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(s->read(buf, 16), 0);
    // Writing at 13, past the 11-byte end, grows the stream to 14. After seekBy(-3) from 14, bytes
    // 11 and 12 read back as zeros.
    s->setPosition(13);
    s->write("!", 1);
    EXPECT_EQ(s->size(), 14);
    s->seekBy(-3);
    EXPECT_EQ(s->read(buf, 3), 3);
    EXPECT_EQ(string(buf, 3), string("\0\0!", 3));
  }
  EXPECT_THROW(TFileStream(dir.file("none"), TFileStream::Mode::Read), EPDFError);
}

}  // namespace
