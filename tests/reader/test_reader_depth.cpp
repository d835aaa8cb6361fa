// How deep a file may go: what lies within the reader's bounds is read, and
// what lies past them fails the reading with a message naming the bound,
// never a page dropped in silence. Places past 4 GiB are read as any other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "pdf_parser.h"
#include "reader_fixture.h"

namespace {

// A page tree with one page under the root and one at the end of a chain of
// `levels` Pages nodes (the root counted).
std::string deepPageTree(int levels) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const int first = 10;  // the chain's nodes: 2, then first .. first + levels - 2
  auto node = [&](int i) { return i == 0 ? 2 : first + i - 1; };
  const int deepPage = first + levels;
  b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  for (int i = 0; i < levels; ++i) {
    std::string kids = i + 1 < levels ? std::to_string(node(i + 1)) + " 0 R" : std::to_string(deepPage) + " 0 R";
    if (i == 0) kids = "3 0 R " + kids;
    const std::string parent = i == 0 ? "" : " /Parent " + std::to_string(node(i - 1)) + " 0 R";
    b.obj(node(i), "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(i == 0 ? 2 : 1) + parent +
                       (i == 0 ? " /MediaBox [0 0 200 300]" : "") + " >>");
  }
  b.obj(deepPage, "<< /Type /Page /Parent " + std::to_string(node(levels - 1)) + " 0 R >>");
  return b.finish();
}

// Two pages, the second holding an array `depth` levels deep.
std::string nestedPage(int depth) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>");
  b.obj(3, "<< /Type /Page /Parent 2 0 R >>");
  b.obj(4, "<< /Type /Page /Parent 2 0 R /Deep " + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               " >>");
  return b.finish();
}

}  // namespace

class ReaderDepth : public ReaderTest {};

TEST_F(ReaderDepth, PageTreesAreReadToTheirBoundAndRefusedPastIt) {
  for (int levels : {255, 256, 300, 1000, kMaxPageTreeDepth}) {
    SCOPED_TRACE(levels);
    auto r = openBytes(deepPageTree(levels));
    ASSERT_EQ(r->getNumberOfPages(), 2);
    TPDFDictionary* deep = r->getPageObject(2);
    ASSERT_NE(deep, nullptr);
    // Inherited values climb the whole chain.
    EXPECT_FLOAT_EQ(r->getPageSize(2).right, 200);
  }
  try {
    openBytes(deepPageTree(kMaxPageTreeDepth + 1));
    FAIL() << "a page tree past the bound opened";
  } catch (const EPDFError& e) {
    EXPECT_NE(std::string(e.what()).find("the page tree is more than " + std::to_string(kMaxPageTreeDepth) +
                                         " levels deep"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ReaderDepth, APageNestedPastTheParserFailsNamingTheBound) {
  // The page dictionary itself is one level.
  auto r = openBytes(nestedPage(kMaxNesting));
  EXPECT_EQ(r->getNumberOfPages(), 2);
  EXPECT_NE(r->getPageObject(2), nullptr);
  try {
    openBytes(nestedPage(kMaxNesting + 1));
    FAIL() << "a page past the parser's nesting opened without it";
  } catch (const EPDFError& e) {
    EXPECT_NE(std::string(e.what()).find("page tree object 4 nests arrays or dictionaries more than 512 levels deep"),
              std::string::npos)
        << e.what();
  }
}

// An object stream and a cross-reference stream past 4 GiB, the gap before
// them a hole: the file takes a few kilobytes where holes are kept.
TEST_F(ReaderDepth, ObjectStreamsPastFourGiBAreRead) {
  const int64_t gap = (int64_t(1) << 32) + 1000;
  const std::string path = ::testing::TempDir() + "reader_depth_big_" + std::to_string(::getpid()) + ".pdf";
  files_.push_back(path);
  std::string tail;
  std::map<int, int64_t> offs;
  auto put = [&](int n, const std::string& body) {
    offs[n] = gap + static_cast<int64_t>(tail.size());
    tail += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  const std::string content = "0 0 1 rg 10 10 50 50 re f";
  put(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::string objs[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"};
  std::string head, body;
  for (int i = 0; i < 3; ++i) {
    head += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
    body += objs[i] + "\n";
  }
  put(5, "<< /Type /ObjStm /N 3 /First " + std::to_string(head.size()) + " /Length " +
             std::to_string(head.size() + body.size()) + " >>\nstream\n" + head + body + "\nendstream");
  auto be = [](uint64_t v, int width) {
    std::string s(static_cast<size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return s;
  };
  const int64_t xrefPos = gap + static_cast<int64_t>(tail.size());
  std::string rows(1, '\0');
  rows += be(0, 8) + be(0xFFFF, 2);
  for (int i = 0; i < 3; ++i) rows += "\x02" + be(5, 8) + be(static_cast<uint64_t>(i), 2);
  rows += "\x01" + be(static_cast<uint64_t>(offs[4]), 8) + be(0, 2);
  rows += "\x01" + be(static_cast<uint64_t>(offs[5]), 8) + be(0, 2);
  rows += "\x01" + be(static_cast<uint64_t>(xrefPos), 8) + be(0, 2);
  tail += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 8 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
          " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefPos) + "\n%%EOF\n";
  {
    std::ofstream f(path, std::ios::binary);
    f << "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    f.seekp(gap);
    f << tail;
    if (!f) GTEST_SKIP() << "this file system cannot hold a file past 4 GiB";
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  if (static_cast<int64_t>(st.st_blocks) * 512 > (int64_t(1) << 30))
    GTEST_SKIP() << "this file system keeps no holes";  // the file is written whole: no need to test it here

  TPDFReader r(path, "", false, -1, false, 1);
  ASSERT_NE(r.Catalog, nullptr);
  ASSERT_EQ(r.getNumberOfPages(), 1);
  TPDFDictionary* page = r.getPageObject(1);
  ASSERT_NE(page, nullptr);
  auto* contents = asStream(r.getDirectPDFObject(page->ValueByName("Contents"), false));
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(r.getStreamBytes(contents), content);
}
