// Handing a job to its console program: the words of the hand-off, passed on
// the program's standard input, and the run that reads the job's result back
// from the program's exit status. The merge and the split objects both use it.
//
// The words travel counted (each its length, then its bytes) on a socket,
// never as arguments and never as one quoted text or with a separator byte: a
// value, whatever bytes it holds (a NUL too), can never end its word early and
// add a switch, and no
// password is visible among the process's arguments. The program reads them
// as a hand-off: the first two words are the input and the output name
// whatever they hold (an input named "jobs.txt" is no list file), and a few
// words that only the hand-off uses carry fields whose user words would set
// more than the field (see kHandoff...). The program therefore gets exactly
// the object's options, and both routes give the same output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data_types.h"
#include "exit_codes.h"

// The one argument of a console run whose words come on standard input.
inline constexpr const char* kWordsOnStdin = "--junctor-words-on-stdin";

// Words of the hand-off alone, which a console program accepts only from the
// hand-off: the encryption words both hand-offs send.
inline constexpr const char* kHandoffEncrypt = "-encrypt";          // encrypt := True
inline constexpr const char* kHandoffKeyLength40 = "-rc4-40";       // 40-bit RC4
inline constexpr const char* kHandoffEncryptMeta = "-encryptmeta";  // encryptMeta := True

struct THandoffPasswords {
  // The client's own texts, so the program derives the same key bytes; when
  // empty, the bytes in the record are turned back into text.
  UnicodeString owner;
  UnicodeString user;
};

// Appends to a hand-off's words: a switch when its condition holds, or a
// switch followed by its value.
struct THandoffWords {
  std::vector<std::string>& w;
  void sw(bool cond, const char* word) const {
    if (cond) w.emplace_back(word);
  }
  void val(bool cond, const char* word, const std::string& value) const {
    if (cond) {
      w.emplace_back(word);
      w.push_back(value);
    }
  }
};

// The word groups both hand-offs send alike: the records of both jobs name
// these settings the same.
template <class Params>
void appendHandoffRemovals(const THandoffWords& h, const Params& p) {
  h.sw(p.removeAnnotations, "-annots");
  h.sw(p.removeAcroForms, "-forms");
  h.sw(p.removePageLabels, "-labels");
  h.sw(p.removeLayers, "-layers");
  h.sw(p.removeNamedDests, "-dests");
  h.sw(p.removeArticleThreads, "-articlethreads");
  h.sw(p.removeTaggedInfo, "-removetagged");
  h.sw(p.removeEmbeddedFiles, "-embedded");
}
template <class Params>
void appendHandoffWindowSwitches(const THandoffWords& h, const Params& p) {
  h.sw(p.hideMenuBar, "-hidemenubar");
  h.sw(p.hideToolbar, "-hidetoolbar");
  h.sw(p.hideWindowUI, "-hidewindowui");
  h.sw(p.fitWindow, "-fitwindow");
  h.sw(p.centerWindow, "-centerwindow");
}
template <class Params>
void appendHandoffDocumentInfo(const THandoffWords& h, const Params& p) {
  h.val(!p.docAuthor.empty(), "-author", p.docAuthor);
  h.val(!p.docTitle.empty(), "-title", p.docTitle);
  h.val(!p.docSubject.empty(), "-subject", p.docSubject);
  h.val(!p.docKeywords.empty(), "-keywords", p.docKeywords);
  h.val(!p.originTool.empty(), "-creator", p.originTool);
}

// The encryption words both hand-offs send when encryption is on: the
// switch itself, the key length before the passwords, the client's own
// password texts, the metadata choice either way, attachments only and the
// permissions.
void appendHandoffEncryption(std::vector<std::string>& words, bool aes, int32_t keyLength, bool encryptMeta,
                             bool onlyAttachments, const RawByteString& ownerPwd, const RawByteString& userPwd,
                             const RawByteString& perms, const THandoffPasswords& pwds);

// The files a console run is expected to write, as they were before the run:
// one output file, or the files of an output folder. A run that reports
// success must have created or replaced one of them.
class THandoffOutputs {
 public:
  // The output file `name` (a relative name is the current directory's, where
  // the program runs).
  static THandoffOutputs file(const std::string& name);
  // The files directly in `folder` ("" is the current directory).
  static THandoffOutputs folder(const std::string& folder);

  // A watched file is new or another file than before (identity, size or
  // times changed): this run wrote it. nullopt when a look at the outputs
  // failed (before the run or now): nothing is known then, and `why` names
  // what could not be looked at and the system's reason.
  std::optional<bool> written(std::string& why) const;
  // How messages name what was expected.
  const std::string& shown() const { return shown_; }

 private:
  struct TStamp {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };
  using TFound = std::vector<std::pair<std::string, TStamp>>;
  // false with `why` set when the look failed; a file that is not there is
  // no failure.
  static bool stampOf(const std::string& path, TStamp& st, bool& found, std::string& why);
  bool scan(TFound& found, std::string& why) const;

  std::string path_;  // the file, or the folder
  bool isFolder_ = false;
  std::string shown_;
  TFound before_;           // sorted by name
  std::string beforeWhy_;  // the look before the run failed: why
};

// For tests: the looks at a run's outputs (opendir, readdir, stat) fail with
// what `fail` answers for the path looked at (an errno; 0 lets the call
// through). An empty function ends it.
void setHandoffLookFailure(std::function<int(const std::string& path)> fail);

// The result of a console run that ended with success but wrote none of the
// outputs it was asked for: the output stage's failure (-125, the output file
// not finished), folded as the program folds its codes.
inline constexpr int32_t kHandoffNoOutputResult = cli::foldExitCode(-125);

// Runs the console program with `words` and returns the job's result code
// read back from its run status (cli::resultFromRunStatus); nullopt when the
// program cannot be started, so the caller can run the job in process instead.
// A program that started is never taken for one that could not: where its
// status cannot be read (the host ignores SIGCHLD or reaps its children), the
// status the program sent back on its standard input counts, and without one
// the job fails (-1) with a line on standard error naming the program and
// the cause. A run that reports success without having written `outputs`
// gives kHandoffNoOutputResult, and a line on standard error names the program;
// where the outputs could not be looked at the program's success stands, and
// the line names what could not be looked at and why. A program ended by a
// signal is told by that signal, and one that said it ran out of memory (its
// own failure line, or the C library's fatal one) as out of memory.
std::optional<int32_t> runConsoleHandoff(const std::string& programPath, const std::vector<std::string>& words,
                                         const THandoffOutputs& outputs);

