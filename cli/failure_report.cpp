#include "failure_report.h"

#include <filesystem>

namespace cli {

void reportFailure(TConsole& console, TConsole& errors, const std::string& errorLine, const std::string& reason) {
  console.endLine();
  console.writeLine(errorLine);
  console.flush();
  errors.writeLine(reason);
}

std::string openFailureCause(const std::string& file, const std::string& readerReason) {
  if (readerReason != "invalid PDF document!") return readerReason;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size == 0) return "the file is empty";
  return "no PDF header (\"%PDF-\") in its first 1024 bytes";
}

}  // namespace cli
