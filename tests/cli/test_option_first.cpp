// An option typed before the file names: both programs say that the names
// come first, not a hint about joining inputs or quoting names, which would
// show the user the very command they typed.
#include <gtest/gtest.h>

#include "console.h"
#include "merge_program.h"
#include "split_program.h"

using namespace cli;

TEST(OptionFirst, TheNamesComeBeforeAnyOption) {
  struct Case {
    bool merge;
    std::vector<std::string> args;
    std::string stray;  // the word the walk stops at
  };
  const Case cases[] = {
      {true, {"-v", "a.pdf+b.pdf", "out.pdf"}, "out.pdf"},
      {true, {"-cos", "a.pdf", "o.pdf"}, "o.pdf"},
      {false, {"-p", "2", "a.pdf", "parts/"}, "a.pdf"},
      {false, {"-lin", "a.pdf", "parts/"}, "parts/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    TCaptureConsole console, errors;
    bool ran = false;
    int code;
    if (c.merge) {
      TMergeProgramIO io{console, "/opt/junctor/bin/junctorline",
                         [&ran](const TMergeCommand&, TMergeObserver&, TNotifyRecord&) {
                           ran = true;
                           return 0;
                         },
                         &errors};
      code = mergeProgramMain(c.args, io);
    } else {
      TSplitProgramIO io{console, "/opt/junctor/bin/partivaline",
                         [&ran](const TSplitCommand&, TSplitObserver&) {
                           ran = true;
                           return 0;
                         },
                         &errors};
      code = splitProgramMain(c.args, io);
    }
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(ran);
    const std::string names = c.merge ? "the input list nor the output file" : "the input file nor the output folder";
    EXPECT_EQ(errors.text(), "\"" + c.stray + "\" is neither an option, an option's value, " + names +
                                 ": the input and the output come first, before any option; nothing was written\n");
  }
}
