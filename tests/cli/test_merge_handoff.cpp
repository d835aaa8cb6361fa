#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "merge_console.h"
#include "merge_fixtures.h"
#include "merge_options.h"
#include "merge_program.h"
#include "process.h"

namespace fs = std::filesystem;

TEST(MergeHandoff, DefaultRecord) {
  TMERGEparams p;
  EXPECT_EQ(buildMergeWords("/in.pdf", "/out.pdf", p),
            (std::vector<std::string>{"/in.pdf", "/out.pdf", "-openpage", "1", "-mem", "1"}));
  // Names go as the client gave them: the program runs in the caller's
  // current directory, so relative names resolve as they do in process, and
  // an input list that begins with a line break keeps it.
  EXPECT_EQ(buildMergeWords("a.pdf+b.pdf", "o.pdf", p)[0], "a.pdf+b.pdf");
  EXPECT_EQ(buildMergeWords("\na.pdf", "", p)[0], "\na.pdf");
}

// The hand-off carries exactly the record: fields whose user words set more
// than the field, values the user words clamp, and file names the user
// parse would read as options or as a list file.
TEST(MergeHandoff, FieldsArriveExactlyAsTheRecordHoldsThem) {
  struct Case {
    const char* what;
    void (*set)(TMERGEparams&);
    std::string inFiles = "/a.pdf";
    std::string outFile = "/o.pdf";
  };
  const Case cases[] = {
      {"bookmarks file alone", [](TMERGEparams& p) { p.bookmarksFile = "/b.txt"; }},
      {"page bookmarks alone", [](TMERGEparams& p) { p.createPageBookmarks = true; }},
      {"new and page bookmarks", [](TMERGEparams& p) { p.createPageBookmarks = p.createNewBookmarks = true; }},
      {"open page 0", [](TMERGEparams& p) { p.openAtPage = 0; }},
      {"open page -5", [](TMERGEparams& p) { p.openAtPage = -5; }},
      {"zoom -3", [](TMERGEparams& p) { p.openMagn = -3; }},
      {"zoom 4", [](TMERGEparams& p) { p.openMagn = 4; }},
      {"encryption without passwords", [](TMERGEparams& p) { p.encrypt = true; }},
      {"40-bit key", [](TMERGEparams& p) { p.encrypt = true; p.encryptKeyLength = 40; }},
      {"metadata encrypted", [](TMERGEparams& p) { p.encrypt = true; p.encryptMeta = true; }},
      {"list file name", [](TMERGEparams&) {}, "jobs.txt"},
      {"input list that is an option word", [](TMERGEparams&) {}, "-lin", "-cos"},
      {"line break first", [](TMERGEparams&) {}, "\n/a.pdf+/b.pdf"},
      {"no output name", [](TMERGEparams&) {}, "/a.pdf", ""},
  };
  for (const Case& c : cases) {
    TMERGEparams p;
    initMergeParams(p);
    c.set(p);
    cli::TMergeCommand cmd;
    initMergeParams(cmd.params);
    ASSERT_TRUE(cli::parseMergeCommandLine(cli::TParamWords("/usr/bin/junctorline",
                                                            buildMergeWords(c.inFiles, c.outFile, p)),
                                           cmd, cli::TParseMode::Handoff))
        << c.what;
    EXPECT_EQ(cmd.inFiles, c.inFiles) << c.what;
    EXPECT_EQ(cmd.outFile, c.outFile) << c.what;
    EXPECT_EQ(cmd.params.bookmarksFile, p.bookmarksFile) << c.what;
    EXPECT_EQ(cmd.params.createNewBookmarks, p.createNewBookmarks) << c.what;
    EXPECT_EQ(cmd.params.createPageBookmarks, p.createPageBookmarks) << c.what;
    EXPECT_EQ(cmd.params.openAtPage, p.openAtPage) << c.what;
    EXPECT_EQ(cmd.params.openMagn, p.openMagn) << c.what;
    EXPECT_EQ(cmd.params.encrypt, p.encrypt) << c.what;
    EXPECT_EQ(cmd.params.encryptKeyLength, p.encryptKeyLength) << c.what;
    EXPECT_EQ(cmd.params.encryptMeta, p.encryptMeta) << c.what;
    EXPECT_FALSE(cmd.params.Lin) << c.what;
    EXPECT_FALSE(cmd.params.COS) << c.what;
  }
}

// The hand-off's own words mean nothing to a user's command line: they are
// unknown words, and the value after one is a stray word that stops the parse.
TEST(MergeHandoff, HandoffWordsAreNotUserWords) {
  cli::TMergeCommand cmd;
  initMergeParams(cmd.params);
  ASSERT_TRUE(cli::parseMergeCommandLine(
      cli::TParamWords("/usr/bin/junctorline", {"a.pdf", "o.pdf", kHandoffEncrypt, kHandoffPageBookmarks}), cmd));
  EXPECT_EQ(cmd.notes.warnings.size(), 2u);
  for (const auto& [option, value] : {std::pair{kHandoffOpenPage, "0"}, std::pair{kHandoffBookmarksFile, "b.txt"}}) {
    EXPECT_FALSE(cli::parseMergeCommandLine(cli::TParamWords("/usr/bin/junctorline", {"a.pdf", "o.pdf", option, value}),
                                            cmd))
        << option;
    EXPECT_EQ(cmd.notes.strayWord, value);
    EXPECT_EQ(cmd.notes.strayAfter, option);
  }
  EXPECT_FALSE(cmd.params.encrypt);
  EXPECT_FALSE(cmd.params.createPageBookmarks);
  EXPECT_EQ(cmd.params.openAtPage, 1);
  EXPECT_EQ(cmd.params.bookmarksFile, "");
}

TEST(MergeHandoff, WordsRoundTripThroughTheProgramsParser) {
  TMERGEparams p;
  p.Lin = true;
  p.docTitle = "Title \"with quotes\" -lin junctorline";
  p.docAuthor = " spaced  author ";
  p.User = "-cos";
  p.encrypt = true;
  p.aes = true;
  p.encryptKeyLength = 256;
  p.ownerPwd = "own\xC3\xA9r \" -skip";  // UTF-8 bytes for a 256-bit key
  p.encryptMeta = true;
  p.perms = "pc";
  p.openMagn = -3;
  p.createCollection = 0;
  p.memUsage = 2;
  const auto words = buildMergeWords("/dir with junctorline/a.pdf", "/o.pdf", p);

  cli::TMergeCommand cmd;
  ASSERT_TRUE(cli::parseMergeCommandLine(cli::TParamWords("/usr/bin/junctorline", words), cmd,
                                         cli::TParseMode::Handoff));
  EXPECT_EQ(cmd.inFiles, "/dir with junctorline/a.pdf");
  EXPECT_EQ(cmd.outFile, "/o.pdf");
  EXPECT_EQ(cmd.params.docTitle, p.docTitle);
  EXPECT_EQ(cmd.params.docAuthor, p.docAuthor);
  EXPECT_EQ(cmd.params.User, "-cos");
  EXPECT_FALSE(cmd.params.COS);
  EXPECT_FALSE(cmd.params.SkipErrors);
  EXPECT_TRUE(cmd.params.Lin);
  EXPECT_TRUE(cmd.params.encrypt);
  EXPECT_TRUE(cmd.params.aes);
  EXPECT_EQ(cmd.params.encryptKeyLength, 256);
  EXPECT_EQ(cmd.params.ownerPwd, p.ownerPwd);
  EXPECT_TRUE(cmd.params.encryptMeta);
  EXPECT_EQ(cmd.params.perms, "pc");
  EXPECT_EQ(cmd.params.createCollection, 0);
  EXPECT_EQ(cmd.params.memUsage, 2);
}

TEST(MergeHandoff, EveryEncryptionChoiceReachesTheProgram) {
  struct Case {
    bool aes;
    int32_t keyLength;
  };
  for (Case c : {Case{false, 40}, Case{false, 128}, Case{true, 128}, Case{true, 256}, Case{true, 257}}) {
    TMERGEparams p;
    p.encrypt = true;  // no passwords, no permissions: still encrypted
    p.aes = c.aes;
    p.encryptKeyLength = c.keyLength;
    p.userPwd = c.keyLength >= 256 ? "\xC5\x81ukasz" : "\xE9t\xE9";
    THandoffPasswords original{"", c.keyLength >= 256 ? "\xC5\x81ukasz" : "\xC3\xA9t\xC3\xA9"};
    cli::TMergeCommand cmd;
    cli::parseMergeCommandLine(
        cli::TParamWords("/usr/bin/junctorline", buildMergeWords("/a.pdf", "/o.pdf", p, original)), cmd,
        cli::TParseMode::Handoff);
    EXPECT_TRUE(cmd.params.encrypt) << c.keyLength;
    EXPECT_EQ(cmd.params.aes, c.aes) << c.keyLength;
    EXPECT_EQ(cmd.params.encryptKeyLength, c.keyLength);
    EXPECT_EQ(cmd.params.userPwd, p.userPwd) << c.keyLength;
  }
}

TEST(MergeHandoff, PasswordsTravelOnStdinNotInArguments) {
  fs::path dir = fs::temp_directory_path() / ("jt_handoff_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path script = dir / "junctorline";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "args").string() << "\"\ncat > \""
      << (dir / "stdin").string() << "\"\nexit 254\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  TMERGEparams p;
  p.encrypt = true;
  p.ownerPwd = "TopSecret";
  auto words = buildMergeWords("/a.pdf", "/o.pdf", p);
  EXPECT_EQ(runConsoleHandoff(script.string(), words, THandoffOutputs::file("/o.pdf")), -2);  // status 254 is -2

  std::stringstream args, in;
  args << std::ifstream(dir / "args").rdbuf();
  in << std::ifstream(dir / "stdin").rdbuf();
  EXPECT_EQ(args.str(), std::string(kWordsOnStdin) + "\n");
  EXPECT_NE(in.str().find("6:-owner9:TopSecret"), std::string::npos);
  std::vector<std::string> read;
  EXPECT_TRUE(splitHandoffWords(in.str(), read));
  EXPECT_EQ(read, words);

  EXPECT_FALSE(runConsoleHandoff((dir / "missing").string(), words, THandoffOutputs::file("/o.pdf")).has_value());
  fs::remove_all(dir);
}

// A console program that ends without a result of its own (killed by a
// signal) must never come back as a stage code; the folded codes and the
// abort result do come back.
TEST(MergeHandoff, FakeProgramEndingsGiveTheirResults) {
  fs::path dir = fs::temp_directory_path() / ("jt_handoff_sig_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "junctorline";
  const std::pair<const char*, int32_t> cases[] = {
      {"kill -SEGV $$", -1}, {"kill -KILL $$", -1}, {"kill -TERM $$", -1}, {"kill -ABRT $$", -1},
      {"kill -INT $$", -1},  {"exit 247", -777},    {"exit 254", -2},      {"exit 255", -1},
      {"printf x > o.pdf; exit 0", 0},
  };
  for (auto [body, result] : cases) {
    fs::remove(script);
    fs::remove(dir / "o.pdf");
    std::ofstream(script) << "#!/bin/sh\nulimit -c 0\ncat >/dev/null\ncd " << mt::shellQuote(dir) << "\n"
                          << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_EQ(runConsoleHandoff(script.string(), {"/a.pdf", "/o.pdf"}, THandoffOutputs::file(dir / "o.pdf")),
              std::optional<int32_t>(result))
        << body;
  }
  fs::remove_all(dir);
}

// A program that ends with success must have written what it was asked for:
// a new output, or one that replaced (or rewrote) the file there before. A
// file left as it was, or only a job's hidden temporary file, is a failure
// that names the program; a failing program keeps its own result.
TEST(MergeHandoff, ASuccessThatWroteNothingFails) {
  const fs::path dir = fs::temp_directory_path() / ("jt_handoff_out_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path script = dir / "junctorline", parts = dir / "parts";
  struct Case {
    const char* what;
    bool folder;     // the split's output folder, else the merge's output file
    bool before;     // an output from an earlier run is there
    const char* body;
    int32_t result;
  };
  const Case cases[] = {
      {"nothing written", false, false, "exit 0", kHandoffNoOutputResult},
      {"earlier output untouched", false, true, "exit 0", kHandoffNoOutputResult},
      {"output written", false, false, "printf x > out.pdf", 0},
      {"earlier output rewritten", false, true, "printf y > out.pdf", 0},
      {"earlier output replaced", false, true, "printf y > new && mv new out.pdf", 0},
      {"a failure keeps its code", false, false, "exit 254", -2},
      {"no part written", true, false, "exit 0", kHandoffNoOutputResult},
      {"earlier parts untouched", true, true, "exit 0", kHandoffNoOutputResult},
      {"only a hidden temporary file", true, false, "printf x > parts/.in-1.pdf.1-AB.tmp", kHandoffNoOutputResult},
      {"a part written", true, true, "printf x > parts/in-2.pdf", 0},
      {"an earlier part rewritten", true, true, "printf y > parts/in-1.pdf", 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(parts);
    const fs::path earlier = c.folder ? parts / "in-1.pdf" : dir / "out.pdf";
    if (c.before) {
      std::ofstream(earlier) << "x";
      fs::last_write_time(earlier, fs::last_write_time(earlier) - std::chrono::hours(1));
    }
    std::ofstream(script) << "#!/bin/sh\ncat >/dev/null\ncd " << mt::shellQuote(dir) << "\n" << c.body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    const THandoffOutputs outputs =
        c.folder ? THandoffOutputs::folder(parts.string() + "/") : THandoffOutputs::file(dir / "out.pdf");
    ::testing::internal::CaptureStderr();
    const std::optional<int32_t> rc = runConsoleHandoff(script.string(), {"/a.pdf", "/o.pdf"}, outputs);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, std::optional<int32_t>(c.result)) << c.what;
    if (c.result == kHandoffNoOutputResult)
      EXPECT_NE(err.find(script.string()), std::string::npos) << c.what << ": " << err;
    else
      EXPECT_EQ(err, "") << c.what;
  }
  fs::remove_all(dir);
}

// A program that ends by a signal is told by it, and one that said it ran out
// of memory (its own failure line, the C library's fatal line, the C++
// library's word) as out of memory; its result stays what its status gives.
// A program that talks much before it fails is still read to its end.
TEST(MergeHandoff, AnEndBySignalOrForWantOfMemoryIsTold) {
  const fs::path dir = fs::temp_directory_path() / ("jt_handoff_end_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path script = dir / "junctorline";
  struct Case {
    const char* body;
    int32_t result;
    std::string told;  // after the program's name; "" for no line
  };
  const Case cases[] = {
      {"kill -ABRT $$", -1, " ended by signal 6 (Aborted)\n"},
      {"kill -SEGV $$", -1, " ended by signal 11 (Segmentation fault)\n"},
      {"echo 'Fatal glibc error: failed to register TLS destructor: out of memory' >&2; kill -ABRT $$", -1,
       " ended by signal 6 (Aborted): out of memory\n"},
      {"echo \"terminate called after throwing an instance of 'std::bad_alloc'\" >&2; kill -ABRT $$", -1,
       " ended by signal 6 (Aborted): out of memory\n"},
      {"echo 'There was an error during merging!'; echo 'out of memory' >&2; exit 255", -1,
       " failed: out of memory\n"},
      {"head -c 1000000 /dev/zero | tr '\\0' x >&2; echo 'out of memory' >&2; exit 253", -3,
       " failed: out of memory\n"},
      {"echo 'a.pdf: invalid PDF document' >&2; exit 254", -2, ""},
  };
  for (const Case& c : cases) {
    fs::remove(script);
    std::ofstream(script) << "#!/bin/sh\nulimit -c 0\ncat >/dev/null\n" << c.body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    ::testing::internal::CaptureStderr();
    const std::optional<int32_t> rc =
        runConsoleHandoff(script.string(), {"/a.pdf", "/o.pdf"}, THandoffOutputs::file(dir / "o.pdf"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, std::optional<int32_t>(c.result)) << c.body;
    EXPECT_EQ(err, c.told.empty() ? "" : "The console program " + script.string() + c.told) << c.body;
  }
  fs::remove_all(dir);
}

// A look at the outputs that fails after the program reported success is no
// sign of a missing output: the success stands, and the line names what could
// not be looked at and the system's reason, never "did not write".
TEST(MergeHandoff, AFailedLookAtTheOutputsIsToldAsItself) {
  const fs::path dir = fs::temp_directory_path() / ("jt_handoff_look_" + std::to_string(::getpid()));
  const fs::path script = dir / "junctorline", parts = dir / "parts", out = dir / "out.pdf";
  struct Case {
    const char* what;
    bool folder;
    fs::path failing;     // the path whose look fails
    int err;
    bool onlyOnceWritten;  // the look fails once the program wrote; else before the run too
    std::string told;
  };
  const Case cases[] = {
      {"output file's stat", false, out, EIO, true, "cannot look at " + out.string() + ": Input/output error"},
      {"output folder's opendir", true, parts.string() + "/", EMFILE, true,
       "cannot read the folder " + parts.string() + "/: the job ran out of open files"},
      {"a part's stat", true, parts / "in-2.pdf", EIO, true,
       "cannot look at " + (parts / "in-2.pdf").string() + ": Input/output error"},
      {"output file's stat before the run", false, out, EIO, false,
       "cannot look at " + out.string() + ": Input/output error"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(parts);
    std::ofstream(parts / "in-1.pdf") << "x";
    std::ofstream(script) << "#!/bin/sh\ncat >/dev/null\ncd " << mt::shellQuote(dir) << "\n"
                          << (c.folder ? "printf x > parts/in-2.pdf" : "printf x > out.pdf") << "\n";
    fs::permissions(script, fs::perms::owner_all);
    const fs::path written = c.folder ? parts / "in-2.pdf" : out;
    setHandoffLookFailure([&](const std::string& path) {
      return path == c.failing.string() && (!c.onlyOnceWritten || fs::exists(written)) ? c.err : 0;
    });
    const THandoffOutputs outputs =
        c.folder ? THandoffOutputs::folder(parts.string() + "/") : THandoffOutputs::file(out.string());
    ::testing::internal::CaptureStderr();
    const std::optional<int32_t> rc = runConsoleHandoff(script.string(), {"/a.pdf", "/o.pdf"}, outputs);
    const std::string err = ::testing::internal::GetCapturedStderr();
    setHandoffLookFailure({});
    EXPECT_EQ(rc, std::optional<int32_t>(0)) << c.what;
    EXPECT_NE(err.find("The console program " + script.string() +
                       " reported success; its output could not be checked: " + c.told),
              std::string::npos)
        << c.what << ": " << err;
    EXPECT_EQ(err.find("did not write"), std::string::npos) << c.what << ": " << err;
    EXPECT_TRUE(fs::exists(written)) << c.what;
  }
  fs::remove_all(dir);
}
