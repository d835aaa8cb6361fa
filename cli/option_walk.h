// The option walk both console programs share: words 1 and 2 are the
// program's two names, every word is looked up in lower case in the program's
// own table, a value option takes the next word when there is one, and
// "-mem" always takes it. Each program keeps its table and its record; the
// builders below map option words onto the record's fields.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codepage.h"
#include "console_words.h"
#include "data_types.h"
#include "console_handoff.h"

namespace cli {

std::string lowerWord(std::string s);
// A whole decimal integer with an optional sign; anything else is no integer.
bool parseWholeInt(const std::string& s, int32_t& out);
// A value that must be a whole number: false with `failure` saying so when
// it is none.
bool wholeNumberValue(const char* option, const std::string& value, std::string& failure, int32_t& out);
// Leading and trailing blanks and control characters removed.
std::string trimControls(const std::string& s);
// The key length "-owner" and "-user" encode for: "-aes256" anywhere on the
// line, then "-aes256v2"/"-aes256r6", win over the current one.
int keyLengthForPasswords(const TParamWords& words, int current);
// "-mem": "lo"/"low" 0, "hi"/"high" 2, else the integer, 1 when none.
int32_t memUsageValue(const std::string& value);
// Whether the output version text names a version the writer takes (1.x,
// 2.x, a bare minor digit, or either with an extension level); any other
// text leaves the writer's default version.
bool isRecognisedVersionText(const std::string& ver);

// What a value option does with a value it cannot take, for the warning
// "<option> <value> <what>": empty when the value is one it takes. Each value
// option that takes only some values names its check in its table entry.
using TValueCheck = std::function<std::string(const std::string& value)>;
std::string checkVersion(const std::string& value);
std::string checkPageMode(const std::string& value);
std::string checkPageLayout(const std::string& value);
std::string checkPermissions(const std::string& value);
std::string checkMemUsage(const std::string& value);
std::string checkOpenPage(const std::string& value);
std::string checkOpenMagn(const std::string& value);

// User: a command line or a list-file line. Handoff: the words of an
// automation object (console_handoff.h): the first two words are the file
// names whatever they hold, and the hand-off's own words are accepted.
enum class TParseMode { User, Handoff };

enum class OptionKind { Flag, Value, Mem };

template <class Cmd>
struct TOption {
  OptionKind kind;
  // Returns false when the value does not parse (the walk stops there).
  std::function<bool(Cmd&, const std::string& value, const TParamWords&)> apply;
  TValueCheck check;  // none: every value is taken as it is
};

template <class Cmd>
using TOptionTable = std::unordered_map<std::string, TOption<Cmd>>;

// Builds a table over the option record `Params` held in `Cmd::params`.
template <class Cmd, class Params>
class TOptionTableBuilder {
 public:
  using Apply = std::function<bool(Cmd&, const std::string&, const TParamWords&)>;
  explicit TOptionTableBuilder(TOptionTable<Cmd>& table) : t_(table) {}

  void flag(std::initializer_list<const char*> names, std::function<void(Params&)> f) {
    for (const char* n : names)
      t_.emplace(n, TOption<Cmd>{OptionKind::Flag, [f](Cmd& c, const std::string&, const TParamWords&) {
                                   f(c.params);
                                   return true;
                                 },
                                 {}});
  }
  void value(std::initializer_list<const char*> names, Apply f, TValueCheck check = {}) {
    for (const char* n : names) t_.emplace(n, TOption<Cmd>{OptionKind::Value, f, check});
  }
  void mem(std::initializer_list<const char*> names) {
    for (const char* n : names)
      t_.emplace(n, TOption<Cmd>{OptionKind::Mem,
                                 [](Cmd& c, const std::string& v, const TParamWords&) {
                                   c.params.memUsage = memUsageValue(v);
                                   return true;
                                 },
                                 &checkMemUsage});
  }
  // Text as typed.
  void text(std::initializer_list<const char*> names, UnicodeString Params::*field) {
    value(names, [field](Cmd& c, const std::string& v, const TParamWords&) {
      c.params.*field = v;
      return true;
    });
  }
  // Bytes in the ANSI code page; `encrypts` switches encryption on.
  void ansi(std::initializer_list<const char*> names, RawByteString Params::*field, bool encrypts,
            TValueCheck check = {}) {
    value(
        names,
        [field, encrypts](Cmd& c, const std::string& v, const TParamWords&) {
          c.params.*field = unicodeToAnsi(v);
          if (encrypts) c.params.encrypt = true;
          return true;
        },
        check);
  }
  // A password encoded for the key length the whole line asks for.
  void password(const char* name, RawByteString Params::*field);
  // The hand-off's encryption words both objects send (console_handoff.h):
  // encryption without passwords, a 40-bit key, encrypted metadata.
  void handoffEncryption() {
    flag({kHandoffEncrypt}, [](Params& p) { p.encrypt = true; });
    flag({kHandoffKeyLength40}, [](Params& p) {
      p.encryptKeyLength = 40;
      p.aes = false;
    });
    flag({kHandoffEncryptMeta}, [](Params& p) { p.encryptMeta = true; });
  }

 private:
  TOptionTable<Cmd>& t_;
};

// What a walk noticed besides the options it applied.
struct TWalkNotes {
  // What to warn about on standard error (the program puts "warning: " in
  // front): option words that are no option, value options without their
  // value, values an option cannot take. Such words are skipped (a value is
  // used as its option's check says); the job runs.
  std::vector<std::string> warnings;
  // A word that is no option, no option's value and neither of the two names
  // (a third file name, most often): the walk stops there and no job may run,
  // as the words meant something the program would not do.
  std::string strayWord;
  // The unknown option word just before the stray word, if any: the stray
  // word was most likely meant as its value.
  std::string strayAfter;
  // Word 2 was an option, so the command names no output: a stray word
  // after it was most likely meant as the output.
  bool optionInPlaceOfOutput = false;
  // Word 1 was an option of the table, so the names were typed after it.
  bool optionFirst = false;
};

// The failure text for notes.strayWord: `names` says what the two names are,
// `hint` what the user most likely meant, `output` what the second word names
// ("the output file"). After an option as word 1 it says that the names come
// first instead. The caller says what was not done.
std::string strayWordFailure(const TWalkNotes& notes, const std::string& names, const std::string& hint,
                             const std::string& output);

// What a stray word stopped, said after its failure text: the whole command,
// or a list file from the stray word's line on (the lines before it ran).
constexpr const char* kStrayStopsCommand = "; nothing was written";
constexpr const char* kStrayStopsList = "; nothing was written for this line or the lines after it";

// The warning for a value `check` refused, naming the option as typed.
std::string valueWarning(const std::string& option, const std::string& value, const std::string& what);

// Walks words 1 to the last. `names` receives words 1 and 2 before their
// lookup (with namesOnly, instead of it: the words are names whatever they
// hold); `other` sees a word the table does not hold and says whether it
// took it alone. Returns false at a value that does not parse and at a stray
// word (notes.strayWord).
template <class Cmd>
bool walkOptions(const TParamWords& words, Cmd& cmd, const TOptionTable<Cmd>& table,
                 const std::function<void(Cmd&, int index, const std::string& word)>& names, TWalkNotes& notes,
                 const std::function<bool(Cmd&, const std::string& lowered, const std::string& word)>& other = {},
                 bool namesOnly = false) {
  const int count = words.paramWordCount();
  int i = 1;
  std::string unknownBefore;  // the word before, when it was an unknown option
  while (i <= count) {
    const std::string word = words.paramWord(i);
    const std::string before = std::exchange(unknownBefore, std::string());
    if (i <= 2) names(cmd, i, word);
    if (i == 2 && !namesOnly && !word.empty() && word[0] == '-') notes.optionInPlaceOfOutput = true;
    if (i <= 2 && namesOnly) {
      ++i;
      continue;
    }
    const std::string lowered = lowerWord(word);
    auto it = table.find(lowered);
    if (i == 1 && it != table.end()) notes.optionFirst = true;
    if (it == table.end()) {
      // Word 1 is the first name whatever it holds; word 2 is the second
      // unless it begins with "-". An empty argument (a script's empty
      // variable in quotes) says nothing.
      const bool taken = word.empty() || (other && other(cmd, lowered, word));
      if (i == 1 && taken && !word.empty()) notes.optionFirst = true;
      if (!taken && i >= 2 && word[0] == '-') {
        notes.warnings.push_back(word + " is no option: ignored");
        unknownBefore = word;
      } else if (!taken && i >= 3) {
        notes.strayWord = word;
        notes.strayAfter = before;
        return false;
      }
      ++i;
      continue;
    }
    const TOption<Cmd>& opt = it->second;
    if (opt.kind == OptionKind::Flag) {
      opt.apply(cmd, {}, words);
      ++i;
    } else if (opt.kind == OptionKind::Mem || i < count) {
      // "-mem" takes the next word even when there is none.
      const std::string value = i < count ? words.paramWord(i + 1) : std::string();
      if (!opt.apply(cmd, value, words)) return false;
      if (opt.check)
        if (std::string what = opt.check(value); !what.empty()) notes.warnings.push_back(valueWarning(word, value, what));
      i += 2;
    } else {
      // A value option as the last word does nothing.
      if (i >= 2) notes.warnings.push_back(word + " needs a value: ignored");
      ++i;
    }
  }
  return true;
}

// Walks a command line in `mode`: words 1 and 2 go to `first` and `second`.
// A user's word 2 that begins with "-" is an option, so no output name; the
// hand-off's two names are names whatever they hold. Only `handoffTable`
// holds the hand-off's own words, so a user can never type them.
template <class Cmd>
bool walkCommandLine(const TParamWords& words, Cmd& cmd, TParseMode mode, const TOptionTable<Cmd>& userTable,
                     const TOptionTable<Cmd>& handoffTable, UnicodeString Cmd::*first, UnicodeString Cmd::*second,
                     TWalkNotes& notes,
                     const std::function<bool(Cmd&, const std::string& lowered, const std::string& word)>& other = {}) {
  const bool handoff = mode == TParseMode::Handoff;
  return walkOptions<Cmd>(
      words, cmd, handoff ? handoffTable : userTable,
      [=](Cmd& c, int index, const std::string& word) {
        if (index == 1) c.*first = word;
        if (index == 2) c.*second = !handoff && !word.empty() && word[0] == '-' ? std::string() : word;
      },
      notes, other, handoff);
}

}  // namespace cli

#include "pdf_crypt.h"

template <class Cmd, class Params>
void cli::TOptionTableBuilder<Cmd, Params>::password(const char* name, RawByteString Params::*field) {
  value({name}, [field](Cmd& c, const std::string& v, const TParamWords& w) {
    c.params.encryptKeyLength = keyLengthForPasswords(w, c.params.encryptKeyLength);
    c.params.*field = encodePassword(v, c.params.encryptKeyLength);
    c.params.encrypt = true;
    return true;
  });
}
