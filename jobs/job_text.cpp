/*
 * Builds the texts the jobs write or report: PDF text strings, the Producer value, plain-words
 * causes for a refused open, and a NUL-byte check on file names that throws EPDFError.
 */
#include "job_text.h"

#include <filesystem>

#include "pdf_exception.h"
#include "pdf_text_strings.h"

RawByteString pdfTextString(const UnicodeString& text, bool forceUnicode) {
  return encodeTextString(text, forceUnicode);
}

RawByteString producerText(const std::string& product, int32_t major, int32_t minor, const std::string& build) {
  const std::string version = std::to_string(major) + "." + std::to_string(minor);
  std::string v;
  // Example with major 2 and minor 1: build "4.0.7" gives "product v4.0.7", build "7" gives
  // "product v2.1 build 7", and an empty or "0" build gives "product v2.1".
  if (!build.empty() && build != "0" && build.find('.') != std::string::npos) v = build;
  else if (!build.empty() && build != "0") v = version + " build " + build;
  else v = version;
  return product + " v" + v;
}

std::string openFailureCause(const std::string& file, const std::string& readerReason) {
  if (readerReason != "invalid PDF document!") return readerReason;
  std::error_code ec;
  // The error_code overload does not throw, so a file that cannot be measured (a missing one, say)
  // gets the header cause rather than the empty one.
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size == 0) return "the file is empty";
  return "no PDF header (\"%PDF-\") in its first 1024 bytes";
}

std::string openRefusal(const std::string& file, const std::string& readerReason) {
  const std::string head = "Cannot open file " + file + ": ";
  return readerReason.starts_with(head) ? readerReason.substr(head.size()) : std::string();
}

bool readerRefusedPassword(const std::string& readerReason) {
  return readerReason.find("Bad user password") != std::string::npos;
}

void refuseNulInFileName(const UnicodeString& name, const char* role) {
  if (name.find('\0') == std::string::npos) return;
  std::string shown;
  for (const char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  throw EPDFError(std::string("The ") + role + " name holds a NUL byte, which no file name can hold: " + shown);
}
