// The buffered byte source: file and memory forms must deliver the same
// bytes for every pattern of reads and seeks the lexer uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "pdf_byte_source.h"
#include "pdf_exception.h"

namespace {

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // 131 is odd, so i*131 runs through all 256 byte values, and the i/251 term shifts that cycle as
  // i grows. A read from the wrong offset then shows as wrong bytes.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

class TempFile {
 public:
  explicit TempFile(const std::string& data) {
    // The process id keeps parallel test processes off each other's file; the destructor removes
    // it.
    path_ = std::string(JT_BINARY_DIR) + "/bytesource_" + std::to_string(::getpid()) + ".bin";
    std::ofstream(path_, std::ios::binary) << data;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void checkSource(TPDFByteSource& src, const std::string& ref) {
  ASSERT_EQ(src.size(), static_cast<int64_t>(ref.size()));
  // Sequential read of everything.
  src.seek(0);
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(src.readByte(), static_cast<uint8_t>(ref[i])) << i;
  // -1 marks the end, and the position stays at the size.
  EXPECT_EQ(src.readByte(), -1);
  EXPECT_EQ(src.position(), static_cast<int64_t>(ref.size()));

  // Random seeks, short reads, give-backs across window borders.
  std::mt19937 rng(7);
  for (int k = 0; k < 2000; ++k) {
    // Positions reach up to 9 past the end, so reads beyond the data are checked too.
    int64_t pos = static_cast<int64_t>(rng() % (ref.size() + 10));
    // Every seventh seek lands exactly on one to three buffer lengths, where a window edge sits.
    if (k % 7 == 0) pos = static_cast<int64_t>(TPDFByteSource::kBufferSize) * (1 + k % 3);
    src.seek(pos);
    ASSERT_EQ(src.position(), pos);
    int c = src.readByte();
    if (pos < static_cast<int64_t>(ref.size())) {
      ASSERT_EQ(c, static_cast<uint8_t>(ref[pos]));
      // backOne gives back the byte just read; a second step back then re-reads the byte before
      // it, which can lie in the previous window.
      src.backOne();
      ASSERT_EQ(src.position(), pos);
      if (pos > 0) {
        src.backOne();
        ASSERT_EQ(src.readByte(), static_cast<uint8_t>(ref[pos - 1]));
      }
    } else {
      ASSERT_EQ(c, -1);
    }
    char buf[300];
    src.seek(pos);
    size_t got = src.read(buf, sizeof buf);
    size_t expect = pos < static_cast<int64_t>(ref.size()) ? std::min<size_t>(300, ref.size() - pos) : 0;
    ASSERT_EQ(got, expect);
    ASSERT_EQ(std::string(buf, got), ref.substr(std::min<size_t>(pos, ref.size()), got));
    ASSERT_EQ(src.position(), pos + static_cast<int64_t>(got));
  }
  char tail[10];
  // readAt clips at the end: four bytes from size-4, and none from a negative offset.
  EXPECT_EQ(src.readAt(static_cast<int64_t>(ref.size()) - 4, tail, 10), 4u);
  EXPECT_EQ(src.readAt(-3, tail, 10), 0u);
}

TEST(ByteSource, FileAndMemoryAgree) {
  const std::string data = pattern(3 * TPDFByteSource::kBufferSize + 123);
  TempFile f(data);
  auto file = TPDFByteSource::CreateFromFile(f.path());
  checkSource(*file, data);
  auto mem = TPDFByteSource::CreateFromMemory(data);
  checkSource(*mem, data);
  auto view = TPDFByteSource::CreateFromView(data.data(), data.size());
  checkSource(*view, data);
}

TEST(ByteSource, EmptyAndMissing) {
  auto mem = TPDFByteSource::CreateFromMemory("");
  EXPECT_EQ(mem->readByte(), -1);
  EXPECT_EQ(mem->peekByte(), -1);
  // Stepping back at position 0 leaves the position at 0.
  mem->backOne();
  EXPECT_EQ(mem->position(), 0);
  EXPECT_THROW(TPDFByteSource::CreateFromFile("/nonexistent/dir/x.pdf"), EPDFError);
  // A directory cannot be opened as a source and throws like a missing file.
  EXPECT_THROW(TPDFByteSource::CreateFromFile("/tmp"), EPDFError);
}

}  // namespace
