// A PDF string token holding ASCII text in one of the text-string forms a
// file may use: PDFDocEncoding (a literal string), or UTF-8, UTF-16BE or
// UTF-16LE behind its byte order mark (a hex string).
#pragma once

#include <string>

namespace mt {

enum class TextForm { PDFDoc, Utf8, Utf16BE, Utf16LE };

inline std::string textStringToken(TextForm form, const std::string& ascii) {
  if (form == TextForm::PDFDoc) return "(" + ascii + ")";
  static const char digits[] = "0123456789ABCDEF";
  std::string bytes = form == TextForm::Utf8 ? "\xEF\xBB\xBF" : form == TextForm::Utf16BE ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (form == TextForm::Utf16BE) bytes += '\0';
    bytes += c;
    if (form == TextForm::Utf16LE) bytes += '\0';
  }
  std::string hex = "<";
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex + ">";
}

}  // namespace mt
