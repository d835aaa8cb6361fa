// Layer removal over a page naming many fonts: 20,000 hidden text operators
// over 1,100 fonts, each needing its advance. Measured against the same page
// imported with its layers, in the same run; maxrss_MB is the process's peak.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "pdf_write_pages.h"
#include "pdf_writer.h"
#include "raw_pdf.h"
#include "temp_files.h"

namespace {

constexpr int kFonts = 1100;
constexpr int kOperators = 20000;

// Composite fonts that share one width array of 65,536 entries (each its
// own descendant), or simple fonts with widths of their own.
std::string manyFontsPdf(bool composite) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [3 0 R] /D << /OFF [3 0 R] >> >> >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", "<< /Type /OCG /Name (Off) >>", "", "", ""};
  std::string widths = "[0 [";
  for (int i = 0; i < 65536; ++i) widths += i % 7 ? " 500" : " 612";
  widths += "]]";
  objs[5] = widths;  // object 6
  std::string fonts;
  for (int f = 0; f < kFonts; ++f) {
    if (composite) {
      objs.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F /W 6 0 R /DW 1000 >>");
      const size_t kid = objs.size();
      objs.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts [" +
                     std::to_string(kid) + " 0 R] >>");
    } else {
      std::string w = "[";
      for (int c = 32; c < 127; ++c) w += " " + std::to_string(400 + (c * 7 + f) % 300);
      objs.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 32 /LastChar 126 /Widths " + w +
                     "] >>");
    }
    fonts += " /F" + std::to_string(f) + " " + std::to_string(objs.size()) + " 0 R";
  }
  std::string content;
  for (int i = 0; i < kOperators; ++i)
    content += "/OC /H BDC /F" + std::to_string(i * 7 % kFonts) + " 10 Tf (ABCD) Tj EMC\n";
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Properties << /H 3 0 R >> /Font <<" +
            fonts + " >> >> /Contents 5 0 R >>";
  objs[4] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  return rawPdfText(objs, "%PDF-1.7\n", " /Root 1 0 R");
}

void BM_HiddenTextManyFonts(benchmark::State& state, bool composite, bool removeLayers) {
  const std::string in = getTempFileName() + ".pdf";
  const std::string out = getTempFileName() + ".pdf";
  std::ofstream(in, std::ios::binary) << manyFontsPdf(composite);
  TWritePagesOptions o;
  o.configure = [removeLayers](TPDFWriter& w) { w.setRemoveLayers(removeLayers); };
  for (auto _ : state) writeFilesToFile({in}, out, o);
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["maxrss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  deleteFileQuiet(in);
  deleteFileQuiet(out);
}

// Layers removed first, so the peak is theirs.
BENCHMARK_CAPTURE(BM_HiddenTextManyFonts, compositeLayersRemoved, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_HiddenTextManyFonts, simpleLayersRemoved, false, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_HiddenTextManyFonts, compositeLayersKept, true, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_HiddenTextManyFonts, simpleLayersKept, false, false)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
