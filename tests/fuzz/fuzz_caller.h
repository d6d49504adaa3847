// Fuzz support: a caller and modem behind a ScriptedLine, scripted from fuzz
// input: keys typed at given times or in answer to given prompts, line
// noise, carrier drops and returns, a driver that refuses bytes or whose
// output sticks, and the speed at which polls pass time.
#ifndef TESTS_FUZZ_FUZZ_CALLER_H_
#define TESTS_FUZZ_FUZZ_CALLER_H_

#include <string>

#include "testing/scripted_line.h"
#include "tests/fuzz/fuzz_input.h"

namespace fuzz {

// Texts the verifier sends that a caller or a modem reacts to.
inline const char* const kPrompts[] = {
    "Ringhold v0.50b",
    "Which number is your modem connected to now: ",
    "<Y/N>",
    "Press <ENTER>.",
    "Click!",
    "ATZ",
    "ATD",
    "\r",
    "Please enter your password carefully: ",
    "Hit Any Key...",
};

// Adds up to `max_events` fuzzed events to `line`. `right_answers` are texts
// the caller may type whole (such as the password), so that a run can get
// past the checks that random keys almost never pass. Times stay within
// `max_seconds`.
inline void ScriptCaller(FuzzInput& input, fakes::ScriptedLine& line, int max_events,
                         const std::string* right_answers, int answer_count,
                         double max_seconds = 400) {
  static const double kPollSteps[] = {0.01, 0.05, 0.001, 0.5};
  line.SetPollStep(kPollSteps[input.Byte() % 4]);
  // Rare choices need a nonzero value, so that an input that has run out
  // takes the common road.
  if (input.Byte() % 8 == 1) line.SetCarrier(false);
  if (input.Byte() % 8 == 1) line.SetHangUpOnDtrLow(false);
  const int events = input.Range(0, max_events);
  for (int i = 0; i < events && !input.empty(); ++i) {
    const int kind = input.Byte() % 12;
    const double at = input.Range(0, static_cast<int>(max_seconds * 10)) / 10.0;
    const char* prompt = kPrompts[input.Byte() % (sizeof kPrompts / sizeof kPrompts[0])];
    switch (kind) {
      case 0:
        line.TypeKeys(input.Bytes(20));
        break;
      case 1:
      case 2: {
        const std::string keys = input.Bytes(20);
        line.OnSent(prompt, [keys](fakes::ScriptedLine& l) { l.TypeKeys(keys); });
        break;
      }
      case 3: {
        std::string keys = answer_count > 0 ? right_answers[input.Byte() % answer_count] : "";
        if (input.Bool()) keys += '\r';
        line.OnSent(prompt, [keys](fakes::ScriptedLine& l) { l.TypeKeys(keys); });
        break;
      }
      case 4: {
        const std::string keys = input.Bytes(20);
        line.AtTime(at, [keys](fakes::ScriptedLine& l) { l.TypeKeys(keys); });
        break;
      }
      case 5: {
        const std::string noise = input.Bytes(20);
        line.AtTime(at, [noise](fakes::ScriptedLine& l) { l.Arrive(noise); });
        break;
      }
      case 6:
        line.AtTime(at, [](fakes::ScriptedLine& l) { l.SetCarrier(false); });
        break;
      case 7:
        line.AtTime(at, [](fakes::ScriptedLine& l) { l.SetCarrier(true); });
        break;
      case 8: {
        // The callback answered: carrier some time after a text (a dial).
        const double delay = input.Range(0, 600) / 10.0;
        line.OnSent(prompt, [delay](fakes::ScriptedLine& l) {
          l.AtTime(l.Now() + delay, [](fakes::ScriptedLine& m) { m.SetCarrier(true); });
        });
        break;
      }
      case 9: {
        const int count = input.Range(-1, 40);
        line.AtTime(at, [count](fakes::ScriptedLine& l) { l.RefuseBytes(count); });
        break;
      }
      case 10: {
        const bool stuck = input.Bool();
        line.AtTime(at, [stuck](fakes::ScriptedLine& l) { l.SetOutputStuck(stuck); });
        break;
      }
      case 11:
        line.OnSent(prompt, [](fakes::ScriptedLine& l) { l.SetCarrier(false); });
        break;
    }
  }
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_CALLER_H_
