// The judgement of optional content by the default configuration, on what
// no rendering shows: entries that name nothing, and hostile expressions
// (cyclic, deep, widely shared) that must be judged quickly and bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pdf_oc_visibility.h"
#include "pdf_reader.h"
#include "writer_test_support.h"

namespace {

struct OcJudgeCase {
  const char* label;
  std::string body;  // object 5, judged through a reference
  bool hidden;
};

// Groups 3 (on) and 4 (off), 6 unlisted; the chain of objects 20 to 59 doubles the work
// of an unbounded walk at every link.
std::vector<std::string> judgedDocument(const std::string& body) {
  std::vector<std::string> objs(60, "null");
  objs[0] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R 4 0 R] /D << /OFF [4 0 R] >> >> >>";
  objs[1] = "<< /Type /Pages /Kids [] /Count 0 >>";
  objs[2] = "<< /Type /OCG /Name (A) >>";
  objs[3] = "<< /Type /OCG /Name (B) >>";
  objs[4] = body;
  objs[5] = "<< /Type /OCG /Name (C) >>";  // in no list of the document
  objs[9] = "[/Not 10 0 R]";
  for (int n = 20; n < 59; ++n) {
    const std::string next = std::to_string(n + 1) + " 0 R ";
    objs[static_cast<size_t>(n - 1)] = "[/And " + next + next + next + "]";
  }
  objs[58] = "[/Not 4 0 R]";
  return objs;
}

class OcJudge : public ::testing::TestWithParam<OcJudgeCase> {};

TEST_P(OcJudge, JudgesAsAViewerShows) {
  const OcJudgeCase& c = GetParam();
  const std::string file = wt::outPath(std::string("oc_judge_") + c.label + ".pdf");
  wt::writeFile(file, wt::buildPdf(judgedDocument(c.body), 1));
  auto reader = std::make_unique<TPDFReader>(file, "", false, -1, false, 1);
  TOCVisibility judge(*reader);
  ASSERT_TRUE(judge.active());
  std::unique_ptr<TPDFObject> ref(TPDFIndirectObject::createIndirect(5));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(judge.hides(ref.get()), c.hidden);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

std::string deepNot(int depth) {
  std::string ve = "3 0 R";
  for (int i = 0; i < depth; ++i) ve = "[/Not " + ve + "]";
  return "<< /Type /OCMD /VE " + ve + " >>";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OcJudge,
    ::testing::Values(
        // Groups and membership dictionaries that name nothing hide nothing.
        OcJudgeCase{"nullAndMissingOnly", "<< /Type /OCMD /OCGs [null 99 0 R] /P /AllOff >>", false},
        OcJudgeCase{"noGroups", "<< /Type /OCMD /OCGs [] /P /AllOn >>", false},
        OcJudgeCase{"nullBesideOff", "<< /Type /OCMD /OCGs [null 4 0 R 99 0 R] /P /AnyOn >>", true},
        OcJudgeCase{"notADictionary", "42", false},
        OcJudgeCase{"untyped", "<< /OCGs [4 0 R] >>", false},
        OcJudgeCase{"unknownPolicy", "<< /Type /OCMD /OCGs [3 0 R 4 0 R] /P /Sometimes >>", false},
        OcJudgeCase{"unknownOperator", "<< /Type /OCMD /VE [/Xor 4 0 R] >>", false},
        OcJudgeCase{"notWithoutOperand", "<< /Type /OCMD /VE [/Not] >>", false},
        OcJudgeCase{"notOfNothing", "<< /Type /OCMD /VE [/Not 99 0 R] >>", false},
        OcJudgeCase{"andSkipsNothing", "<< /Type /OCMD /VE [/And 99 0 R null 4 0 R] >>", true},
        OcJudgeCase{"brokenExpressionDecides", "<< /Type /OCMD /OCGs [4 0 R] /VE [/Xor 3 0 R] >>", false},
        OcJudgeCase{"malformedExpressionLeavesPolicy", "<< /Type /OCMD /OCGs [4 0 R] /VE 7 >>", true},
        OcJudgeCase{"groupNotListed", "<< /Type /OCMD /OCGs [6 0 R] >>", false},
        // Hostile expressions.
        OcJudgeCase{"cyclic", "<< /Type /OCMD /VE 10 0 R >>", false},
        OcJudgeCase{"sharedChain", "<< /Type /OCMD /VE 20 0 R >>", false},
        OcJudgeCase{"deepWithinLimit", deepNot(3), true},
        OcJudgeCase{"tooDeep", deepNot(400), false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
