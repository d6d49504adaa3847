// A whole verifier run on the scripted line with a fuzzed node and caller:
// the settings (the files they name chosen from a safe set), the exchange
// record, the log and callback directory already there, and a caller who
// types anything at any time, drops the carrier and answers the callback or
// not. Whatever happens, the run ends with one of its exit codes, leaves
// only whole log lines of the log's vocabulary and whole directory records
// (one more only after a validation), and shows the sysop nothing unsafe.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bbsfiles/counted_string.h"
#include "bbsfiles/exit_info.h"
#include "platform/visible_text.h"
#include "testing/scripted_node.h"
#include "tests/fuzz/fuzz_caller.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/log_check.h"
#include "tests/fuzz/screen_capture.h"
#include "tests/fuzz/terminal_check.h"
#include "verifier/verifier.h"

namespace {

const char* const kLogNames[] = {"ringhold.log", "ringhold.log", "logs/node.log", "",
                                 "nodir/x.log"};
const char* const kDirectoryNames[] = {"callback.dir", "callback.dir", "", "nodir/x.dir"};
const char* const kTextNames[] = {"good.txt", "bad.txt", "ld.txt", "", "missing.txt"};
// Keys whose values the run takes as file names or as time limits: the fuzz
// input gives them only through the safe choices below, so that no input
// names a file outside the scratch directory or waits for ever.
const std::set<std::string> kGuardedKeys = {"LOGPATH",        "USERDIR",     "VALIDGOODBYE",
                                            "INVALIDGOODBYE", "LDGOODBYE",   "USERTIMEOUT",
                                            "MODEMTIMEOUT",   "MAXATTEMPTS", "WAITTIME"};
const char* const kKeys[] = {"SYSNAME1",  "SYSNAME2",   "PORT",        "DIALPREFIX", "LONGDISTANCE",
                             "MODEMINIT", "MODEMRESET", "MODEMSUFFIX", "OFFHOOK",    "ONHOOK",
                             "AREACODE",  "YOURCITYST", "HITANYKEY",   "areacode",   "port"};

std::string Pick(fuzz::FuzzInput& input, const char* const* names, size_t count) {
  return names[input.Byte() % count];
}

bool Guarded(const std::string& line) {
  const size_t blank = line.find(' ');
  return kGuardedKeys.count(platform::UpperCaseAscii(line.substr(0, blank))) != 0;
}

// The settings: the keys that name files or limits from the choices (an
// input that has run out gives the typical ones), free lines of any bytes
// from the content.
std::string Settings(fuzz::FuzzInput& choice, fuzz::FuzzInput& input, std::string* log_name,
                     std::string* dir_name) {
  // A 16-bit choice, or `typical` when it is 0.
  auto number = [&](int typical, int low, int high) {
    const uint16_t value = choice.U16();
    return value == 0 ? typical : low + value % (high - low + 1);
  };
  const std::string end = choice.Bool() ? "\n" : "\r\n";
  std::string text;
  const int lines = choice.Range(0, 10);
  for (int i = 0; i < lines; ++i) {
    std::string line;
    if (!choice.Bool()) {
      line = std::string(kKeys[choice.Byte() % (sizeof kKeys / sizeof kKeys[0])]) + " " +
             input.Bytes(24);
    } else {
      line = input.Bytes(40);
    }
    // A free-form line ends at its first line end; guarded keys are left out.
    const size_t cut = line.find_first_of("\r\n\x1a");
    if (cut != std::string::npos) line.resize(cut);
    if (!Guarded(line)) text += line + end;
  }
  *log_name = Pick(choice, kLogNames, sizeof kLogNames / sizeof kLogNames[0]);
  *dir_name = Pick(choice, kDirectoryNames, sizeof kDirectoryNames / sizeof kDirectoryNames[0]);
  text += "LOGPATH " + *log_name + end;
  text += "USERDIR " + *dir_name + end;
  text += "VALIDGOODBYE " + Pick(choice, kTextNames, 5) + end;
  text += "INVALIDGOODBYE " + Pick(choice, kTextNames, 5) + end;
  text += "LDGOODBYE " + Pick(choice, kTextNames, 5) + end;
  text += "USERTIMEOUT " + std::to_string(number(600, 0, 900) / 10.0) + end;
  text += "MODEMTIMEOUT " + std::to_string(number(300, 0, 600) / 10.0) + end;
  text += "MAXATTEMPTS " + std::to_string(number(2, -1, 3)) + end;
  text += "WAITTIME " + std::to_string(number(1, 0, 3)) + end;
  if (!choice.Bool()) text += "DIALPREFIX ATDT" + end;
  return text;
}

bbsfiles::ExitInfoRecord Caller(fuzz::FuzzInput& input) {
  bbsfiles::ExitInfoRecord record;
  // The host's bytes: arbitrary, from one byte of the input.
  uint32_t filler = input.Byte();
  for (uint8_t& byte : record.bytes()) {
    filler = filler * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(filler >> 16);
  }
  using bbsfiles::UserRecord;
  bbsfiles::UserRecord user = record.user();
  auto store = [&](size_t offset, size_t room) {
    bbsfiles::CountedString::Store(&user.bytes()[offset], room, input.Bytes(room));
    if (input.Byte() % 8 == 1) user.bytes()[offset] = input.Byte();  // any length byte
  };
  store(UserRecord::kNameOffset, UserRecord::kNameRoom);
  store(UserRecord::kPasswordOffset, UserRecord::kPasswordRoom);
  store(UserRecord::kPhone1Offset, UserRecord::kPhoneRoom);
  store(UserRecord::kPhone2Offset, UserRecord::kPhoneRoom);
  record.set_user(user);
  static const int16_t kSpeeds[] = {0, 300, 1200, 2400, 9600, 19200, 14400, -7936};
  record.set_baudRate(kSpeeds[input.Byte() % 8]);
  record.set_userRecordNumber(input.U16());
  return record;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

// The input in three parts, so that each runs out on its own and a short
// input still takes the common road (every rare choice needs a nonzero
// value): bytes 0 to 31 choose the node's files and their faults, bytes 32
// to 255 script the caller, and the rest fills the settings and the
// caller's record.
constexpr size_t kChoiceBytes = 32;
constexpr size_t kCallerBytes = 224;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool in_dir = chdir(fuzz::FuzzDir::Path().c_str()) == 0;
  FUZZ_CHECK(in_dir);
  fuzz::FuzzDir::Clear();
  const size_t choice_size = std::min(size, kChoiceBytes);
  const size_t caller_size = std::min(size - choice_size, kCallerBytes);
  fuzz::FuzzInput choice(data, choice_size);
  fuzz::FuzzInput script(data + choice_size, caller_size);
  fuzz::FuzzInput input(data + choice_size + caller_size, size - choice_size - caller_size);

  std::string log_name, dir_name;
  const std::string settings = Settings(choice, input, &log_name, &dir_name);
  if (choice.Byte() % 16 != 1) fuzz::FuzzDir::Write("rv.cfg", settings);
  const bbsfiles::ExitInfoRecord caller = Caller(input);
  const std::string exit_bytes(caller.bytes().begin(), caller.bytes().end());
  switch (choice.Byte() % 16) {
    case 1:
      break;  // no exchange file
    case 2:
      fuzz::FuzzDir::Write("exitinfo.bbs", exit_bytes.substr(0, choice.Range(0, 452)));
      break;
    default:
      fuzz::FuzzDir::Write("EXITINFO.BBS", exit_bytes + input.Bytes(8));
  }
  fuzz::FuzzDir::Write("good.txt", "Welcome aboard.\r\n");
  fuzz::FuzzDir::Write("bad.txt", input.Bytes(30));
  fuzz::FuzzDir::Write("ld.txt", "");
  if (choice.Bool()) mkdir("logs", 0755);

  // The log and the directory as a previous run may have left them.
  std::string old_log;
  const bool log_existed = log_name == "ringhold.log" && choice.Bool();
  if (log_existed) {
    old_log = choice.Bool() ? "" : "+ 12-20 10:00 - VALIDATED     - Old Caller at 5550100\r\n";
    fuzz::FuzzDir::Write(log_name, old_log);
  }
  std::string old_dir;
  if (dir_name == "callback.dir" && choice.Bool()) {
    const int records = choice.Range(0, 3);
    for (int i = 0; i < records; ++i) {
      std::string record(58, '\0');
      const std::string phone =
          choice.Bool() ? caller.user().phone1().Room() : caller.user().phone2().Room();
      record.replace(0, 12, choice.Bool() ? phone : input.Bytes(12));
      record.resize(58, ' ');
      old_dir += record;
    }
    if (choice.Byte() % 8 == 1) old_dir += input.Bytes(57);  // a torn tail
    fuzz::FuzzDir::Write(dir_name, old_dir);
  }

  const platform::LocalDateTime start{2024, 12, 21, static_cast<int>(choice.Byte() % 24), 58, 0, 0};
  fuzz::ScreenCapture capture(platform::TerminalScreen::Mode::kTerminal);
  int code;
  std::ostringstream errors;
  {
    // The driver unrecorded, for speed.
    fakes::ScriptedNode node(start, &capture.screen());
    node.clock.SetIdleStep(0.02);  // whole-second waits in few rounds: more runs a second
    if (choice.Byte() % 16 == 1) node.line->SetOpens(false);
    const std::string password = caller.user().password().Text();
    const std::string answers[] = {"1", "2", "A", "N", "Y", password, password + "x"};
    fuzz::ScriptCaller(script, *node.line, 16, answers, 7);
    code = verifier::RunVerifier(node.driver, node.clock, capture.screen(), errors);
  }
  static const std::set<int> kCodes = {0, 1, 2, 4, 5, 7, 8, 9};
  if (kCodes.count(code) == 0) Fail("exit code " + std::to_string(code));

  // The log: what was there, then whole entry lines (after the header block
  // in a new file) that fit the ending.
  if (fuzz::FuzzDir::Exists(log_name) && !log_name.empty()) {
    const std::string log = fuzz::FuzzDir::Read(log_name);
    if (log.compare(0, old_log.size(), old_log) != 0) Fail("the log lost what it held");
    const std::string added = log.substr(old_log.size());
    const std::string problem = fuzz::LogProblem(added, !log_existed);
    if (!problem.empty()) Fail("log: " + problem);
    // The ending's own line comes last.
    std::string ignored;
    const std::vector<std::string> entries = fuzz::LogEntries(added, !log_existed, &ignored);
    if (!entries.empty()) {
      static const std::vector<std::vector<int>> kLast = {{0}, {9}, {1, 2}, {},  {4},
                                                          {3}, {},  {5},    {6}, {7}};
      const int last = fuzz::EntryStatus(entries.back());
      bool fits = false;
      for (int status : kLast[static_cast<size_t>(code)]) fits = fits || status == last;
      if (!fits) Fail("exit code " + std::to_string(code) + " after " + entries.back());
    } else if (log_name == "ringhold.log" && fuzz::FuzzDir::Exists("rv.cfg")) {
      Fail("exit code " + std::to_string(code) + " without a log line");
    }
  }
  // The directory: the old records, and one more only after a validation.
  if (fuzz::FuzzDir::Exists(dir_name) && !dir_name.empty()) {
    const std::string dir = fuzz::FuzzDir::Read(dir_name);
    if (dir.compare(0, old_dir.size(), old_dir) != 0 && old_dir.size() % 58 == 0)
      Fail("the directory lost a record");
    // A torn last record counts as a record for the position of the next.
    const size_t whole = (old_dir.size() + 57) / 58 * 58;
    if (code == 0) {
      if (dir.size() > whole + 58) Fail("a validation added more than one record");
    } else if (dir.size() != old_dir.size()) {
      Fail("the directory changed without a validation");
    }
  }
  const std::string problem = fuzz::TerminalOutputProblem(capture.Finish(), true);
  if (!problem.empty()) Fail("unsafe screen output: " + problem);
  return 0;
}
