#include "console_words.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>

namespace cli {

namespace {
bool isSeparator(unsigned char c) { return c >= 1 && c <= 32; }

std::string lowerAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The file name of a path in lower case and without an ".exe" ending, so a
// line spelled as the usage screens spell the program names it; its folders
// may be given with backslashes, as in lines written for the older platform.
std::string programName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  std::string name = lowerAscii(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}
}  // namespace

ScannedWord scanParamWord(std::string_view text, size_t pos) {
  ScannedWord out;
  const size_t n = text.size();
  for (;;) {
    while (pos < n && isSeparator(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= n || text[pos] == '\0') {
      out.next = pos;
      return out;
    }
    // An empty quoted pair between words never makes an empty word.
    if (text[pos] == '"' && pos + 1 < n && text[pos + 1] == '"') {
      pos += 2;
      continue;
    }
    break;
  }
  while (pos < n) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      ++pos;
      while (pos < n && text[pos] != '"' && text[pos] != '\0') out.word += text[pos++];
      if (pos < n && text[pos] == '"') ++pos;
      continue;
    }
    if (c <= 32) break;
    out.word += static_cast<char>(c);
    ++pos;
  }
  out.next = pos;
  return out;
}

std::vector<std::string> splitParamWords(std::string_view text) {
  std::vector<std::string> words;
  size_t pos = 0;
  for (;;) {
    ScannedWord w = scanParamWord(text, pos);
    if (w.word.empty()) break;
    words.push_back(std::move(w.word));
    pos = w.next;
  }
  return words;
}

bool holdsNoWord(const std::string& programPath, std::string_view text) {
  // DEL splits no words on a command line, where a name may hold it; a line
  // of nothing else still names no file.
  std::string withoutDel(text);
  std::erase(withoutDel, '\x7f');
  if (scanParamWord(withoutDel, 0).word.empty()) return true;
  return TParamWords::fromListLine(programPath, text).paramWordCount() == 0;
}

TParamWords::TParamWords(std::string programPath, std::vector<std::string> args)
    : program_(std::move(programPath)), args_(std::move(args)) {}

TParamWords TParamWords::fromArgv(const std::string& programPath, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return TParamWords(programPath, std::move(args));
}

TParamWords TParamWords::fromListLine(const std::string& programPath, std::string_view line) {
  std::vector<std::string> words = splitParamWords(line);
  // Only a first word that names this very program is the program word; a
  // title or path that merely contains the name never shifts the words.
  if (!words.empty() && programName(words.front()) == programName(programPath))
    words.erase(words.begin());
  return TParamWords(programPath, std::move(words));
}

std::string TParamWords::paramWord(int n) const {
  if (n == 0) return program_;
  if (n < 0 || n > static_cast<int>(args_.size())) return {};
  return args_[static_cast<size_t>(n - 1)];
}

bool hasListFileExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".txt";
}

std::string listFileWithoutJob(const std::string& listName, TIdleList why) {
  const char* const because =
      why == TIdleList::EmptyFile        ? "it is empty"
      : why == TIdleList::EmptyFirstLine ? "its first line is empty, and the list ends at the first empty line"
                                         : "its first line holds no word (beside the program's name), which ends the list as an empty line does";
  return "The list file " + listName + " holds no job: " + because;
}

std::string listFileIsFolder(const std::string& listName) { return "Folder, not a list file: " + listName; }

uint32_t elapsedTicks(uint32_t start, uint32_t stop) { return stop - start; }

uint32_t tickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string programFilePath(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t len = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (len > 0) return std::string(buf, static_cast<size_t>(len));
  std::error_code ec;
  auto p = std::filesystem::absolute(argv0 ? argv0 : "", ec);
  return ec ? std::string(argv0 ? argv0 : "") : p.string();
}

}  // namespace cli
