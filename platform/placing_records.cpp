/*
 * Builds and parses the text of a placing record: a fixed first line, then the folder and the name
 * as length-prefixed fields, then any number of "file <dev> <ino>" lines. placingRecordHead gives
 * the start and placingRecordFile each appended line; readPlacingRecord reads them back in that
 * order.
 */
#include "placing_records.h"

#include <charconv>

namespace {

constexpr const char* kRecordMagic = "jt-record 1\n";
// Caps a field at 64 KiB, so a damaged length is refused before any copy.
constexpr size_t kMaxField = 1 << 16;

// "<length> <bytes>\n"
std::string recordField(const std::string& value) { return std::to_string(value.size()) + " " + value + "\n"; }

// Parses an unsigned decimal number ending at `end` from text at pos.
bool recordNumber(const std::string& text, size_t& pos, char end, unsigned long long& value) {
  const char* first = text.data() + pos;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // The number must be followed by `end`: "12" at the very end of the text fails.
  if (ec != std::errc() || ptr == first || ptr == last || *ptr != end) return false;
  pos = static_cast<size_t>(ptr - text.data()) + 1;
  return true;
}

bool readRecordField(const std::string& text, size_t& pos, std::string& value) {
  unsigned long long length = 0;
  // Room for the bytes and their newline: for "3 abc\n", pos is at 'a' and four bytes must remain.
  if (!recordNumber(text, pos, ' ', length) || length > kMaxField || text.size() - pos < length + 1 ||
      text[pos + length] != '\n')
    return false;
  value.assign(text, pos, static_cast<size_t>(length));
  pos += static_cast<size_t>(length) + 1;
  return true;
}

}  // namespace

std::string placingRecordHead(const std::string& folder, const std::string& name) {
  return kRecordMagic + recordField(folder) + recordField(name);
}

std::string placingRecordFile(dev_t dev, ino_t ino) {
  return "file " + std::to_string(static_cast<unsigned long long>(dev)) + " " +
         std::to_string(static_cast<unsigned long long>(ino)) + "\n";
}

bool readPlacingRecord(const std::string& text, TPlacingRecord& out) {
  const std::string magic = kRecordMagic;
  if (text.compare(0, magic.size(), magic) != 0) return false;
  size_t pos = magic.size();
  if (!readRecordField(text, pos, out.folder) || !readRecordField(text, pos, out.name)) return false;
  out.files.clear();
  // A file line that fails to parse ends the list; the files read before it stay and the record
  // still reads.
  while (text.compare(pos, 5, "file ") == 0) {
    pos += 5;
    unsigned long long dev = 0, ino = 0;
    if (!recordNumber(text, pos, ' ', dev) || !recordNumber(text, pos, '\n', ino)) break;
    out.files.emplace_back(static_cast<dev_t>(dev), static_cast<ino_t>(ino));
  }
  return true;
}
