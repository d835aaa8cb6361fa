// Interoperation with an independent PDF tool: streams our encoders write
// decode in qpdf, and streams qpdf writes (Flate, cross-reference streams
// with the PNG predictor) decode with ours. Skipped when qpdf or python3 is
// missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "filter_test_util.h"

namespace {

namespace fs = std::filesystem;

// Runs cmd through the shell with stderr discarded and reads stdout in 64 KiB chunks until end of
// file before pclose, so the child never blocks on a full pipe; success means exit status zero,
// and out receives the text even when the command fails.
bool run(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int rc = pclose(p);
  if (out) *out = std::move(text);
  return rc == 0;
}

void writeFile(const fs::path& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), std::streamsize(data.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Single quotes keep a path with spaces as one shell word.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// The fixed seed 42 makes the text identical on every run; the last line is cut so the result is
// exactly n bytes.
std::string pageLike(size_t n) {
  std::mt19937 rng(42);
  std::string s;
  while (s.size() < n) s += "BT /F1 " + std::to_string(rng() % 40) + " Tf " + std::to_string(rng() % 600) + " 700 Td (abc) Tj ET\n";
  s.resize(n);
  return s;
}

class Interop : public ObjectTest {
 protected:
  void SetUp() override {
    // After GTEST_SKIP in SetUp, TearDown still runs, and dir_ is still empty then, so nothing is
    // removed.
    if (!run("qpdf --version") || !run("python3 --version")) GTEST_SKIP() << "qpdf or python3 not available";
    // One directory per test name under the build tree, so the tests cannot overwrite each other's
    // files.
    dir_ = fs::path(JT_BINARY_DIR) / "filters_interop" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    generator_ = std::string(JT_SOURCE_DIR) + "/tests/fixtures/stream_pdf.py";
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Wraps the encoded streams (objects 4, 5, ...) in a file; returns its path.
  std::string wrap(const std::vector<std::pair<std::string, std::string>>& streams) {
    // Each stream's bytes go to s<i>.bin and are passed by path together with their dictionary
    // text; a failing generator is only an EXPECT, so the path is returned anyway.
    std::string cmd = "python3 " + quote(generator_) + " " + quote((dir_ / "f.pdf").string());
    for (size_t i = 0; i < streams.size(); ++i) {
      const fs::path data = dir_ / ("s" + std::to_string(i) + ".bin");
      writeFile(data, streams[i].first);
      cmd += " " + quote(data.string()) + " " + quote(streams[i].second);
    }
    EXPECT_TRUE(run(cmd)) << cmd;
    return (dir_ / "f.pdf").string();
  }
  std::string qpdfDecoded(const std::string& file, int obj) {
    std::string out;
    // --filtered-stream-data makes qpdf undo the stream's filters and predictor, so out holds the
    // fully decoded content.
    const std::string cmd = "qpdf --show-object=" + std::to_string(obj) + " --filtered-stream-data " + quote(file);
    EXPECT_TRUE(run(cmd, &out)) << cmd;
    return out;
  }

  fs::path dir_;
  std::string generator_;
};

TEST_F(Interop, QpdfDecodesWhatWeEncode) {
  const std::string plain = pageLike(300000);  // LZW passes its table reset several times
  std::string rows;  // two 5-byte rows, PNG Up filter
  // Each row is filter byte 2 (Up) followed by deltas 1,0,2,0,3; added to the row above, row r
  // decodes to r,0,2r,0,3r, e.g. row 3 is 3,0,6,0,9, which is what expectedRows holds.
  for (int r = 0; r < 40; ++r) rows += std::string("\x02\x01\x00\x02\x00\x03", 6);
  std::string expectedRows;
  for (int r = 1; r <= 40; ++r) expectedRows += std::string{char(r), 0, char(2 * r), 0, char(3 * r)};
  struct Case {
    std::string data;
    std::string dict;
    std::string expected;
  } cases[] = {
      {flateEncode(plain), "/Filter /FlateDecode", plain},
      {lzwEncode(plain), "/Filter /LZWDecode", plain},
      {runLengthEncode(plain), "/Filter /RunLengthDecode", plain},
      {ascii85Encode(plain), "/Filter /ASCII85Decode", plain},
      {asciiHexEncode(plain), "/Filter /ASCIIHexDecode", plain},
      {ascii85Encode(flateEncode(plain)), "/Filter [/ASCII85Decode /FlateDecode]", plain},
      {flateEncode(rows), "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>", expectedRows},
      {lzwEncode(rows), "/Filter /LZWDecode /DecodeParms << /Predictor 12 /Columns 5 >>", expectedRows},
  };
  std::vector<std::pair<std::string, std::string>> streams;
  for (const Case& c : cases) streams.emplace_back(c.data, c.dict);
  const std::string file = wrap(streams);
  // qpdf has to accept the generated file as a whole before each stream is compared.
  EXPECT_TRUE(run("qpdf --check " + quote(file)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The object number is the case index plus four, matching the numbering wrap gives its
    // streams.
    const std::string got = qpdfDecoded(file, int(i) + 4);
    EXPECT_TRUE(got == cases[i].expected) << cases[i].dict << ": " << got.size() << " bytes";
  }
  // Our own chain agrees on the predictor streams.
  TPDFStream* s = stream(flateEncode(rows), {{"Filter", name("FlateDecode")},
                                             {"DecodeParms", dict({{"Predictor", num(12)}, {"Columns", num(5)}})}});
  // Matching expectedRows shows that passing true yields content with both Flate and the predictor
  // undone.
  EXPECT_EQ(GetStreamContentAsString(s, true), expectedRows);
  destroyPDFObject(s);
}

// The integer after `key` in dictionary text, or def.
int64_t intAfter(const std::string& text, const std::string& key, int64_t def) {
  // Finds the first occurrence of key followed by a space and parses what follows with atoll, e.g.
  // "/Columns 5 >>" with key "/Columns" gives 5; a key followed by no digits gives 0, not def.
  const size_t at = text.find(key + " ");
  if (at == std::string::npos) return def;
  return std::atoll(text.c_str() + at + key.size() + 1);
}

TEST_F(Interop, WeDecodeWhatQpdfEncodes) {
  const std::string plain = pageLike(120000);
  // Neither stream is given a filter here, so the Flate data checked below is what qpdf writes
  // when it rewrites the file.
  const std::string source = wrap({{plain, ""}, {std::string(50000, 'z') + plain.substr(0, 7000), ""}});
  // Object streams and a cross-reference stream with the PNG predictor.
  const std::string packed = (dir_ / "p.pdf").string();
  // With --object-streams=generate qpdf also writes a cross-reference stream, which is where a PNG
  // predictor is expected.
  ASSERT_TRUE(run("qpdf --compress-streams=y --object-streams=generate " + quote(source) + " " + quote(packed)));

  std::vector<std::string> numbers;
  std::string xref;
  ASSERT_TRUE(run("qpdf --show-xref " + quote(packed), &xref));
  std::istringstream lines(xref);
  // Keeps the number before the slash from each line for an uncompressed generation-0 object, e.g.
  // a line starting "4/0: uncompressed" gives "4"; objects stored inside object streams are left
  // out.
  for (std::string l; std::getline(lines, l);)
    if (l.find("/0: uncompressed") != std::string::npos) numbers.push_back(l.substr(0, l.find('/')));
  // The cross-reference stream itself is not listed: it sits at startxref.
  const std::string bytes = readFile(packed);
  const size_t sx = bytes.rfind("startxref");
  ASSERT_NE(sx, std::string::npos);
  // Skips the nine characters of "startxref"; atoll then skips the line break and reads the byte
  // offset.
  const size_t xrefAt = size_t(std::atoll(bytes.c_str() + sx + 9));
  ASSERT_LT(xrefAt, bytes.size());
  // At that offset the object header starts with its number, e.g. "17 0 obj" gives 17.
  numbers.push_back(std::to_string(std::atoll(bytes.c_str() + xrefAt)));

  int checked = 0, predictors = 0;
  for (const std::string& n : numbers) {
    std::string dictText, raw;
    ASSERT_TRUE(run("qpdf --show-object=" + n + " " + quote(packed), &dictText));
    // Objects that are not streams, and streams without Flate, are skipped and not counted.
    if (dictText.find("Object is stream") == std::string::npos) continue;
    if (dictText.find("/FlateDecode") == std::string::npos) continue;
    ASSERT_TRUE(run("qpdf --show-object=" + n + " --raw-stream-data " + quote(packed), &raw));
    const std::string expected = qpdfDecoded(packed, std::stoi(n));
    // Only Flate is undone here; any predictor is undone separately below, so each stage of our
    // decoding is compared against qpdf's fully filtered output.
    std::string ours = flateDecode(raw);
    // A missing /Predictor defaults to 1, meaning no prediction, and a missing /Columns to 1.
    const int64_t predictor = intAfter(dictText, "/Predictor", 1);
    if (predictor > 1) {
      TPDFDictionary* parms =
          dict({{"Predictor", num(predictor)}, {"Columns", num(intAfter(dictText, "/Columns", 1))}});
      ours = DecodePredictor(ours, parms, nullptr);
      destroyPDFObject(parms);
      ++predictors;
    }
    EXPECT_TRUE(ours == expected) << "object " << n << ": " << ours.size() << " vs " << expected.size();
    ++checked;
  }
  EXPECT_GE(checked, 3);  // both streams, the object stream and the cross-reference stream
  EXPECT_GE(predictors, 1) << "no cross-reference stream with a predictor in qpdf's output";
}

}  // namespace
