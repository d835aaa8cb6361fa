// A file protected by an owner password alone (its user password empty), as
// the merge program writes it with -owner: the info object, the merge and the
// split open it without a password and with a password that opens nothing,
// whatever the method. A password refused is refused in the same words by
// both programs.
#include <filesystem>
#include <string>

#include "common/program_paths.h"
#include "info_fixtures.h"
#include "pdf_crypt.h"

using namespace qauto;
using it::InfoTest;

namespace {

namespace fs = std::filesystem;

struct Method {
  const char* option;
  const char* type;  // PDFEncryptionType
};
const Method kMethods[] = {{"-rc4", "rc4"}, {"-aes", "aes"}, {"-aes256", "aes256"}, {"-aes256v2", "aes256"}};

int runProgram(const std::string& program, const std::string& args, std::string* err = nullptr,
               const std::string& errFile = "") {
  std::string out;
  const std::string redirect = errFile.empty() ? " 2>&1" : " 2>" + mt::shellQuote(errFile);
  const int status = mt::run(mt::shellQuote(program) + " " + args + redirect, &out);
  if (err) *err = errFile.empty() ? out : mt::readFile(errFile);
  return status;
}

int pageCount(const std::string& file) {
  std::string out;
  if (mt::run("qpdf --show-npages " + mt::shellQuote(file) + " 2>/dev/null", &out) != 0) return -1;
  return std::stoi(out);
}

class EmptyUserPassword : public InfoTest {
 protected:
  void SetUp() override {
    InfoTest::SetUp();
    if (!mt::haveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    mt::makePdf(work / "a.pdf", mt::pdf(3, 1));
    mt::makePdf(work / "b.pdf", mt::pdf(2, 2));
  }
  static bool methodAvailable(const Method& m) {
    return std::string(m.option) != "-rc4" || TPDFEncryption::rc4Available();
  }
  // The merge of a.pdf and b.pdf, encrypted with `options`.
  std::string merged(const std::string& name, const std::string& options) {
    const std::string out = work / name;
    std::string text;
    EXPECT_EQ(runProgram(kJunctorline,
                         mt::shellQuote(work / "a.pdf" + "+" + work / "b.pdf") + " " + mt::shellQuote(out) +
                             " -title Report " + options,
                         &text),
              0)
        << text;
    return out;
  }
};

}  // namespace

// The README's example: a merge protected by an owner password, then
// opened by the info object with no password.
TEST_F(EmptyUserPassword, ReadmeExampleOpensWithoutPassword) {
  const std::string out = work / "out.pdf";
  std::string text;
  ASSERT_EQ(runProgram(kJunctorline,
                       mt::shellQuote(work / "a.pdf") + "\"(3,1)+\"" + mt::shellQuote(work / "b.pdf") + " " +
                           mt::shellQuote(out) + " -title \"Report\" -cos -owner secret -aes256",
                       &text),
            0)
      << text;
  auto q = create();
  ASSERT_EQ(open(q.get(), out), 0);
  EXPECT_EQ(get(q.get(), "PageCount").i4(), 4);
  EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "Report");
  EXPECT_EQ(get(q.get(), "PDFEncryptionType").bstr(), "aes256");
  EXPECT_EQ(get(q.get(), "hasOpenPassword").boolVal(), VARIANT_FALSE);
}

// Each method, opened with no password and with one that opens nothing:
// through the object, a merge (where -u is the password of another input)
// and a split. The rights read are the user's: printing denied, as the merge
// set them.
TEST_F(EmptyUserPassword, OpensWithoutOrWithAWrongPasswordEverywhere) {
  auto q = create();
  int n = 0;
  for (const Method& m : kMethods) {
    if (!methodAvailable(m)) continue;
    SCOPED_TRACE(m.option);
    const std::string tag = std::to_string(n++);
    const std::string in = merged("in" + tag + ".pdf", std::string("-owner secret -perms p ") + m.option);
    // Another input that -u opens.
    const std::string locked = merged("locked" + tag + ".pdf", std::string("-owner secret -user X ") + m.option);
    for (const char* password : {"", "X"}) {
      SCOPED_TRACE(*password ? "a password that opens nothing" : "no password");
      const int32_t ret = *password ? open(q.get(), in, password) : open(q.get(), in);
      ASSERT_EQ(ret, 0);
      EXPECT_EQ(get(q.get(), "PageCount").i4(), 5);
      EXPECT_EQ(get(q.get(), "documentTitle").bstr(), "Report");
      EXPECT_EQ(get(q.get(), "PDFEncryptionType").bstr(), m.type);
      EXPECT_EQ(get(q.get(), "hasOpenPassword").boolVal(), VARIANT_FALSE);
      EXPECT_EQ(get(q.get(), "PDFPermissions").bstr(), "csaied");

      const std::string out = work / ("merged" + tag + (*password ? "u" : "") + ".pdf");
      const std::string inputs = mt::shellQuote(*password ? locked + "+" + in : in);
      const std::string u = *password ? std::string(" -u ") + password : "";
      std::string text;
      EXPECT_EQ(runProgram(kJunctorline, inputs + " " + mt::shellQuote(out) + u, &text), 0) << text;
      EXPECT_EQ(pageCount(out), *password ? 10 : 5);

      const std::string parts = work / ("parts" + tag + (*password ? "u" : ""));
      fs::create_directory(parts);
      EXPECT_EQ(runProgram(kPartivaline, mt::shellQuote(in) + " " + mt::shellQuote(parts + "/") + " -p 2" + u, &text),
                0)
          << text;
      int partsWritten = 0;
      for (const auto& e : fs::directory_iterator(parts)) partsWritten += pageCount(e.path()) > 0;
      EXPECT_EQ(partsWritten, 3);
    }
  }
}

// A user password that is not empty and not given: both programs refuse the
// input with the same reason, whatever the method.
TEST_F(EmptyUserPassword, BothProgramsRefuseAWrongPasswordInTheSameWords) {
  int n = 0;
  for (const Method& m : kMethods) {
    if (!methodAvailable(m)) continue;
    SCOPED_TRACE(m.option);
    const std::string tag = std::to_string(n++);
    const std::string locked = merged("locked" + tag + ".pdf", std::string("-owner secret -user X ") + m.option);
    const std::string expected = locked + ": invalid password supplied\n";
    const std::string errFile = work / "err.txt";
    for (const char* u : {"", " -u wrong"}) {
      SCOPED_TRACE(u);
      std::string err;
      EXPECT_NE(runProgram(kJunctorline, mt::shellQuote(locked) + " " + mt::shellQuote(work / "x.pdf") + u, &err,
                           errFile),
                0);
      EXPECT_EQ(err, expected);
      fs::create_directory(work / "parts");
      EXPECT_NE(runProgram(kPartivaline, mt::shellQuote(locked) + " " + mt::shellQuote(work / "parts/") + u, &err,
                           errFile),
                0);
      EXPECT_EQ(err, expected);
      EXPECT_TRUE(fs::is_empty(work / "parts"));
    }
  }
}
