#include "info_fixtures.h"

#include <fstream>
#include <sstream>

namespace it {

void InfoTest::unregisterClass(const std::string& progId) {
  const std::string file = regDir / "scrutar.reg";
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::string kept, section;
  auto flush = [&] {
    if (section.find("ProgID=" + progId + "\n") == std::string::npos) kept += section;
    section.clear();
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') flush();
    section += line + "\n";
  }
  flush();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << kept;
}

std::string makeDoc(const DocSpec& spec) {
  PdfBuilder b(spec.header);
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R " + spec.catalogExtra + " >>");
  std::string kids;
  for (int i = 0; i < spec.pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  b.obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(spec.pages) + " " + spec.pagesExtra +
               " >>");
  for (int i = 0; i < spec.pages; ++i) b.obj(3 + i, "<< /Type /Page /Parent 2 0 R " + spec.pageExtra + " >>");
  for (const auto& [n, content] : spec.extra) {
    if (content.rfind("raw:", 0) == 0) {
      b.offsets[n] = static_cast<int64_t>(b.body.size());
      b.raw(content.substr(4));
    } else if (content.rfind("stream:", 0) == 0) {
      // "stream:<dict inside>|<data>"
      const auto bar = content.find('|');
      b.stream(n, content.substr(7, bar - 7), content.substr(bar + 1));
    } else {
      b.obj(n, content);
    }
  }
  return b.finish("/Root 1 0 R " + spec.trailerExtra);
}

std::string qpdfTransform(const std::string& plain, const std::string& out, const std::string& args) {
  const int rc = mt::run("qpdf " + args + " " + mt::shellQuote(plain) + " " + mt::shellQuote(out) + " 2>/dev/null");
  return rc == 0 || rc == 3 ? out : std::string();
}

}  // namespace it
