// Numbers at and past the integer limits and reals at the ends of their
// range, through every route of the merge writer: each reads back in qpdf as
// the same value, an integer as that integer and a real as a real.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "merge_fixtures.h"
#include "merge_params.h"
#include "number_limits.h"
#include "pdf_merge.h"

TEST(MergeNumberLimits, EveryRouteWritesTheNumbersQpdfReadsBack) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  std::ofstream(dir / "in.pdf", std::ios::binary) << numlimits::document(false);
  std::ofstream(dir / "pdfa.pdf", std::ios::binary) << numlimits::document(true);
  struct Route {
    const char* name;
    bool cos, lin, pdfa, encrypt, aes;
    int keyLength;
  } routes[] = {
      {"plain", false, false, false, false, false, 128}, {"cos", true, false, false, false, false, 128},
      {"lin", false, true, false, false, false, 128},    {"lin cos", true, true, false, false, false, 128},
      {"pdfa", false, false, true, false, false, 128},   {"rc4", false, false, false, true, false, 128},
      {"aes256 cos", true, false, false, true, true, 256}, {"aes lin", false, true, false, true, true, 128},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    TMERGEparams p;
    initMergeParams(p);
    p.COS = r.cos;
    p.Lin = r.lin;
    p.preservePDFA = r.pdfa;
    if (r.encrypt) {
      p.encrypt = true;
      p.userPwd = "u";
      p.ownerPwd = "o";
      p.aes = r.aes;
      p.encryptKeyLength = r.keyLength;
    }
    const std::string password = r.encrypt ? "u" : "";
    // The page twice: the copy of a repeated page carries them as well.
    const std::string input = r.pdfa ? "pdfa.pdf" : "in.pdf";
    TNotifyRecord notify;
    ASSERT_EQ(mergeFiles(input + "+" + input, dir / "out.pdf", dir.path().string(), p, notify), 0);
    EXPECT_EQ(mt::qpdfCheck(dir / "out.pdf", password), 0);
    EXPECT_EQ(mt::pageCount(dir / "out.pdf", password), 2);
    if (r.pdfa) {
      EXPECT_NE(mt::qdfText(dir / "out.pdf").find("pdfaid:part='1'"), std::string::npos) << "kept as PDF/A";
    }
    for (const std::string& m : numlimits::readBack(dir / "out.pdf", password)) ADD_FAILURE() << m;
  }
}
