// LineConsole on a fuzzed line: texts out, drain waits, carrier checks and
// keyed input against a caller who types anything at any time, drops the
// carrier, and a driver that refuses bytes or never empties its output.
// Every answer must keep its shape, every ending must be inactivity or a
// lost carrier, and the sysop's terminal must see nothing unsafe.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "line/line_console.h"
#include "testing/fake_run_endings.h"
#include "testing/scripted_node.h"
#include "tests/fuzz/fuzz_caller.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/screen_capture.h"
#include "tests/fuzz/terminal_check.h"

namespace {

void CheckAnswer(const std::string& answer) {
  FUZZ_CHECK(!answer.empty() && answer.size() <= line::LineConsole::kMaxAnswer);
  const size_t cr = answer.find('\r');
  FUZZ_CHECK(cr == std::string::npos || cr == answer.size() - 1);
  FUZZ_CHECK(answer.size() == line::LineConsole::kMaxAnswer || cr == answer.size() - 1);
  for (char c : answer) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const platform::LocalDateTime start{2024, 12, 21, static_cast<int>(input.Byte() % 24), 59, 50, 0};
  fuzz::ScreenCapture capture(platform::TerminalScreen::Mode::kTerminal);
  fakes::ScriptedNode node(start, &capture.screen());
  fakes::VirtualClock& clock = node.clock;
  fakes::ScriptedLine* line = node.line;
  line::FossilPort port(node.driver, clock);  // on the driver unrecorded, for speed
  fakes::FakeRunEndings endings;
  line::LineConsole console(port, clock, capture.screen(), endings);

  const bool remote = input.Bool();
  const float limit = static_cast<float>(input.Range(0, 3000)) / 10.0f;
  console.set_remote_logon(remote);
  console.set_inactivity_limit(limit);
  console.set_mask(input.Bool());
  if (input.Byte() % 16 == 1) line->SetOpens(false);
  const bool open = port.Initialize() == platform::kFossilSignature;
  console.set_line_open(open);
  const std::string none;
  fuzz::ScriptCaller(input, *line, 10, &none, 0);

  int answers = 0;
  try {
    const int ops = input.Range(1, 8);
    for (int i = 0; i < ops; ++i) {
      switch (input.Byte() % 7) {
        case 0:
          console.SendBoth(input.Bytes(64));
          break;
        case 1:
          console.SendRemote(input.Bytes(64));
          break;
        case 2:
          console.ShowLocal(input.Bytes(64));
          break;
        case 3:
          console.WaitOutputDrained();
          break;
        case 4:
          console.CheckCarrier();
          break;
        case 5:
          console.set_mask(input.Bool());
          [[fallthrough]];
        default: {
          // A line the driver could not open brings no key and, behind the
          // virtual clock, no time either: a run never reads answers then
          // (it ends at the failed initialisation).
          if (!open) break;
          const double before = clock.Elapsed();
          CheckAnswer(console.ReadAnswer());
          // The limit counts from the call: an answer came in time.
          FUZZ_CHECK(clock.Elapsed() - before < limit + 2.0);
          ++answers;
          break;
        }
      }
    }
  } catch (const fakes::FakeRunEndings::Ended& ended) {
    using Ending = fakes::FakeRunEndings::Ending;
    FUZZ_CHECK(ended.ending == Ending::kInactivity || ended.ending == Ending::kLostCarrier);
    FUZZ_CHECK(endings.endings.size() == 1);
  }
  (void)answers;
  const std::string problem = fuzz::TerminalOutputProblem(capture.Finish(), true);
  if (!problem.empty()) {
    std::fprintf(stderr, "unsafe screen output: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
