// How bytes that the caller controls (the name and the phone field of the
// exchange record) are written into the activity log, so that no caller can
// forge or break a log line.
//
// In the log file: a CR is written as the two characters \r, an LF as \n,
// and a backslash as \\; every other byte is kept as it is. A backslash in
// the log is therefore always the start of one of these three pairs, and the
// original bytes can be told back exactly.
//
// On a terminal (the error stream, when the log cannot be written): the log
// file's form, with every further control byte (below 20h, and 7Fh) and every
// byte from 80h up written as \x and two upper-case hexadecimal digits, so
// nothing the caller typed can reach the sysop's terminal as a control.
#ifndef VERIFIER_LOG_TEXT_H_
#define VERIFIER_LOG_TEXT_H_

#include <string>
#include <string_view>

namespace verifier {

// The log file's form of caller-controlled text.
std::string LogFileText(std::string_view text);
// A log line (already in the file's form) made safe for a terminal.
std::string TerminalSafeText(std::string_view line);
// The bytes a text in the log file's form stands for: the inverse of
// LogFileText. A backslash that starts none of its forms (as in a log
// written before they were used) stands for itself.
std::string LogFileBytes(std::string_view text);

}  // namespace verifier

#endif  // VERIFIER_LOG_TEXT_H_
