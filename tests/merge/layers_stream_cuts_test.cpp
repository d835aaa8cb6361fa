// A page's content is one sequence however its streams divide it: layer
// removal over the content cut at any token boundary (and at every one)
// keeps the same tokens as over the content whole, whichever stream holds
// the blanks between two tokens. The renders of the
// cut fixtures are compared in the merge and split layer tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tokeniser.h"
#include "oc_fixture.h"
#include "pdf_oc_visibility.h"
#include "pdf_reader.h"

namespace {

// The tokens of the page's content streams after layer removal, each
// stream ending where the next begins.
std::vector<std::string> filteredTokens(const std::string& pdf, int32_t page) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  auto r = TPDFReader::CreateFromMemory(pdf);
  TPDFDictionary* p = r->getPageObject(page);
  TOCVisibility judge(*r);
  r->deletePageMarkedContent(p, judge.hiddenNames(r->getPagePropertiesObjects(p)));
  std::string content;
  auto* contents = asArray(r->getPageContentObjects(p));
  for (int32_t i = 0; contents && i < contents->itemCount(); ++i) {
    try {
      content += r->getStreamBytes(asStream(r->getDirectPDFObject(contents->getItems(i), false))) + "\n";
    } catch (const EPDFError&) {
      // Data that cannot be decoded: no part of the content.
    }
  }
  std::vector<std::string> tokens;
  TPDFTokeniser tk(content);
  while (tk.nextToken() && tk.getTokenType() != TOKEN_EOF)
    if (tk.getTokenType() != TOKEN_COMMENT)
      tokens.push_back(std::to_string(tk.getTokenType()) + ":" + tk.getStringValue());
  return tokens;
}

TEST(LayersStreamCuts, EveryCutKeepsWhatTheWholeContentKeeps) {
  const std::vector<ocfix::OcPage> pages = ocfix::ocPages();
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].label);
    const std::string target = pages[i].content;
    const std::vector<std::string> tokens = ocfix::cutAtEveryToken(target);
    // Only this page's content is cut; the others stay whole.
    auto document = [&](const ocfix::Cutter& cut) {
      return ocfix::ocDocumentText(ocfix::Config::OffList, [&](const std::string& content) {
        return content == target ? cut(content) : ocfix::cutAtBars(content);
      });
    };
    auto whole = [](const std::string& content) {
      std::string w;
      for (char c : content)
        if (c != '|') w += c;
      return std::vector<std::string>{w};
    };
    const std::vector<std::string> expected = filteredTokens(document(whole), static_cast<int32_t>(i + 1));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(filteredTokens(document(ocfix::cutAtEveryToken), static_cast<int32_t>(i + 1)), expected)
        << "every token a stream";
    for (size_t k = 1; k < tokens.size(); ++k) {
      // The blanks between the two tokens end the first stream: the second
      // starts with a token.
      auto atK = [&](const std::string&) {
        std::string first, second;
        for (size_t j = 0; j < tokens.size(); ++j) (j < k ? first : second) += tokens[j];
        const size_t token = second.find_first_not_of(" \t\r\n");
        first += second.substr(0, token);
        return std::vector<std::string>{first, second.substr(token)};
      };
      EXPECT_EQ(filteredTokens(document(atK), static_cast<int32_t>(i + 1)), expected) << "cut after token " << k;
    }
  }
}

// A stream whose data cannot be decoded is no part of the content: what
// waits at the end of the stream before it (operands, a hidden section, a
// path) goes on into the stream after it, as when it is not there.
TEST(LayersStreamCuts, AStreamThatCannotBeDecodedIsPassedOver) {
  const std::string content =
      "0 0 1 rg /OC /X BDC 1 0 0 rg 40 40 |100 100 re |f EMC 150 150 30 30 |re f /OC /X |BDC 10 10 m 20 20 l W |n EMC";
  // The streams alone against the same with one that cannot be decoded
  // between each two.
  TObjectHeap heap;
  TObjectScope scope(heap);
  const std::vector<std::string> parts = ocfix::cutAtBars(content);
  auto pdf = [&](bool broken) {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R 4 0 R] /D << /OFF [4 0 R] >> >> >>",
        "<< /Type /Pages /Kids [5 0 R] /Count 1 >>", "<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>", ""};
    std::string contents;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (broken && i > 0) {
        objs.push_back(ocfix::streamObject("/Filter /NoSuchDecode", "data no filter here reads"));
        contents += " " + std::to_string(objs.size()) + " 0 R";
      }
      objs.push_back(ocfix::streamObject("", parts[i]));
      contents += " " + std::to_string(objs.size()) + " 0 R";
    }
    objs[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Properties << /X 4 0 R >> >> "
              "/Contents [" + contents + " ] >>";
    return rawPdfText(objs, "%PDF-1.5\n", " /Root 1 0 R");
  };
  {
    auto r = TPDFReader::CreateFromMemory(pdf(true));
    auto* contents = asArray(r->getPageContentObjects(r->getPageObject(1)));
    ASSERT_NE(contents, nullptr);
    EXPECT_THROW(r->getStreamBytes(asStream(r->getDirectPDFObject(contents->getItems(1), false))), EPDFError)
        << "the fixture's broken stream reads as broken";
  }
  EXPECT_EQ(filteredTokens(pdf(true), 1), filteredTokens(pdf(false), 1));
}

}  // namespace
