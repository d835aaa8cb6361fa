// Numbers at and past the integer limits and reals at the ends of their
// range, through the routes of the split writer: each part reads back in
// qpdf with the same values, an integer as that integer and a real as a real.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "number_limits.h"
#include "split_test_util.h"

TEST(SplitNumberLimits, EveryRouteWritesTheNumbersQpdfReadsBack) {
  if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf is needed";
  mt::TempDir dir;
  std::ofstream(dir / "in.pdf", std::ios::binary) << numlimits::document(false);
  std::ofstream(dir / "pdfa.pdf", std::ios::binary) << numlimits::document(true);
  struct Route {
    const char* name;
    bool cos, lin, pdfa, encrypt;
  } routes[] = {
      {"plain", false, false, false, false}, {"cos", true, false, false, false}, {"lin", false, true, false, false},
      {"pdfa", false, false, true, false},   {"aes256 cos", true, false, false, true},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    TSPLITparams p = st::defaults();
    p.COS = r.cos;
    p.Lin = r.lin;
    p.preservePDFA = r.pdfa;
    if (r.encrypt) {
      p.encrypt = true;
      p.userPwd = "u";
      p.ownerPwd = "o";
      p.aes = true;
      p.encryptKeyLength = 256;
    }
    const std::string password = r.encrypt ? "u" : "";
    const std::string out = std::string("part-") + (r.pdfa ? "a" : "") + (r.cos ? "c" : "") + (r.lin ? "l" : "") +
                            (r.encrypt ? "e" : "") + ".pdf";
    p.pages = "0";  // one part, named as given
    ASSERT_EQ(st::split(dir / (r.pdfa ? "pdfa.pdf" : "in.pdf"), dir / out, dir.path().string(), p), 0);
    EXPECT_EQ(mt::qpdfCheck(dir / out, password), 0);
    if (r.pdfa) {
      EXPECT_NE(mt::qdfText(dir / out).find("pdfaid:part='1'"), std::string::npos) << "kept as PDF/A";
    }
    for (const std::string& m : numlimits::readBack(dir / out, password)) ADD_FAILURE() << m;
  }
}
