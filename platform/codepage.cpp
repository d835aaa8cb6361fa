#include "codepage.h"
std::string ansiCodePage() { return "WINDOWS-1252"; }
void setAnsiCodePage(const std::string&) {}
uint32_t ansiCodePageGeneration() { return 0; }
std::string ansiToUnicode(const std::string& bytes) { return bytes; }
std::string unicodeToAnsi(const std::string& utf8) { return utf8; }
bool isAnsiRepresentable(const std::string&) { return true; }
std::u16string utf8ToUtf16(const std::string&) { return {}; }
std::string utf16ToUtf8(const std::u16string&) { return {}; }
