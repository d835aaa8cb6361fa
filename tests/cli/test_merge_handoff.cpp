#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "merge_console.h"
#include "merge_options.h"
#include "merge_program.h"

namespace fs = std::filesystem;

namespace {
std::string cwd() { return fs::current_path().string(); }
}  // namespace

TEST(MergeHandoff, DefaultRecord) {
  TMERGEparams p;
  EXPECT_EQ(buildMergeWords("/in.pdf", "/out.pdf", p),
            (std::vector<std::string>{"/in.pdf", "/out.pdf", "-openpage", "1", "-mem", "1"}));
  // Relative names are resolved against the caller's current directory.
  auto w = buildMergeWords("a.pdf+b.pdf", "o.pdf", p);
  EXPECT_EQ(w[0], cwd() + "/a.pdf+b.pdf");
  EXPECT_EQ(w[1], cwd() + "/o.pdf");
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
  ASSERT_TRUE(cli::parseMergeCommandLine(cli::TParamWords("/usr/bin/junctorline", words), cmd));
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
    TMergeHandoffPasswords original{"", c.keyLength >= 256 ? "\xC5\x81ukasz" : "\xC3\xA9t\xC3\xA9"};
    cli::TMergeCommand cmd;
    cli::parseMergeCommandLine(
        cli::TParamWords("/usr/bin/junctorline", buildMergeWords("/a.pdf", "/o.pdf", p, original)), cmd);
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
  EXPECT_EQ(runMergeConsole(script.string(), words), -2);  // status 254 is -2

  std::stringstream args, in;
  args << std::ifstream(dir / "args").rdbuf();
  in << std::ifstream(dir / "stdin").rdbuf();
  EXPECT_EQ(args.str(), std::string(kWordsOnStdin) + "\n");
  EXPECT_NE(in.str().find(std::string("-owner") + '\0' + "TopSecret" + '\0'), std::string::npos);
  EXPECT_EQ(cli::splitNulWords(in.str()), words);

  EXPECT_FALSE(runMergeConsole((dir / "missing").string(), words).has_value());
  fs::remove_all(dir);
}
