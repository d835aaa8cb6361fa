// Splitting command lines and list-file lines into words.
//
// One rule serves the process's own arguments, every list-file line and the
// words the merge object hands over: blanks and control characters separate
// words, a double quote opens a stretch in which blanks belong to the word,
// and there is no escape (so no word can hold a double quote). Text is UTF-8;
// every separator is ASCII, so bytes of multi-byte characters are never
// taken for separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct ScannedWord {
  std::string word;  // empty when the text holds no further word
  size_t next = 0;   // position just behind the word
};

ScannedWord scanParamWord(std::string_view text, size_t pos);

// Every word of `text`, in order.
std::vector<std::string> splitParamWords(std::string_view text);

// Whether a list line gives its program no word: the splitter reads none (the
// line holds nothing but blanks, control bytes and empty quoted pairs, or a
// lone quote; DEL, a control byte too, counts as one), or only the program's
// own name. Such a line is an empty line, whatever bytes an editor or a script
// left on it; a quoted blank is a word.
bool holdsNoWord(const std::string& programPath, std::string_view text);

// A parsed command: word 0 is always the program's own path.
class TParamWords {
 public:
  TParamWords() = default;
  TParamWords(std::string programPath, std::vector<std::string> args);

  // From the process's arguments: argv[0] is the program.
  static TParamWords fromArgv(const std::string& programPath, int argc, char** argv);
  // From one list-file line: its first word is taken as the program word only
  // when its file name is the program's own, compared without case and
  // without an ".exe" ending; otherwise every word is an argument.
  static TParamWords fromListLine(const std::string& programPath, std::string_view line);

  int paramWordCount() const { return static_cast<int>(args_.size()); }
  // n = 0 gives the program's path; past the end gives an empty word.
  std::string paramWord(int n) const;

 private:
  std::string program_;
  std::vector<std::string> args_;
};

// Whether a name ends in ".txt", in any case: the word names a list file.
bool hasListFileExtension(const std::string& name);

// Why a list file ran no job: what its first line, or the file, held.
enum class TIdleList { EmptyFile, EmptyFirstLine, WordlessFirstLine };
std::string listFileWithoutJob(const std::string& listName, TIdleList why);

// A list file named by a folder: both programs say so alike.
std::string listFileIsFolder(const std::string& listName);

// Milliseconds between two readings of a 32-bit millisecond counter, allowing
// for one wrap of the counter.
uint32_t elapsedTicks(uint32_t start, uint32_t stop);
uint32_t tickCount();

// The running program's own file path (argv[0] resolved through /proc).
std::string programFilePath(const char* argv0);

}  // namespace cli
