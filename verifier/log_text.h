// How bytes that the caller controls (the name and the phone field of the
// exchange record) and the texts of an entry (the status, the ERR line's
// detail, which may be a file name from rv.cfg) are written into the
// activity log, so that no caller can forge or break a log line, not even
// on the terminal of a sysop who reads the log with cat or tail -f.
//
// In the log file: a CR is written as the two characters \r, an LF as \n,
// a backslash as \\, and every other control byte (00h to 1Fh, and 7Fh) as
// \x and two upper-case hexadecimal digits (ESC is \x1B); bytes from 80h up
// (code page 437 letters) are kept as they are. A backslash in the log is
// therefore always the start of one of these forms, and the original bytes
// can be told back exactly. It is the log's own form, read back by
// LogFileBytes, and so stays here with the log.
//
// On a terminal (the error stream, when the log cannot be written): the log
// file's form passed through platform::TerminalSafeText, which writes every
// byte from 80h up as \x and two hexadecimal digits too, so nothing at all
// can reach the sysop's terminal as a control.
#ifndef VERIFIER_LOG_TEXT_H_
#define VERIFIER_LOG_TEXT_H_

#include <string>
#include <string_view>

namespace verifier {

// The log file's form of a text.
std::string LogFileText(std::string_view text);
// The bytes a text in the log file's form stands for: the inverse of
// LogFileText. A backslash that starts none of its forms (as in a log
// written before they were used) stands for itself.
std::string LogFileBytes(std::string_view text);
// The terminal's form of a text (see above): LogFileText's form through
// platform::TerminalSafeText, for the error stream.
std::string TerminalLogText(std::string_view text);

}  // namespace verifier

#endif  // VERIFIER_LOG_TEXT_H_
