// The line a run's ending leaves in the system log, beside its lines in the
// activity log, so that a sysop whose host runs doors without a console
// still learns how each run ended, on which node, and why an abort aborted:
//
//   /var/lib/bbs/node1: VALIDATED - Joe Caller at 5550142
//   /var/lib/bbs/node2: ABORTED: NO FOSSIL (/dev/ttyS1: Permission denied)
//
// The node's directory, ": ", the status words of the run's last entry,
// " - " and the caller's name and " at " and the number where that entry
// names them, and after an ERR line ": ", its detail and, when the run gave
// one, the reason in parentheses (nothing when both are empty). The name and the number are code
// page 437 shown as their glyphs in UTF-8, as the local screen shows them, every control byte
// written \xHH; the other parts in the journal's form of platform/visible_text (control bytes but a
// tab as \xHH). An ending with an ERR line goes out as a warning, every other one as info.
#ifndef VERIFIER_SYSTEM_LOG_LINE_H_
#define VERIFIER_SYSTEM_LOG_LINE_H_

#include <string>
#include <string_view>

#include "platform/system_log.h"
#include "verifier/activity_log.h"

namespace verifier {

std::string SystemLogLineText(std::string_view directory, const LoggedEnding& ending,
                              std::string_view reason);
platform::SyslogPriority SystemLogLinePriority(const LoggedEnding& ending);

}  // namespace verifier

#endif  // VERIFIER_SYSTEM_LOG_LINE_H_
