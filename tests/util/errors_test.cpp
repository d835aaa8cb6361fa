/*
 * Checks the text that reportError and reportErrorAnsi put in the EPDFError they throw, how each
 * overload joins its context, that a false flag throws nothing, that byte strings pass through the
 * code page, and what lastErrorText keeps.
 */
#include <gtest/gtest.h>

#include "codepage.h"
#include "utils.h"

namespace {

// Returns what() of an EPDFError thrown by f, or "<no error>" when f returns; any other exception
// passes on to the test.
std::string messageOf(void (*f)()) {
  try {
    f();
  } catch (const EPDFError& e) {
    return e.what();
  }
  return "<no error>";
}

// The Unicode overload joins context and message with a space, the Ansi one with ": ".
TEST(ReportError, MessagesJoinContextAsEachOverloadSays) {
  EXPECT_EQ(messageOf([] { reportError("Error reading trailer.", "readPDF", true); }),
            "readPDF Error reading trailer.");
  EXPECT_EQ(messageOf([] { reportError("Nil stream", "setStreamContent", true); }),
            "setStreamContent Nil stream");
  EXPECT_EQ(messageOf([] { reportErrorAnsi("x", "GetStreamContent", true); }), "GetStreamContent: x");
  EXPECT_EQ(messageOf([] { reportError("plain", true); }), "plain");
  EXPECT_EQ(messageOf([] { reportErrorAnsi("plain bytes", true); }), "plain bytes");
}

TEST(ReportError, RaiseFalseDoesNothing) {
  EXPECT_NO_THROW(reportError("a", false));
  EXPECT_NO_THROW(reportError("a", "ctx", false));
  EXPECT_NO_THROW(reportErrorAnsi("a", false));
  EXPECT_NO_THROW(reportErrorAnsi("a", "ctx", false));
}

TEST(ReportError, ByteStringsGoThroughTheCodePage) {
  // 0xE9 is e-acute in Windows-1252; the message is UTF-8 text.
  EXPECT_EQ(messageOf([] { reportErrorAnsi("caf\xE9", "ctx", true); }), "ctx: caf\xC3\xA9");
  // Unicode text is taken as it is.
  EXPECT_EQ(messageOf([] { reportError("caf\xC3\xA9", true); }), "caf\xC3\xA9");
}

TEST(ReportError, KeepsTheLastMessageOfTheThread) {
  EXPECT_THROW(reportError("first", "op", true), EPDFError);
  // lastErrorText gives the latest raised message, and the next one replaces it.
  EXPECT_EQ(lastErrorText(), "op first");
  EXPECT_THROW(reportErrorAnsi("second", "op", true), EPDFError);
  EXPECT_EQ(lastErrorText(), "op: second");
}

}  // namespace
