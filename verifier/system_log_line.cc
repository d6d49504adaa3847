/*
 * Builds the system log line by escaping each part separately before joining them, and takes the
 * priority from the same error flag that lets the detail and the reason into the line.
 */
#include "verifier/system_log_line.h"

#include "platform/visible_text.h"

namespace verifier {

std::string SystemLogLineText(std::string_view directory, const LoggedEnding& ending,
                              std::string_view reason) {
  std::string line = platform::JournalText(directory) + ": " + platform::JournalText(ending.words);
  if (ending.with_caller) {
    if (!ending.caller.empty()) line += " - " + platform::Cp437JournalText(ending.caller);
    if (!ending.number.empty()) line += " at " + platform::Cp437JournalText(ending.number);
  }
  if (ending.error) {
    std::string why = platform::JournalText(ending.detail);
    // Without a detail the reason follows the colon directly, as in "ABORTED: (No such file or
    // directory)", with no second blank.
    if (!reason.empty()) why += (why.empty() ? "(" : " (") + platform::JournalText(reason) + ")";
    if (!why.empty()) line += ": " + why;
  }
  return line;
}

platform::SyslogPriority SystemLogLinePriority(const LoggedEnding& ending) {
  return ending.error ? platform::SyslogPriority::kWarning : platform::SyslogPriority::kInfo;
}

}  // namespace verifier
