// The text of a small classic PDF file: a header, numbered objects (object
// i + 1 is objs[i]), a cross-reference table with their offsets and a
// trailer. For the samples the demos and tests generate; real output is the
// writer's.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// header: the whole first line(s), e.g. "%PDF-1.4\n"; trailerEntries: what
// the trailer holds besides /Size, e.g. " /Root 1 0 R".
inline std::string rawPdfText(const std::vector<std::string>& objs, const std::string& header = "%PDF-1.4\n",
                              const std::string& trailerEntries = " /Root 1 0 R") {
  std::string out = header;
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + trailerEntries + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}
