// Whole runs of the verifier, from the start-up to the ending, with a
// scripted line playing the modem and the caller on a virtual clock, in a
// scratch directory that holds rv.cfg, exitinfo.bbs and the goodbye files.
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbsfiles/exit_info.h"
#include "gtest/gtest.h"
#include "platform/stop_request.h"
#include "testing/door_sys_text.h"
#include "testing/record_fixtures.h"
#include "testing/run_scenario.h"
#include "testing/scripted_line.h"
#include "verifier/callback_directory_record.h"
#include "verifier/verifier.h"

namespace verifier {
namespace {

using fakes::ScriptedLine;
using Setting = std::pair<std::string, std::optional<std::string>>;

// rv.cfg of the test board; a row may replace or drop a line.
const std::vector<Setting> kBoardSettings = {
    {"SYSNAME1", "The Test Board"},
    {"SYSNAME2", "Springfield's finest"},
    {"PORT", "0"},
    {"DIALPREFIX", "atdt"},
    {"LONGDISTANCE", "noldcall"},
    {"MAXATTEMPTS", "3"},
    {"MODEMTIMEOUT", "30"},
    {"USERTIMEOUT", "60"},
    {"MODEMINIT", "ATS0=0"},
    {"MODEMRESET", "atz"},
    {"LOGPATH", "ringhold.log"},
    {"USERDIR", "callback.dat"},
    {"MODEMSUFFIX", ""},
    {"WAITTIME", "2"},
    {"OFFHOOK", "ATH1"},
    {"ONHOOK", "ATH0"},
    {"AREACODE", "703"},
    {"VALIDGOODBYE", "valid.txt"},
    {"INVALIDGOODBYE", "invalid.txt"},
    {"LDGOODBYE", "ld.txt"},
    {"YOURCITYST", "Springfield, VA"},
    {"HITANYKEY", "yes"},
};

const char kValidText[] = "Welcome aboard!\r\nYour access is upgraded tonight.\r\n";
// Ends in a bare LF, while the road with three wrong tries counts this line with CR LF: the line
// ending the caller gets is not simply the file's own.
const char kInvalidText[] = "Sorry, that was not your password.\n";
const char kLongDistanceText[] = "We cannot call long distance.\r\n";

// Builds the exit record a Scenario hands to the verifier. Only the fields the roads depend on are
// overwritten; the edits to the user part are made on a local UserRecord and reach the record
// through set_user().
bbsfiles::ExitInfoRecord Caller(int16_t baud, const std::string& password) {
  // Random host bytes, also in the rooms after the counted text.
  bbsfiles::ExitInfoRecord record = fakes::RandomRecord<bbsfiles::ExitInfoRecord>(4711);
  bbsfiles::UserRecord user = record.user();
  // 35 is the room for characters. With the count byte in front the name field takes 36 bytes, the
  // same 36 that the directory checks copy from offset 241.
  bbsfiles::CountedString::Store(&user.bytes()[bbsfiles::UserRecord::kNameOffset], 35, "John Doe");
  bbsfiles::CountedString::Store(&user.bytes()[bbsfiles::UserRecord::kPasswordOffset], 15,
                                 password);
  bbsfiles::CountedString::Store(&user.bytes()[bbsfiles::UserRecord::kPhone1Offset], 12,
                                 "703-555-0142");
  bbsfiles::CountedString::Store(&user.bytes()[bbsfiles::UserRecord::kPhone2Offset], 12,
                                 "212-555-0199");
  // The count byte now claims 3 characters although 12 are stored. The roads still expect
  // 703-555-0142 in full, so a reader that went by the count would stop at 703 and fail them.
  user.bytes()[bbsfiles::UserRecord::kPhone1Offset] = 3;  // never read
  record.set_user(user);
  record.set_baudRate(baud);
  // 42 is 2Ah, so a registered record must end in the bytes 2A 00.
  record.set_userRecordNumber(42);
  return record;
}

// The length is passed explicitly because the record may hold zero bytes, at which a plain C
// string would end.
std::string Bytes(const CallbackDirectoryRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.bytes().data()), record.bytes().size());
}

// A directory record that belongs to another user, number 7. The layout is 12 bytes of phone, a
// 36-byte counted name at 12, 8 bytes of date at 48 and the user record number: 12 + 36 + 8 + 2 =
// 58 bytes.
CallbackDirectoryRecord Registered(const std::string& phone) {
  CallbackDirectoryRecord record;
  record.set_phone(phone);
  // The count byte of the name, 5 for "Other"; the characters follow from byte 13.
  record.bytes()[12] = 5;
  std::memcpy(&record.bytes()[13], "Other", 5);
  std::memcpy(&record.bytes()[48], "01-15-24", 8);
  record.set_userRecordNumber(7);
  return record;
}

// Counts overlapping matches too, since the search goes on one character after the last hit: "aa"
// is found twice in "aaa". The texts counted here do not overlap themselves, so for them the
// result is the plain number of times they were sent.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// One run of the verifier on the test board, with this caller.
class Scenario : public fakes::RunScenario {
 public:
  // Prepares the scratch directory but starts nothing: the settings, the exit record and the three
  // goodbye files are written here, and Run() comes later. A test can therefore still overwrite a
  // file, queue keys or script the line in between.
  explicit Scenario(int16_t baud = 2400, const std::string& password = "Secret",
                    const std::vector<Setting>& changes = {}) {
    std::vector<Setting> settings = kBoardSettings;
    // A change takes the place of the board's line of that name. A name the board does not have,
    // such as LOCALDIAL or DROPFILE, goes to the end.
    for (const Setting& change : changes) {
      bool found = false;
      for (Setting& setting : settings) {
        if (setting.first == change.first) {
          setting.second = change.second;
          found = true;
        }
      }
      if (!found) settings.push_back(change);
    }
    std::string cfg = "% Ringhold settings of the test board\r\n";
    // A setting without a value is left out of rv.cfg altogether, which is how a row drops a line.
    // An empty value is something else: MODEMSUFFIX is still written, as its name and a blank.
    for (const Setting& setting : settings)
      if (setting.second) cfg += setting.first + " " + *setting.second + "\r\n";
    WriteSettings(cfg);
    exit_info = Caller(baud, password);
    WriteExitInfo(exit_info);
    dir.Write("valid.txt", kValidText);
    dir.Write("invalid.txt", kInvalidText);
    dir.Write("ld.txt", kLongDistanceText);
  }

  // The modem answers the `attempt`-th `command` after `delay` seconds with
  // carrier and its result text.
  void AnswerOnAttempt(const std::string& command, int attempt, double delay = 12) {
    // Counts down by registering itself again. With attempt 3 the first dial registers a handler
    // for 2, the second one for 1, and the third dial schedules the answer. The handler keeps
    // `this`, so the Scenario must still exist when the command is sent.
    line->OnSent(command, [this, command, attempt, delay](ScriptedLine& l) {
      if (attempt > 1) {
        AnswerOnAttempt(command, attempt - 1, delay);
        return;
      }
      // The answer is put on the virtual clock instead of being given at once, so the verifier has
      // to poll for the carrier. Carrier and result text then arrive at the same moment.
      l.AtTime(l.Now() + delay, [](ScriptedLine& m) {
        m.SetCarrier(true);
        m.Arrive("CONNECT 2400\r\n");
      });
    });
  }

  // The log's entry lines after the header block, the time of each shown
  // as "hh:mm" (it depends on how long the run polled).
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    std::string log = dir.Read("ringhold.log");
    size_t pos = 0;
    int line_number = 0;
    while (pos < log.size()) {
      size_t end = log.find("\r\n", pos);
      // A last line without CR LF runs to the end of the log; pos then lands beyond the end and
      // stops the loop.
      if (end == std::string::npos) end = log.size();
      std::string entry = log.substr(pos, end - pos);
      pos = end + 2;
      // A new log begins with an empty line, a frame, the title, a second frame and another empty
      // line, which makes five. The roads start without a log, so the block is there to be
      // skipped.
      if (++line_number <= 5) continue;  // the header block
      // In "+ 12-21 14:05 - ..." the mark is at 0, the date at 2 to 6 and the time at 8 to 12,
      // with its colon at 10. Lines that are too short or have no colon there stay as they are, so
      // a malformed entry shows up in the comparison.
      if (entry.size() >= 13 && entry[10] == ':') entry.replace(8, 5, "hh:mm");
      entries.push_back(entry);
    }
    return entries;
  }

  // The driver requests that are not bytes, polls or purges.
  std::vector<uint16_t> ControlRequests() const {
    std::vector<uint16_t> words;
    // The high byte is the FOSSIL function. 0Bh sends the character in the low byte and 0A00h
    // purges the input; both occur in numbers that depend on the texts and timing, so they would
    // drown the few requests that matter here.
    for (uint16_t ax : calls.Requests())
      if ((ax >> 8) != 0x0B && ax != 0x0A00) words.push_back(ax);
    return words;
  }

  bbsfiles::ExitInfoRecord exit_info;
};

// What callback.dat must look like after the run: never created, created but without a record,
// byte for byte the seed, or holding exactly the one new record. Absent and empty differ because a
// run that ends before the directory is opened must not leave a file behind.
enum class Directory { kAbsent, kEmpty, kSeeded, kRegistered };
// kLeftUp means DTR was not dropped at any time in the run. kHungUp means the last requests are
// drop, raise and release. kAsTheCallbackLeftIt makes no check of DTR, for runs whose callback has
// its own hang-ups.
enum class LineAtEnd { kLeftUp, kHungUp, kAsTheCallbackLeftIt };

// One row of the table: what the caller, the modem and the board do, then what the run must leave
// behind. The rows use designated initialisers, which have to follow the order of declaration, so
// moving a field here breaks the rows that name it. Fields left out take the defaults below.
struct Road {
  const char* name;
  // Queued in full before the run starts. The first key also tells the kRegistered check which of
  // the two numbers to expect, so such a row must begin with the pick.
  std::string keys;
  std::vector<Setting> settings = {};
  int answer_on_attempt = 0;  // 0: the modem never answers
  // The digits after ATDT that make the modem answer. They matter only with answer_on_attempt
  // above 0, and they must be exactly what the verifier dials, or the trigger is not met and the
  // run ends without a connection.
  std::string dial = "5550142";
  // Called once before the run, after the keys and the modem's answer are set up. It registers
  // handlers or changes how the line behaves; the events themselves happen during the run.
  std::function<void(ScriptedLine&)> script = {};
  std::string seed = {};  // the callback directory before the run
  // Written after the board's own files, so an entry may also replace one, as a row does with
  // valid.txt.
  std::vector<std::pair<std::string, std::string>> files = {};  // more files in the directory
  int16_t baud = 2400;
  std::string password = "Secret";
  int code = 0;
  std::vector<std::string> log = {};
  // The system log's line after the node's directory and ": "; every road
  // leaves one, with the status of its last log entry that is no ERR line.
  std::string system_log = {};
  Directory directory = Directory::kAbsent;
  LineAtEnd line_at_end = LineAtEnd::kAsTheCallbackLeftIt;
  // Left empty, the tail is not checked.
  std::string caller_tail = {};                             // the last bytes the caller receives
  std::vector<std::pair<std::string, size_t>> counts = {};  // texts sent this often
};

// GoogleTest finds this by argument-dependent lookup and prints the road's name when a row fails,
// instead of a dump of the struct's bytes.
void PrintTo(const Road& road, std::ostream* out) {
  *out << road.name;
}

// Puts 13 characters in front of the status: the mark, a blank, the date, a blank and "hh:mm".
// LogEntries() masks the time in the same way, and EndsAsExpected cuts the status off at 13, so
// the three must change together.
std::string Entry(char mark, const std::string& status_and_caller) {
  return std::string(1, mark) + " 12-21 hh:mm" + status_and_caller;
}

// The caller's two numbers stand second and third, behind a stranger's. Either pick is thus a
// duplicate, and the search must go past the first record to find it.
const std::string kSeed = Bytes(Registered("301-555-0100")) + Bytes(Registered("703-555-0142")) +
                          Bytes(Registered("212-555-0199"));

void CarrierOff(ScriptedLine& l) {
  l.SetCarrier(false);
}

// A stop signal, as its handler records it, once `text` has been sent.
std::function<void(ScriptedLine&)> StopOnSent(const std::string& text, int signal) {
  // Text and signal are captured by value, because the row's arguments are long gone when the test
  // calls the function. The stop is requested from within the send, so the verifier meets it at a
  // known point of the dialogue.
  return [text, signal](ScriptedLine& l) {
    l.OnSent(text, [signal](ScriptedLine&) { platform::RequestStopForTesting(signal); });
  };
}

// The caller's last key and Enter come back as echo behind the prompt, unmasked.
const std::string kClosing = "Hit Any Key...x\r";
const std::string kAbortMessage = "\a\r\nRinghold is aborting... Please notify the Sysop.\r\n";
const std::string kPasswordPrompt = "\r\nPlease enter your password carefully: ";
const std::string kMenuPrompt = "Which number is your modem connected to now: ";

// A key string such as "1\rN\r\rsecret\rx\r" picks the first number, answers the area-code
// question, presses Enter to start, gives the password and presses the last key. The codes are 0
// validated, 1 aborted, 2 no connection, wrong passwords or a stop signal after the first hang-up,
// 4 duplicate, 5 user abort, 7 long distance, 8 inactivity and 9 lost carrier. The rows copy kSeed
// and the texts above while the table is built, and initialisation runs from top to bottom, so
// those must stay above it.
const Road kRoads[] = {
    {.name = "validated at the first try",
     .keys = "1\rN\r\rsecret\rx\r",
     .answer_on_attempt = 1,
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .system_log = "VALIDATED - John Doe at 5550142",
     .directory = Directory::kRegistered,
     .caller_tail = kClosing,
     .counts = {{kPasswordPrompt, 1}, {"Welcome aboard!", 1}}},
    {.name = "validated at the third try, connected at the third attempt",
     .keys = "1\rN\r\rwrong\rbad\rSeCrEt\rx\r",
     .answer_on_attempt = 3,
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .directory = Directory::kRegistered,
     .caller_tail = kClosing,
     .counts = {{kPasswordPrompt, 3}, {"ATDT5550142\r", 3}}},
    {.name = "not validated after three tries",
     .keys = "1\rN\r\ra\rb\rsecret!\rx\r",
     .answer_on_attempt = 1,
     .code = 2,
     .log = {Entry(' ', " - NOT VALIDATED - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .caller_tail = kClosing,
     .counts = {{kPasswordPrompt, 3}, {"Sorry, that was not your password.\r\n", 1}}},
    {.name = "user abort",
     .keys = "a\r",
     .code = 5,
     .log = {Entry('*', " - USER ABORT    - John Doe")},
     .system_log = "USER ABORT - John Doe",
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = "\r\n\r\n\r\nReturning you to the BBS...\r\n"},
    {.name = "other answers show the menu again",
     .keys = "3\r\rYes\rA\r",
     .code = 5,
     .log = {Entry('*', " - USER ABORT    - John Doe")},
     .line_at_end = LineAtEnd::kLeftUp,
     .counts = {{kMenuPrompt, 4}}},
    {.name = "an answer is taken by its first character",
     .keys = "12\rN\r",
     .code = 8,
     .log = {Entry(' ', " - INACTIVITY    - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .counts = {{kMenuPrompt, 1}}},
    {.name = "duplicate number",
     .keys = "1\rN\r",
     .seed = kSeed,
     .code = 4,
     .log = {Entry('#', " - PHONE DUPE    - John Doe at 703-555-0142")},
     .directory = Directory::kSeeded,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = "\r\nThis Phone Number is already in use.  Please leave a note to\r\n"
                    "the Sysop informing him if there is a problem.\r\n"
                    "\r\nReturning you to the BBS...\r\n"},
    {.name = "a duplicate that is also long distance ends as a duplicate",
     .keys = "2\r",
     .seed = kSeed,
     .code = 4,
     .log = {Entry('#', " - PHONE DUPE    - John Doe at 212-555-0199")},
     .directory = Directory::kSeeded,
     .line_at_end = LineAtEnd::kLeftUp},
    {.name = "long distance refused",
     .keys = "2\r",
     .code = 7,
     .log = {Entry(' ', " - LONG DISTANCE - John Doe at 12125550199")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = "\r\n\r\nWe cannot call long distance.\r\n\r\n",
     .counts = {{"Will I need to dial", 0}}},
    {.name = "Y for a listed code under NOLDCALL is refused",
     .keys = "1\ry\r",
     .code = 7,
     .log = {Entry(' ', " - LONG DISTANCE - John Doe at 15550142")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kLeftUp},
    {.name = "N for a listed code under NOLDCALL is called back locally",
     .keys = "1\rq\rn\r\rsecret\rx\r",
     .answer_on_attempt = 1,
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .directory = Directory::kRegistered,
     .counts = {{"? <Y/N>", 2}}},
    {.name = "long distance allowed when LONGDISTANCE is not exactly NOLDCALL",
     .keys = "2\r\rsecret\rx\r",
     .settings = {{"LONGDISTANCE", "NOLDCALLS"}},
     .answer_on_attempt = 1,
     .dial = "12125550199",
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 12125550199")},
     .directory = Directory::kRegistered},
    {.name = "no AREACODE: local, nothing asked",
     .keys = "2\r\rsecret\rx\r",
     .settings = {{"AREACODE", std::nullopt}},
     .answer_on_attempt = 1,
     .dial = "2125550199",
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 2125550199")},
     .directory = Directory::kRegistered,
     .counts = {{"Will I need to dial", 0}}},
    {.name = "inactivity at the menu",
     .keys = "",
     .code = 8,
     .log = {Entry(' ', " - INACTIVITY    - John Doe")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kHungUp,
     .caller_tail = kMenuPrompt},
    {.name = "inactivity at the area-code question",
     .keys = "1\r",
     .code = 8,
     .log = {Entry(' ', " - INACTIVITY    - John Doe at 703-555-0142")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kHungUp},
    {.name = "inactivity at the Enter prompt",
     .keys = "1\rN\r",
     .code = 8,
     .log = {Entry(' ', " - INACTIVITY    - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kHungUp,
     .caller_tail = "When you are ready to start, Press <ENTER>."},
    {.name = "inactivity at the password",
     .keys = "1\rN\r\r",
     .answer_on_attempt = 1,
     .code = 8,
     .log = {Entry(' ', " - INACTIVITY    - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kHungUp,
     .caller_tail = kPasswordPrompt},
    {.name = "inactivity at the last key loses the validation",
     .keys = "1\rN\r\rsecret\rx",
     .answer_on_attempt = 1,
     .code = 8,
     .log = {Entry(' ', " - INACTIVITY    - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kHungUp},
    {.name = "carrier lost during a drain",
     .keys = "1\rN\r",
     .script = [](ScriptedLine& l) { l.OnSent(kMenuPrompt, CarrierOff); },
     .code = 9,
     .log = {Entry('!', " - LOST CARRIER  - John Doe")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kHungUp},
    {.name = "carrier lost at the password",
     .keys = "1\rN\r\r",
     .answer_on_attempt = 1,
     .script =
         [](ScriptedLine& l) {
           // The keys are used up by then, so the carrier falls while the verifier is waiting for
           // the password and not while it is sending. The ending must be a lost carrier, not
           // inactivity.
           l.OnSent(kPasswordPrompt, [](ScriptedLine& m) { m.AtTime(m.Now() + 5, CarrierOff); });
         },
     .code = 9,
     .log = {Entry('!', " - LOST CARRIER  - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kHungUp,
     .caller_tail = kPasswordPrompt},
    {.name = "local logon: the carrier is checked after the area-code question",
     .keys = "1\rN\r",
     .script = [](ScriptedLine& l) { l.OnSent("? <Y/N>", CarrierOff); },
     .baud = 0,
     .code = 9,
     .log = {Entry('!', " - LOST CARRIER  - John Doe at 703-555-0142")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kHungUp},
    {.name = "no connect after MAXATTEMPTS tries",
     .keys = "1\rN\r\r",
     .code = 2,
     .log = {Entry(' ', " - NO CONNECT    - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .counts = {{"ATDT5550142\r", 3}, {"Attempting", 0}}},
    {.name = "MAXATTEMPTS 0 dials nothing",
     .keys = "1\rN\r\r",
     .settings = {{"MAXATTEMPTS", std::nullopt}},
     .code = 2,
     .log = {Entry(' ', " - NO CONNECT    - John Doe at 5550142")},
     .directory = Directory::kEmpty,
     .counts = {{"ATDT", 0}, {"ATZ\rATS0=0\r", 1}}},
    {.name = "missing goodbye file after a correct password",
     .keys = "1\rN\r\rsecret\rx\r",
     .settings = {{"VALIDGOODBYE", "missing.txt"}},
     .answer_on_attempt = 1,
     .code = 1,
     .log = {Entry('!', " - ABORTED       - John Doe at 5550142"),
             Entry(' ', " - ERR : missing.txt")},
     .system_log = "ABORTED - John Doe at 5550142: missing.txt (No such file or directory)",
     .directory = Directory::kEmpty,
     .caller_tail = kAbortMessage},
    {.name = "no INVALIDGOODBYE setting after three wrong tries",
     .keys = "1\rN\r\ra\rb\rc\r",
     .settings = {{"INVALIDGOODBYE", std::nullopt}},
     .answer_on_attempt = 1,
     .code = 1,
     .log = {Entry('!', " - ABORTED       - John Doe at 5550142"), Entry(' ', " - ERR : ")},
     .directory = Directory::kEmpty,
     .caller_tail = kAbortMessage},
    {.name = "missing LDGOODBYE file",
     .keys = "2\r",
     .settings = {{"LDGOODBYE", "nold.txt"}},
     .code = 1,
     .log = {Entry(' ', " - LONG DISTANCE - John Doe at 12125550199"),
             Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : nold.txt")},
     .system_log = "ABORTED: nold.txt (No such file or directory)",
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = kAbortMessage},
    {.name = "USERDIR empty aborts before anything is dialled",
     .keys = "1\rN\r",
     .settings = {{"USERDIR", std::nullopt}},
     .code = 1,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : ")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = kAbortMessage},
    {.name = "USERDIR that cannot be created",
     .keys = "1\rN\r",
     .settings = {{"USERDIR", "nodir/callback.dat"}},
     .code = 1,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : nodir/callback.dat")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = kAbortMessage},
    {.name = "a line that does not hang up is no callback",
     .keys = "1\rN\r\rsecret\rx\r",
     .answer_on_attempt = 1,
     .script = [](ScriptedLine& l) { l.SetHangUpOnDtrLow(false); },
     .code = 1,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : NO HANGUP")},
     .system_log = "ABORTED: NO HANGUP (The line did not hang up: the carrier stayed up after DTR "
                   "was dropped.)",
     .directory = Directory::kEmpty,
     .caller_tail = kAbortMessage,
     .counts = {{"ATZ", 0}, {"ATDT", 0}, {kPasswordPrompt, 0}}},
    {.name = "a carrier reported low seconds after the hang-up is a hang-up",
     .keys = "1\rN\r\rsecret\rx\r",
     .answer_on_attempt = 1,
     .script =
         [](ScriptedLine& l) {
           // As a network server that reads the modem's lines late: the
           // first DTR drop is seen 8 s on, 2 s after the hang-up's end.
           l.SetHangUpOnDtrLow(false);
           // The line no longer lowers the carrier by itself, so this handler is the only thing
           // that does.
           l.OnDtrLow([](ScriptedLine& m) { m.AtTime(m.Now() + 8, CarrierOff); });
         },
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .directory = Directory::kRegistered},
    {.name = "a carrier that drops only long after the hang-up is no hang-up",
     .keys = "1\rN\r\rsecret\rx\r",
     .answer_on_attempt = 1,
     .script =
         [](ScriptedLine& l) {
           l.SetHangUpOnDtrLow(false);
           // Here the carrier falls 14 s after the drop and is refused, where 8 s was accepted in
           // the row before. The two rows bracket the time for which a late report still counts; a
           // change to that wait has to stay between them.
           l.OnDtrLow([](ScriptedLine& m) { m.AtTime(m.Now() + 14, CarrierOff); });
         },
     .code = 1,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : NO HANGUP")},
     .directory = Directory::kEmpty,
     .counts = {{"ATDT", 0}}},
    {.name = "a goodbye file with no line shows as an empty text",
     .keys = "1\rN\r\rsecret\r",
     .settings = {{"HITANYKEY", std::nullopt}},
     .answer_on_attempt = 1,
     .files = {{"valid.txt", "\x1A"}},
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .directory = Directory::kRegistered,
     .caller_tail = "*******\r\n\r\n\r\nThe Test Board\r\nSpringfield's finest\r\n\r\n"
                    "Ringhold v0.50b - Callback Verifier\r\n\r\n"},
    {.name = "a registration that cannot be written is no success",
     .keys = "1\rN\r\rsecret\rx\r",
     .settings = {{"USERDIR", "/dev/full"}},
     .answer_on_attempt = 1,
     .code = 1,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142"),
             Entry('!', " - ABORTED       - John Doe at 5550142"),
             Entry(' ', " - ERR : /dev/full")},
     .system_log = "ABORTED - John Doe at 5550142: /dev/full (No space left on device)",
     .directory = Directory::kAbsent,
     .caller_tail = kClosing},
    {.name = "no HITANYKEY: the dialogue ends after the banner line",
     .keys = "1\rN\r\rsecret\r",
     .settings = {{"HITANYKEY", "no"}},
     .answer_on_attempt = 1,
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .directory = Directory::kRegistered,
     .caller_tail = "Ringhold v0.50b - Callback Verifier\r\n\r\n",
     .counts = {{"Hit Any Key", 0}}},
    {.name = "an empty stored password matches Enter alone",
     .keys = "1\rN\r\r\rx\r",
     .answer_on_attempt = 1,
     .password = "",
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .directory = Directory::kRegistered,
     .counts = {{kPasswordPrompt, 1}}},
    {.name = "SIGTERM at the menu ends as an abort, the line left up",
     .keys = "",
     .script = StopOnSent(kMenuPrompt, SIGTERM),
     .code = 1,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : SIGTERM")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = kAbortMessage},
    {.name = "SIGHUP while dialling hangs up and ends with 2",
     .keys = "1\rN\r\r",
     .script = StopOnSent("ATDT5550142\r", SIGHUP),
     .code = 2,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : SIGHUP")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kHungUp,
     .counts = {{"ATDT5550142\r", 1}}},
    {.name = "SIGINT after a correct password but before the log line registers nothing",
     .keys = "1\rN\r\rsecret\rx\r",
     .answer_on_attempt = 1,
     .script = StopOnSent("Welcome aboard!", SIGINT),
     .code = 2,
     .log = {Entry('!', " - ABORTED       - John Doe at 5550142"), Entry(' ', " - ERR : SIGINT")},
     .system_log = "ABORTED - John Doe at 5550142: SIGINT",
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kHungUp,
     .counts = {{"Hit Any Key", 0}}},
    {.name = "a password of 15 characters is taken at the fifteenth key",
     .keys = "1\rN\r\rabcdefghijklmnox\r",
     .answer_on_attempt = 1,
     .password = "ABCDEFGHIJKLMNO",
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 5550142")},
     .directory = Directory::kRegistered,
     .counts = {{kPasswordPrompt, 1}}},
    {.name = "LOCALDIAL 10 dials a local callback with its area code",
     .keys = "1\rN\r\rsecret\rx\r",
     .settings = {{"LOCALDIAL", "10"}},
     .answer_on_attempt = 1,
     .dial = "7035550142",
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 7035550142")},
     .directory = Directory::kRegistered,
     .counts = {{"Will I need to dial a 1- to call you from Springfield, VA? <Y/N>", 1}}},
    {.name = "LOCALDIAL 11 dials a local callback as 1 and ten digits",
     .keys = "1\rN\r\rsecret\rx\r",
     .settings = {{"LOCALDIAL", "11"}},
     .answer_on_attempt = 1,
     .dial = "17035550142",
     .code = 0,
     .log = {Entry('+', " - VALIDATED     - John Doe at 17035550142")},
     .directory = Directory::kRegistered},
    {.name = "LOCALDIAL 11 and Y for a listed code under NOLDCALL is refused",
     .keys = "1\ry\r",
     .settings = {{"LOCALDIAL", "11"}},
     .code = 7,
     .log = {Entry(' ', " - LONG DISTANCE - John Doe at 17035550142")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kLeftUp},
    {.name = "LOCALDIAL 10 leaves a number no listed code starts as it was",
     .keys = "2\r",
     .settings = {{"LOCALDIAL", "10"}},
     .code = 7,
     .log = {Entry(' ', " - LONG DISTANCE - John Doe at 12125550199")},
     .directory = Directory::kEmpty,
     .line_at_end = LineAtEnd::kLeftUp},
    {.name = "a LOCALDIAL with a trailing blank aborts before the banner",
     .keys = "1\rN\r\r",
     .settings = {{"LOCALDIAL", "10 "}},
     .code = 1,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : LOCALDIAL")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = kAbortMessage,
     .counts = {{"Ringhold v0.50b", 0}, {kMenuPrompt, 0}}},
    {.name = "a bad DROPFILE wins over a bad LOCALDIAL",
     .keys = "1\rN\r\r",
     .settings = {{"DROPFILE", "door.sis"}, {"LOCALDIAL", "12"}},
     .code = 1,
     .log = {Entry('!', " - ABORTED       - "), Entry(' ', " - ERR : DROPFILE")},
     .directory = Directory::kAbsent,
     .line_at_end = LineAtEnd::kLeftUp,
     .caller_tail = kAbortMessage},
};

// Holds nothing itself: a road's state lives in the Scenario that the test body creates, so rows
// cannot influence one another through the fixture.
class VerificationRunTest : public testing::TestWithParam<Road> {};

// Sets up one road, runs it, and then compares every trace it leaves: the exit code, the log, the
// system log, the directory, the driver requests, the caller's bytes and the text window. Most
// checks are EXPECTs, so a failing row reports all its differences; ASSERT stands where later
// lines would index into something missing.
TEST_P(VerificationRunTest, EndsAsExpected) {
  const Road& road = GetParam();
  // The stop request lives outside the Scenario, so one left over from another test would abort
  // this run at its start.
  platform::ResetStopForTesting();
  // A destructor does the clearing, so that it also happens when an ASSERT leaves the test early.
  struct ResetAfter {
    ~ResetAfter() { platform::ResetStopForTesting(); }
  } reset_after;
  Scenario run(road.baud, road.password, road.settings);
  // Without a seed no file is written, so a callback.dat found afterwards was created by the run.
  // The name is the board's USERDIR.
  if (!road.seed.empty()) run.dir.Write("callback.dat", road.seed);
  for (const auto& [name, contents] : road.files) run.dir.Write(name, contents);
  run.line->TypeKeys(road.keys);
  // With 0 no trigger is registered and the carrier does not come up after a dial.
  if (road.answer_on_attempt > 0)
    run.AnswerOnAttempt("ATDT" + road.dial + "\r", road.answer_on_attempt);
  if (road.script) road.script(*run.line);

  EXPECT_EQ(run.Run(), road.code);
  EXPECT_EQ(run.LogEntries(), road.log);

  // One system log line, after the log's: the status of the last entry
  // that is no ERR line, a warning when there is an ERR line.
  ASSERT_EQ(run.system_log.lines().size(), 1u);
  const fakes::SystemLogLine& line = run.system_log.lines()[0];
  bool error = false;
  std::string words;
  // Later entries overwrite the status, so the last one that is no ERR line wins. For the
  // /dev/full row, VALIDATED is followed by ABORTED and the system log must say ABORTED; its ERR
  // line makes the priority a warning.
  for (const std::string& entry : road.log) {
    const std::string status = entry.substr(13);
    if (status.starts_with(" - ERR : ")) {
      error = true;
      continue;
    }
    // The status is padded to 13 characters between its " - " marks. From " - USER ABORT    - John
    // Doe" this takes "USER ABORT   ", and the next line trims it to "USER ABORT".
    words = status.substr(3, 13);
    words.erase(words.find_last_not_of(' ') + 1);
  }
  // The line is expected to name the directory by its resolved path, so a scratch directory
  // reached through a symbolic link has to be resolved here as well.
  const std::string node = std::filesystem::canonical(run.dir.path()).string() + ": ";
  EXPECT_TRUE(line.text.starts_with(node + words)) << line.text;
  // Only some rows give the full text; for the others the directory and the status at the start of
  // the line are enough.
  if (!road.system_log.empty()) {
    EXPECT_EQ(line.text, node + road.system_log);
  }
  EXPECT_EQ(line.priority,
            error ? platform::SyslogPriority::kWarning : platform::SyslogPriority::kInfo);

  switch (road.directory) {
    case Directory::kAbsent:
      EXPECT_FALSE(run.dir.Exists("callback.dat"));
      break;
    case Directory::kEmpty:
      // Checked before the read, so that a missing file is not taken for an empty one.
      ASSERT_TRUE(run.dir.Exists("callback.dat"));
      EXPECT_EQ(run.dir.Read("callback.dat"), "");
      break;
    case Directory::kSeeded:
      // A refused duplicate must neither add a record nor touch those on file.
      EXPECT_EQ(run.dir.Read("callback.dat"), road.seed);
      break;
    case Directory::kRegistered: {
      // The record keeps the number as it is on file, hyphens included, and not the digits
      // dialled: the road that dials 12125550199 still registers 212-555-0199.
      const std::string& chosen = road.keys[0] == '1' ? "703-555-0142" : "212-555-0199";
      const auto& bytes = run.exit_info.bytes();
      std::string want = chosen;
      // The raw field is compared, count byte and the random bytes behind "John Doe" included, so
      // a record with a tidied or padded name would fail.
      want.append(reinterpret_cast<const char*>(&bytes[241]), 36);  // the whole name field
      want += "12-21-24";
      // The length is needed for the second byte, a zero, to be part of the string. Comparing the
      // whole file also proves that there is just one record in it.
      want += std::string("\x2A\x00", 2);
      EXPECT_EQ(run.dir.Read("callback.dat"), want);
      break;
    }
  }

  const std::vector<uint16_t> control = run.ControlRequests();
  // back() on an empty vector is undefined, so the test has to stop here if nothing was recorded.
  ASSERT_FALSE(control.empty());
  EXPECT_EQ(control.back(), 0x0500);  // every ending releases the driver last
  // The release must be last and must also be the only one, so an ending that releases the driver
  // twice fails although its last request looks right.
  size_t releases = 0;
  for (uint16_t ax : control) releases += ax == 0x0500;
  EXPECT_EQ(releases, 1u);
  switch (road.line_at_end) {
    case LineAtEnd::kLeftUp:
      // 0600h lowers DTR, which is what would hang up the caller; these endings return a live line
      // to the BBS.
      for (uint16_t ax : control) EXPECT_NE(ax, 0x0600) << "the line was dropped";
      break;
    case LineAtEnd::kHungUp:
      // Guards the subtractions below, which would wrap around on a shorter list.
      ASSERT_GE(control.size(), 3u);
      // The hang-up is a pair, DTR low and then high again, directly before the release. A raise
      // left out would leave DTR low when the driver is let go.
      EXPECT_EQ(control[control.size() - 3], 0x0600);
      EXPECT_EQ(control[control.size() - 2], 0x0601);
      break;
    case LineAtEnd::kAsTheCallbackLeftIt:
      break;
  }

  const std::string& sent = run.line->sent();
  if (!road.caller_tail.empty()) {
    // On failure only the last 200 bytes are shown, with control characters made visible.
    EXPECT_TRUE(sent.ends_with(road.caller_tail))
        << testing::PrintToString(sent.substr(sent.size() > 200 ? sent.size() - 200 : 0));
  }
  // A count of 0 asserts that the text was not sent at all, as for "ATDT" in runs that must not
  // dial.
  for (const auto& [text, times] : road.counts) {
    EXPECT_EQ(Count(sent, text), times) << testing::PrintToString(text);
  }

  // The closing lines in the text window, and none of them for the caller.
  const std::vector<std::string>& lines = run.screen.lines();
  // The iterator arithmetic below needs four lines to exist.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"", "Thanks for using Ringhold.", "", ""}));
  EXPECT_EQ(Count(sent, "Thanks for using"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, VerificationRunTest, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<Road>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a name,
                           // and no name twice. "user abort" becomes "user_abort", so two roads
                           // must still differ after this replacement.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace verifier

namespace verifier {
namespace {

// What the caller's side of the line receives on the typical road: the
// caller picks the first number, answers N to the area-code question,
// presses Enter, is called back at the first attempt, mistypes the
// password once and presses a key at the end. The modem's commands share
// the line, and every key the caller types comes back as its echo.
const char kTypicalRoad[] =
    "\r\nRinghold v0.50b\r\n\r\n"
    "\r\nI have two phone numbers for you. They are:\r\n\r\n"
    "<1> 703-555-0142\r\n<2> 212-555-0199\r\n\r\n"
    "<A> Abort Validation Procedure\r\n\r\n"
    "Which number is your modem connected to now: "
    "1\r"
    "\r\n"
    "\r\n\r\nWill I need to dial a 1- to call you from Springfield, VA? <Y/N>"
    "N\r"
    "\r\nEverything looks good on this end.  Prepare for an incoming call\r\n"
    "to your system.  If your modem will not auto-answer then use an ATA\r\n"
    "and hit your <ENTER> key....\r\n\r\n"
    "When you are ready to start, Press <ENTER>."
    "\r"
    "\r\n\r\nClick!"
    "ATH1\r\n"
    "ATH0\r\n"
    "ATZ\r"
    "ATS0=0\r"
    "ATDT5550142\r"
    "\r\n\r\n\r\nRinghold - Automatic Validation System\r\n\r\n"
    "The Test Board\r\n"
    "Springfield's finest\r\n\r\n"
    "You will have 3 chances ONLY!  Be careful with keystrokes.\r\n"
    "\r\nPlease enter your password carefully: "
    "********"
    "\r\nPlease enter your password carefully: "
    "*******"
    "\r\n\r\n"
    "Welcome aboard!\r\n"
    "Your access is upgraded tonight.\r\n"
    "\r\n"
    "The Test Board\r\nSpringfield's finest\r\n\r\n"
    "Ringhold v0.50b - Callback Verifier\r\n\r\n"
    "Hit Any Key..."
    "x\r";

// One complete successful run compared in full: where the roads look at tails and counts, this
// pins the caller's whole byte stream and the exact list of driver requests, so a changed text, an
// extra line end or a hang-up in another place shows here first.
TEST(TypicalRoadTest, CallerLogDirectoryAndDriverRequests) {
  Scenario run;
  // "secrets" is the mistyped try. Enter is echoed as a star too, so the two tries show as 8 and 7
  // stars in kTypicalRoad.
  run.line->TypeKeys("1\rN\r\rsecrets\rsecret\rx\r");
  run.AnswerOnAttempt("ATDT5550142\r", 1);

  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.line->sent(), kTypicalRoad);

  // The log: a new file, so the header block, then the one entry.
  const std::string log = run.dir.Read("ringhold.log");
  const std::string frame(48, '%');
  // The header carries the time of the start, 14:05. For the entry only the hour is compared,
  // since its minute depends on how much virtual time the run used up.
  EXPECT_TRUE(log.starts_with("\r\n" + frame +
                              "\r\n%%% Ringhold v0.50b Log File % 12-21 % 14:05 %%%\r\n" + frame +
                              "\r\n\r\n+ 12-21 14:"))
      << log;
  EXPECT_EQ(run.LogEntries(),
            std::vector<std::string>{"+ 12-21 hh:mm - VALIDATED     - John Doe at 5550142"});

  // The record: the chosen number as on file, the whole name field, the
  // date of the screening and the user record number, little-endian.
  const auto& bytes = run.exit_info.bytes();
  std::string record = "703-555-0142";
  record.append(reinterpret_cast<const char*>(&bytes[241]), 36);
  record += "12-21-24";
  record += std::string("\x2A\x00", 2);
  EXPECT_EQ(run.dir.Read("callback.dat"), record);

  // The driver: initialised once, DTR dropped for the hang-ups around the
  // hook cycle and before the dial, the rate set once (2400: A3h), purges
  // before each answer, released once at the end.
  EXPECT_EQ(run.ControlRequests(),
            (std::vector<uint16_t>{0x0400,          // start-up
                                   0x0600, 0x0601,  // hang-up
                                   0x0600, 0x0601,  // hang-up after the hook cycle
                                   0x00A3,          // the rate
                                   0x0600, 0x0601,  // hang-up before the dial
                                   0x0500}));
  // Every FOSSIL call passed the PORT setting as DX.
  for (const fakes::FossilCall& call : run.calls.calls()) EXPECT_EQ(call.dx, 0);
}

// The local screen is reached by two paths, which the fake keeps apart: progress lines and key
// echoes are looked for in the BIOS text, the dialogue in the ANSI text.
TEST(TypicalRoadTest, LocalScreenShowsProgressAndNeverThePassword) {
  Scenario run;
  // The two tries give 8 + 7 = 15 stars, the run of stars that must end the BIOS text. The x after
  // them is in clear because the mask is off for the last key.
  run.line->TypeKeys("1\rN\r\rsecrets\rsecret\rx\r");
  run.AnswerOnAttempt("ATDT5550142\r", 1);
  ASSERT_EQ(run.Run(), 0);

  const std::string& bios = run.screen.bios();
  EXPECT_NE(bios.find("1\rN\r\rInitializing Modem using  2400 baud.\r\n"
                      "Calling John Doe at 5550142\r\nAttempt # 1\r\n"
                      "Connection on 12-21-2024 at 14:"),
            std::string::npos)
      << bios;
  // The caller's keys echo locally through the BIOS path, masked for the
  // password, the Enter keys included.
  EXPECT_TRUE(bios.ends_with("\r\nAttempting to Validate John Doe\r\n***************x\r")) << bios;
  // The dialogue reaches the local screen through the ANSI path; the modem
  // commands and the banner line after the goodbye go to the caller only.
  const std::string& ansi = run.screen.ansi();
  EXPECT_NE(ansi.find("Which number is your modem connected to now: "), std::string::npos);
  EXPECT_NE(ansi.find("Welcome aboard!\r\n"), std::string::npos);
  // The modem commands share the caller's line, so they are in sent() but must not turn up on the
  // local screen.
  EXPECT_EQ(ansi.find("ATDT"), std::string::npos);
  EXPECT_EQ(ansi.find("Ringhold v0.50b - Callback Verifier"), std::string::npos);
  // The password appears nowhere in clear: not on screen, not on the line,
  // not in the log.
  for (const char* secret : {"secret", "SECRET", "Secret"}) {
    // The spellings are the typed one, the same in capitals and the stored one, so a leak is found
    // before or after a change of case. The mistyped "secrets" contains the first of them and
    // would be noticed as well.
    EXPECT_EQ(run.screen.all_text().find(secret), std::string::npos) << secret;
    EXPECT_EQ(run.line->sent().find(secret), std::string::npos) << secret;
    EXPECT_EQ(run.dir.Read("ringhold.log").find(secret), std::string::npos) << secret;
  }
  // The modem's result text waited in the input buffer and was purged
  // before the password was read.
  EXPECT_TRUE(run.line->input().empty());
}

// The hook commands stand WAITTIME seconds apart; the dial follows the
// reset and the init command after a second each.
TEST(TypicalRoadTest, ModemTimingOnTheVirtualClock) {
  // Nothing waits in real time here: the recorded calls carry the virtual time at which they were
  // made, and the gaps between commands are worked out from those.
  Scenario run;
  run.line->TypeKeys("1\rN\r\rsecret\rx\r");
  run.AnswerOnAttempt("ATDT5550142\r", 1);
  ASSERT_EQ(run.Run(), 0);
  std::string text;
  // -1 stands for a command not seen yet. The order of the list matters, because the checks at the
  // end address the commands by index.
  std::vector<std::pair<std::string, double>> marks = {
      {"ATH1\r\n", -1}, {"ATH0\r\n", -1}, {"ATZ\r", -1}, {"ATS0=0\r", -1}, {"ATDT5550142\r", -1}};
  // Puts the sent text together again one character at a time. A command is complete when the text
  // ends with it, so its mark is the time of its last byte; once set, a mark is kept, and only the
  // first occurrence counts.
  for (const fakes::FossilCall& call : run.calls.calls()) {
    if ((call.ax >> 8) != 0x0B) continue;
    text.push_back(static_cast<char>(call.ax & 0xFF));
    for (auto& [command, at] : marks)
      if (at < 0 && text.ends_with(command)) at = call.at;
  }
  // A command that was not sent would leave -1 and turn the differences below into nonsense.
  for (const auto& [command, at] : marks) ASSERT_GE(at, 0) << command;
  // WaitSeconds(n) lasts between 18n - 1 and 18n tick periods of 1/18.2 s,
  // plus the bytes' own polling.
  EXPECT_GE(marks[1].second - marks[0].second, 1.92);  // WAITTIME 2
  EXPECT_LT(marks[1].second - marks[0].second, 2.1);
  // One second is at least 17 ticks, 17 / 18.2 = 0.934 s.
  EXPECT_GE(marks[3].second - marks[2].second, 0.93);                 // after the reset
  // The bound works out at 0.93 + 1.92 = 2.85 s, for the second after the init command and the
  // hang-up that precedes the dial. There is no upper bound.
  EXPECT_GE(marks[4].second - marks[3].second, 0.93 + 2 * 1.92 / 2);  // init, hang-up
}

// A number too long for its field keeps its first 12 characters, which may
// be just what the other field holds: the field the caller picks decides
// whether the number fit, not the bytes it holds.
TEST(PhoneFitTest, TheChosenFieldsFitCountsWhenBothFieldsHoldTheSameBytes) {
  const std::string cut = "4420-7946-0958-99";  // its first 12: 4420-7946-09
  const std::string fits = "4420-7946-09";
  // `dialled` is true exactly where the picked field holds the number that fits. The two strings
  // swap places between the cases, so neither position nor content alone gives the right answer.
  struct Case {
    std::string phone1, phone2;
    char pick;
    bool dialled;
  } cases[] = {
      {cut, fits, '1', false},
      {cut, fits, '2', true},
      {fits, cut, '1', true},
      {fits, cut, '2', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("phone ") + c.pick +
                 (c.phone1 == cut ? ", phone 1 cut" : ", phone 2 cut"));
    // The numbers come from DOOR.SYS here, whose text can hold more than 12 characters. Without
    // AREACODE no area-code question is asked, so the pick and one Enter are all the keys needed.
    Scenario run(2400, "Secret", {{"DROPFILE", "DOOR.SYS"}, {"AREACODE", std::nullopt}});
    run.dir.Write("DOOR.SYS", fakes::DoorSysText({{12, c.phone1}, {13, c.phone2}}));
    run.line->TypeKeys(std::string(1, c.pick) + "\r\r");
    // The modem is not set to answer, so a dialled and a refused number end with the same code.
    // Only the count of dials below tells them apart.
    EXPECT_EQ(run.Run(), 2);  // no connection either way
    const std::string& sent = run.line->sent();
    // Both choices look alike to the caller in every case, since both fields end up with the same
    // 12 characters.
    EXPECT_NE(sent.find("<1> 4420-7946-09\r\n<2> 4420-7946-09\r\n"), std::string::npos);
    // The hyphens are dropped for the dial. A number that fit is tried MAXATTEMPTS times, 3 on
    // this board, and a cut one not once.
    EXPECT_EQ(Count(sent, "ATDT4420794609\r"), c.dialled ? 3u : 0u);
    const std::string refusal = std::string("The caller's phone ") + c.pick +
                                " did not fit its 12 characters - not dialled.";
    EXPECT_EQ(Count(run.screen.all_text(), refusal), c.dialled ? 0u : 1u);
    // Searches without the phone's number, so a message about the field that was not picked would
    // raise this count and fail, even with the right refusal present.
    EXPECT_EQ(Count(run.screen.all_text(), "did not fit"), c.dialled ? 0u : 1u);
  }
}

// A line that does not hang up is named as the driver names it, whatever
// PORT says: the device of rv.cfg as the line was made from it.
TEST(NoHangUpTest, TheMessagesNameTheDriversLine) {
  Scenario run;
  // Unlike the PORT setting, which is 0 on this board, so a message built from PORT could not
  // pass.
  run.line->SetName("rfc2217://modem.example:7000");
  // The carrier stays up through every DTR drop, and the run has to give up before the modem is
  // reset or dialled.
  run.line->SetHangUpOnDtrLow(false);
  run.line->TypeKeys("1\rN\r\rsecret\rx\r");
  EXPECT_EQ(run.Run(), 1);
  // rfind() with position 0 can match only at the very start, so this asks that the error output
  // begins with the message; what follows it is left open.
  EXPECT_EQ(run.errors.str().rfind("ringhold: rfc2217://modem.example:7000: the line did not hang "
                                   "up (the carrier stayed up after DTR was dropped)",
                                   0),
            0u)
      << run.errors.str();
  // The hint for the operator goes to the local screen, apart from the error output, and must name
  // the same device.
  EXPECT_NE(run.screen.all_text().find("Check the modem's &D2 (hang up when DTR drops) and the "
                                       "device rfc2217://modem.example:7000\r\n"),
            std::string::npos)
      << run.screen.all_text();
}

}  // namespace
}  // namespace verifier
