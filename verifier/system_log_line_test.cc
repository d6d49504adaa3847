/*
 * Pins down the exact text and priority of a run's system log line. Two helpers build the endings:
 * Ending makes a plain one, and Aborted turns it into one with an ERR line. A table then varies
 * one part at a time, and a second test feeds control and high bytes through every part.
 */
#include "verifier/system_log_line.h"

#include <string>

#include "gtest/gtest.h"

namespace verifier {
namespace {

using platform::SyslogPriority;

// Leaves the error flag as LoggedEnding sets it; the cases that expect kInfo rely on that being
// false.
LoggedEnding Ending(const std::string& words, bool with_caller = false,
                    const std::string& caller = "", const std::string& number = "") {
  LoggedEnding ending;
  ending.written = true;
  ending.words = words;
  ending.with_caller = with_caller;
  ending.caller = caller;
  ending.number = number;
  return ending;
}

// The name and number are filled in even when with_caller is false, so those cases also show that
// an abort keeps them out of the line.
LoggedEnding Aborted(const std::string& detail, bool with_caller = false) {
  LoggedEnding ending = Ending("ABORTED", with_caller, "Joe Caller", "5550142");
  ending.error = true;
  ending.detail = detail;
  return ending;
}

TEST(SystemLogLineTest, TextAndPriorityOfEachKindOfEnding) {
  struct Case {
    const char* what;
    std::string directory;
    LoggedEnding ending;
    std::string reason, text;
    SyslogPriority priority;
  } cases[] = {
      {"validated", "/var/lib/bbs/node1", Ending("VALIDATED", true, "Joe Caller", "5550142"), "",
       "/var/lib/bbs/node1: VALIDATED - Joe Caller at 5550142", SyslogPriority::kInfo},
      {"the driver's failure with its reason", "/var/lib/bbs/node2", Aborted("NO FOSSIL"),
       "/dev/ttyS1: Permission denied",
       "/var/lib/bbs/node2: ABORTED: NO FOSSIL (/dev/ttyS1: Permission denied)",
       SyslogPriority::kWarning},
      {"an abort without a reason", "/n", Aborted("SIGTERM"), "", "/n: ABORTED: SIGTERM",
       SyslogPriority::kWarning},
      {"an abort that names the caller", "/n", Aborted("valid.txt", true),
       "No such file or directory",
       "/n: ABORTED - Joe Caller at 5550142: valid.txt (No such file or directory)",
       SyslogPriority::kWarning},
      {"an empty detail", "/n", Aborted(""), "No such file or directory",
       "/n: ABORTED: (No such file or directory)", SyslogPriority::kWarning},
      {"an empty detail and no reason", "/n", Aborted(""), "", "/n: ABORTED",
       SyslogPriority::kWarning},
      {"no number picked yet", "/n", Ending("USER ABORT", true, "Joe Caller"), "",
       "/n: USER ABORT - Joe Caller", SyslogPriority::kInfo},
      {"an empty name", "/n", Ending("NO CONNECT", true, "", "5550142"), "",
       "/n: NO CONNECT at 5550142", SyslogPriority::kInfo},
      {"the caller not named", "/n", Ending("LOST CARRIER", false, "Joe Caller", "5550142"), "",
       "/n: LOST CARRIER", SyslogPriority::kInfo},
      // A reason of no abort is not shown.
      {"a reason without an ERR line", "/n", Ending("INACTIVITY"), "why", "/n: INACTIVITY",
       SyslogPriority::kInfo},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message; EXPECT lets the remaining cases run after one fails.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SystemLogLineText(c.directory, c.ending, c.reason), c.text);
    EXPECT_EQ(SystemLogLinePriority(c.ending), c.priority);
  }
}

// The name and the number are code page 437, shown as the local screen
// shows them, in UTF-8; no control byte of any part reaches the journal.
TEST(SystemLogLineTest, NamesInUtf8AndNoControlByte) {
  // In code page 437, 82h is e acute, 81h is u umlaut, FFh is a no-break space and 9Bh is the cent
  // sign, each two bytes long in UTF-8.
  EXPECT_EQ(
      SystemLogLineText("/n", Ending("VALIDATED", true, "G\x82rard M\x81ller\xff", "555\x9b"), ""),
      "/n: VALIDATED - G\xc3\xa9rard M\xc3\xbcller\xc2\xa0 at 555\xc2\xa2");
  // An ending with both a caller and an ERR line, so that one call passes through every branch of
  // the text.
  LoggedEnding forged = Ending("VALIDATED", true, "Dee\x1b[2J\r\n<14>x", "555\t0142");
  forged.error = true;
  forged.detail = "valid\x07.txt";
  // The literals are split because a hex escape takes in all hex digits after it, so the d and e
  // of "de" would join \xb8. The directory's own UTF-8 bytes come through unchanged.
  EXPECT_EQ(SystemLogLineText("/srv/n\xc3\xb8"
                              "de\x1b",
                              forged, "line\none"),
            "/srv/n\xc3\xb8"
            "de\\x1B: VALIDATED - Dee\\x1B[2J\\x0D\\x0A<14>x at 555\\x090142: "
            "valid\\x07.txt (line\\x0Aone)");
}

}  // namespace
}  // namespace verifier
