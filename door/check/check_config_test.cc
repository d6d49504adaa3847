/*
 * Runs CheckConfig on node directories made for the purpose and compares its exit code and report
 * text with what a sysop should be told. A test writes rv.cfg and the files it names into the
 * fixture's scratch directory, sets what the fake probe shall answer, and calls Check, which
 * returns the code and the report. The fixture makes that directory the process's current one,
 * because CheckConfig opens "rv.cfg" by its bare name. Most variations come from lines appended to
 * one working configuration, where a repeated key overrides the earlier one.
 */
#include "door/check/check_config.h"

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bbsfiles/exit_info.h"
#include "bbsfiles/user_record.h"
#include "gtest/gtest.h"
#include "testing/fake_device_probe.h"
#include "testing/scratch_dir.h"

namespace door {
namespace {

// A node directory to check; the test runs with it as current directory.
class CheckConfigTest : public ::testing::Test {
 protected:
  // The old directory is noted before the change, since TearDown needs it to go back. A failed
  // chdir must end the test here, or the check would read whatever rv.cfg lies in the directory
  // the test was started from.
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Runs before dir_ is destroyed, so the process has left the scratch directory by then, and the
  // next test starts from the original one.
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_), 0); }

  // The settings of a node that works, with `extra` lines after them.
  static std::string GoodConfig(const std::string& extra = "") {
    return "% node 1\r\n"
           "SYSNAME1 The Board\r\nSYSNAME2 Reston\r\nPORT 0\r\nDIALPREFIX ATDT\r\n"
           "MAXATTEMPTS 3\r\nMODEMTIMEOUT 45\r\nUSERTIMEOUT 90\r\nMODEMINIT AT S2=128 &C1 &D2\r\n"
           "LOGPATH ringhold.log\r\nUSERDIR callback.dat\r\nWAITTIME 2\r\n"
           "OFFHOOK ATH1\r\nONHOOK ATH0\r\nAREACODE 703\r\nVALIDGOODBYE valid.txt\r\n"
           "INVALIDGOODBYE invalid.txt\r\nLDGOODBYE ld.txt\r\nYOURCITYST Reston, VA\r\n" +
           extra;
  }
  // Creates the three files that GoodConfig names as goodbyes. A missing valid.txt or invalid.txt
  // is a problem by itself, so a test that expects exit code 0 has to call this first.
  void WriteGoodbyes() {
    dir_.Write("valid.txt", "Welcome!\r\n");
    dir_.Write("invalid.txt", "Sorry.\r\n");
    dir_.Write("ld.txt", "Too far.\r\n");
  }

  // Replaces the text in `out`, so one string can serve several calls. The probe is the fixture's
  // and is not reset here: its settings and the questions it recorded carry over from one call to
  // the next.
  int Check(std::string* out, bool ask_modem = false) {
    std::ostringstream report;
    const int code = CheckConfig(report, probe_, ask_modem);
    *out = report.str();
    return code;
  }

  // A set, because readdir promises no order. "." and ".." are in it too, which does no harm when
  // two results are compared with each other.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* entry = readdir(d)) names.insert(entry->d_name);
    closedir(d);
    return names;
  }

  // Holds the node's files and is the current directory while a test body runs.
  fakes::ScratchDir dir_;
  // Stands in for the real device: a test sets what it reports, such as `failure` or
  // `pseudo_terminal`, and reads back what it was asked.
  fakes::FakeProbe probe_;
  // getcwd returns null when the path does not fit, and the assertion in SetUp catches that.
  char old_cwd_[4096];
};

// With no rv.cfg there are no settings to name a device, so the check has to return before it asks
// the probe anything.
TEST_F(CheckConfigTest, MissingConfigurationIsAProblem) {
  std::string out;
  EXPECT_EQ(Check(&out), 1);
  EXPECT_NE(out.find("rv.cfg cannot be opened"), std::string::npos) << out;
  EXPECT_TRUE(probe_.asked.empty());
}

TEST_F(CheckConfigTest, WorkingNodeRunsAndNothingIsCreated) {
  dir_.Write("rv.cfg", GoodConfig());
  WriteGoodbyes();
  // Taken after the node's own files are written, so a difference later can come from the check
  // alone.
  const std::set<std::string> before = Names();
  std::string out;
  EXPECT_EQ(Check(&out), 0) << out;
  // The full stop right after "run" matters: a warning would put " (1 warning)" before it. The log
  // and the user directory that do not exist yet are therefore no warnings either.
  EXPECT_NE(out.find("The door would run.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("LOGPATH \"ringhold.log\": does not exist yet"), std::string::npos) << out;
  EXPECT_NE(out.find("USERDIR \"callback.dat\": does not exist yet"), std::string::npos) << out;
  EXPECT_EQ(Names(), before);
  // PORT 0 becomes /dev/ttyS0, and the device is asked for exactly once.
  EXPECT_EQ(probe_.asked, std::vector<std::string>{"/dev/ttyS0"});
}

TEST_F(CheckConfigTest, ReportTable) {
  struct Case {
    const char* what;
    std::string extra;   // lines after the working settings
    int code;            // expected exit code
    // Searched for as a part of the report. Where a number ends in a blank, as in "57600 ", the
    // blank keeps a longer number from matching.
    std::string wanted;  // text the report must hold
  } cases[] = {
      {"key given twice", "PORT 1\r\n", 0,
       "PORT is given on lines 4, 20; only the last one counts"},
      {"unknown key", "PORTS 2\r\n", 0, "\"PORTS\" is no key name"},
      {"line without a blank", "MAXATTEMPTS\r\n", 0, "line 20: no blank on the line"},
      {"line that begins with a blank", " PORT 2\r\n", 0, "line 20: the line begins with a blank"},
      {"fifth area code", "AREACODE 571\r\nAREACODE 202\r\nAREACODE 301\r\nAREACODE 410\r\n", 0,
       "line 23: more than four AREACODE lines; the list holds four, so \"410\" is left out"},
      {"integer rounded half to even", "WAITTIME 2.5\r\n", 0,
       "WAITTIME        2                      lines 12, 20, written \"2.5\""},
      {"integer rounded up", "WAITTIME 3.5\r\n", 0, "WAITTIME        4 "},
      {"real keeps its fraction", "USERTIMEOUT 90.5\r\n", 0, "USERTIMEOUT     90.5 "},
      {"value upper-cased", "HITANYKEY yes\r\n", 0,
       "HITANYKEY       \"YES\"                  line 20, written \"yes\""},
      {"case kept", "SYSNAME1 the Board\r\n", 0, "SYSNAME1        \"the Board\""},
      {"control bytes shown", "SYSNAME2 a\x01\x7f\r\n", 0, "\"a\\x01\\x7F\""},
      {"number missing", "MAXATTEMPTS three\r\n", 1, "MAXATTEMPTS \"three\" holds no number"},
      {"no dial attempts", "MAXATTEMPTS 0\r\n", 1, "MAXATTEMPTS is 0: the door would never dial"},
      {"no time to answer", "USERTIMEOUT 0\r\n", 1,
       "USERTIMEOUT is 0: every answer would time out"},
      {"area code of four characters", "AREACODE 7034\r\n", 0,
       "AREACODE \"7034\" is not three characters long"},
      {"file name with a trailing blank", "VALIDGOODBYE valid.txt \r\n", 1,
       "VALIDGOODBYE \"valid.txt \" cannot be opened"},
      {"missing goodbye file", "INVALIDGOODBYE gone.txt\r\n", 1,
       "INVALIDGOODBYE \"gone.txt\" cannot be opened (No such file or directory): the door would "
       "abort after three wrong passwords"},
      {"goodbye file not set", "VALIDGOODBYE \r\n", 1, "VALIDGOODBYE is not set"},
      {"goodbye file is a directory", "VALIDGOODBYE .\r\n", 1, "not a regular file"},
      {"LDGOODBYE missing while long distance is allowed", "LDGOODBYE gone.txt\r\n", 0,
       "it is shown only when LONGDISTANCE NOLDCALL refuses a number"},
      {"LDGOODBYE missing under NOLDCALL", "LDGOODBYE gone.txt\r\nLONGDISTANCE noldcall\r\n", 1,
       "LDGOODBYE \"gone.txt\" cannot be opened"},
      {"log not set", "LOGPATH \r\n", 1, "LOGPATH is not set"},
      {"log in a missing directory", "LOGPATH nowhere/ringhold.log\r\n", 1,
       "LOGPATH \"nowhere/ringhold.log\" cannot be written (it does not exist, and its directory "
       "\"nowhere\" cannot be used"},
      {"directory not set", "USERDIR \r\n", 1, "USERDIR is not set"},
      {"directory file is a directory", "USERDIR .\r\n", 1, "(it is a directory)"},
      {"log and directory the same file", "LOGPATH callback.dat\r\n", 1,
       "LOGPATH and USERDIR name the same file"},
      {"other port", "PORT 3\r\n", 0, "\"/dev/ttyS3\": opens"},
      {"device named", "DEVICE rfc2217://127.0.0.1:7000\r\n", 0,
       "\"rfc2217://127.0.0.1:7000\": opens"},
      {"held rate", "LOCKBAUD 57600\r\n", 0, "LOCKBAUD        57600 "},
      {"device with a trailing blank", "DEVICE /dev/ttyS0 \r\n", 0,
       "DEVICE \"/dev/ttyS0 \" begins or ends with a blank, which is part of the device name"},
      {"device with a leading blank", "DEVICE  /dev/ttyS0\r\n", 0,
       "DEVICE \" /dev/ttyS0\" begins or ends with a blank"},
      {"DOS port name", "DEVICE COM1\r\n", 0,
       "DEVICE \"COM1\" is a DOS port name, not a device of this system; name a device path "
       "such as /dev/ttyS0 (the first serial port) or rfc2217://HOST:PORT"},
      {"DOS port name with a colon", "DEVICE com2:\r\n", 0, "\"com2:\" is a DOS port name"},
      {"address with one slash", "DEVICE rfc2217:/127.0.0.1:7000\r\n", 0,
       "DEVICE \"rfc2217:/127.0.0.1:7000\" looks like a mistyped network address (\"://\" is "
       "missing); name a device path such as /dev/ttyS0"},
      {"address without its colon", "DEVICE RFC2217//host:7000\r\n", 0,
       "\"RFC2217//host:7000\" looks like a mistyped network address"},
      {"address without its slashes", "DEVICE rfc2217:host:7000\r\n", 0,
       "looks like a mistyped network address"},
      {"another scheme with one slash", "DEVICE telnet:/host:7000\r\n", 0,
       "looks like a mistyped network address"},
      {"the modem's profile", "", 0, "store S2=128 &C1 &D2 in its profile with &W"},
      {"seven-digit local calls", "", 0,
       "  AREACODE \"703\": a callback to \"703-555-0142\" dials \"ATDT5550142\" when local"},
      {"no LOCALDIAL", "", 0, "  LOCALDIAL is not given: a local callback is dialled in seven"},
      {"ten-digit local calls", "LOCALDIAL 10\r\n", 0,
       "AREACODE \"703\": a callback to \"703-555-0142\" dials \"ATDT7035550142\" when local"},
      {"unknown LOCALDIAL", "LOCALDIAL 1+10\r\n", 1,
       "problem: LOCALDIAL \"1+10\" is none of 10, 11 (or empty): the door would abort"},
  };
  WriteGoodbyes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is written anew for each case, so line numbers and repeated keys count from this
    // case's text.
    dir_.Write("rv.cfg", GoodConfig(c.extra));
    std::string out;
    EXPECT_EQ(Check(&out), c.code) << out;
    EXPECT_NE(out.find(c.wanted), std::string::npos) << out;
    // Left without its closing full stop, since many cases with code 0 also raise a warning, which
    // is put between the verdict and the stop.
    const char* verdict = c.code == 0 ? "The door would run" : "The door would not work";
    EXPECT_NE(out.find(verdict), std::string::npos) << out;
  }
}

// The advice that mentions "adduser" depends on both the reason and the kind of device, so the two
// later checks change one of them at a time.
TEST_F(CheckConfigTest, DeviceThatDoesNotOpenIsAProblem) {
  dir_.Write("rv.cfg", GoodConfig());
  WriteGoodbyes();
  probe_.failure = "Permission denied";
  std::string out;
  EXPECT_EQ(Check(&out), 1);
  EXPECT_NE(out.find("\"/dev/ttyS0\" does not open (Permission denied)"), std::string::npos) << out;
  // Another reason gives no advice, and neither does a network port.
  probe_.failure = "No such file or directory";
  // The same rv.cfg is read again; the probe's reason is all that changed.
  EXPECT_EQ(Check(&out), 1);
  EXPECT_EQ(out.find("adduser"), std::string::npos) << out;
  // Back to the reason of the first check but with a network device, so here it is the device that
  // rules the advice out.
  dir_.Write("rv.cfg", GoodConfig("DEVICE rfc2217://127.0.0.1:7000\r\n"));
  probe_.failure = "Permission denied";
  EXPECT_EQ(Check(&out), 1);
  EXPECT_EQ(out.find("adduser"), std::string::npos) << out;
}

// No caller can be verified on a pseudo-terminal: the door would not do
// its job.
TEST_F(CheckConfigTest, PseudoTerminalIsAProblem) {
  // The DEVICE line takes the place of the device that PORT 0 would give.
  dir_.Write("rv.cfg", GoodConfig("DEVICE /dev/pts/3\r\n"));
  WriteGoodbyes();
  probe_.pseudo_terminal = true;
  std::string out;
  EXPECT_EQ(Check(&out), 1) << out;
  EXPECT_NE(out.find("problem: \"/dev/pts/3\" is a pseudo-terminal: it has no modem lines, so "
                     "the door can neither hang up nor see a caller's carrier on it"),
            std::string::npos)
      << out;
  // Exactly one problem and no warning: the pseudo-terminal is counted once and sets off no
  // further finding.
  EXPECT_NE(out.find("The door would not work: 1 problem."), std::string::npos) << out;
  // The same MODEMINIT brings this advice on a serial port, as the table above expects; on a
  // device without modem lines it would be of no use.
  EXPECT_EQ(out.find("S2=128 &C1 &D2 in its profile"), std::string::npos) << out;
}

// One truth per key: an unknown value is named once, and the device's
// line says what the door does with it (as without it).
TEST_F(CheckConfigTest, FlowControlReachesTheDeviceAndAnUnknownOneIsAWarning) {
  struct Case {
    std::string extra;
    // What CheckConfig must pass to the probe. An unknown word has to arrive as kKeep, just like a
    // missing key.
    ports::FlowControl asked;
    bool warned;
    std::string plan;  // the device's flow-control line
  };
  const std::string serial = "  \"/dev/ttyS0\": flow control RTS/CTS; ";
  const std::string network = "  \"rfc2217://m:7\": flow control RTS/CTS; ";
  // The probe reports RTS/CTS throughout, so a plan differs only by the setting and the kind of
  // device. For the same unknown word the serial port has XON/XOFF turned off while the network
  // port is left as it is.
  const Case cases[] = {
      {"", ports::FlowControl::kKeep, false,
       serial + "FLOWCONTROL is not set, so the door keeps RTS/CTS as it is and turns XON/XOFF "
                "off\n"},
      {"FLOWCONTROL rtscts\r\n", ports::FlowControl::kRtsCts, false,
       serial + "the door sets RTS/CTS while it runs and puts it back at the end\n"},
      {"FLOWCONTROL XonXoff\r\n", ports::FlowControl::kXonXoff, false,
       serial + "the door sets XON/XOFF while it runs and puts it back at the end\n"},
      {"FLOWCONTROL hardware\r\n", ports::FlowControl::kKeep, true,
       serial + "the door keeps RTS/CTS as it is and turns XON/XOFF off\n"},
      {"FLOWCONTROL hardware\r\nDEVICE rfc2217://m:7\r\n", ports::FlowControl::kKeep, true,
       network + "the door leaves it so\n"},
  };
  WriteGoodbyes();
  probe_.found.flow = "RTS/CTS";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    dir_.Write("rv.cfg", GoodConfig(c.extra));
    // Cleared so that the size check below counts this case's question alone.
    probe_.flows.clear();
    std::string out;
    EXPECT_EQ(Check(&out), 0) << out;
    ASSERT_EQ(probe_.flows.size(), 1u);
    EXPECT_EQ(probe_.flows[0], c.asked);
    // Comparing "was found" with `warned` tests both ways: the warning must be there for an
    // unknown word and absent for the others. It quotes the value in capitals although the file
    // has it in small letters.
    EXPECT_EQ(out.find("warning: FLOWCONTROL \"HARDWARE\" is none of RTSCTS, XONXOFF and "
                       "NONE, so the door does as without it") != std::string::npos,
              c.warned)
        << out;
    EXPECT_NE(out.find(c.plan), std::string::npos) << out;
    // Named once: in its setting's row and its warning, nowhere else.
    size_t named = 0;
    // The search minds case, so the file's own spelling "hardware" is not counted. Starting again
    // at `at + 1` steps past the hit just found, and the loop ends when find returns npos.
    for (size_t at = out.find("HARDWARE"); at != std::string::npos;
         at = out.find("HARDWARE", at + 1))
      ++named;
    EXPECT_EQ(named, c.warned ? 2u : 0u) << out;
  }
}

TEST_F(CheckConfigTest, MissingConfigurationPointsToTheExampleNode) {
  // A program of an install, PREFIX/bin/ringhold, finds PREFIX's example
  // node; one from a build tree names both routes.
  std::filesystem::create_directories(dir_.File("prefix/share/doc/ringhold/example-node"));
  // The lookup tests for rv.cfg inside the example node, not for the directory alone, so this file
  // is what makes the node count as installed.
  dir_.Write("prefix/share/doc/ringhold/example-node/rv.cfg", "SYSNAME1 x\r\n");
  // No program exists at prefix/bin/ringhold, and none is needed: the lookup takes the path as
  // text and looks on disk for the example's rv.cfg alone.
  EXPECT_EQ(InstalledExampleNode(dir_.File("prefix/bin/ringhold")),
            dir_.File("prefix/share/doc/ringhold/example-node"));
  EXPECT_EQ(ExampleNodeHint(dir_.File("prefix/bin/ringhold")),
            "a node starts from the example node: cp -r " +
                dir_.File("prefix/share/doc/ringhold/example-node") + " NODE-DIRECTORY");
  // Four ways to miss: a directory that does not end in "/bin", a "/bin" with no example node
  // beside it, a name without a slash, and an empty path.
  for (const std::string& program : {dir_.File("build/door/ringhold"), dir_.File("bin/ringhold"),
                                     std::string("ringhold"), std::string("")}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(InstalledExampleNode(program), "");
    EXPECT_EQ(ExampleNodeHint(program),
              "a node starts from the example node: /usr/share/doc/ringhold/example-node from "
              "the package, /usr/local/share/doc/ringhold/example-node after cmake --install");
  }
  std::string out;
  // The rv.cfg written above lies deep under prefix/, so the current directory still has none.
  EXPECT_EQ(Check(&out), 1);
  EXPECT_NE(out.find("  problem: rv.cfg cannot be opened (No such file or directory)"),
            std::string::npos)
      << out;
  // Only the start of the hint is compared, because its end depends on where the running test
  // program itself is installed.
  EXPECT_NE(out.find("\n  a node starts from the example node: "), std::string::npos) << out;
}

// --modem asks the modem after the node's checks, only on a device that
// opens and is no pseudo-terminal, and its findings count in the verdict.
TEST_F(CheckConfigTest, TheModemIsAskedOnlyWhenAskedAndOnlyOnADevice) {
  using W = ModemFinding::Weight;
  // The probe holds findings in every case, also where the modem must not be asked, so a wrong
  // question would show in the report. A note leaves the verdict alone, a warning is counted with
  // exit code 0, and a problem makes it 1. The last two cases get their 1 from the device itself.
  const struct Case {
    bool ask;
    std::string failure;
    bool pseudo_terminal;
    std::vector<ModemFinding> modem;
    int code;
    std::string wanted;  // after the "Modem:" heading; empty: no such heading
  } cases[] = {
      {false, "", false, {{W::kNote, "x"}}, 0, ""},
      {true,
       "",
       false,
       {{W::kNote, "\"AT\\x0D\" is answered OK"}},
       0,
       "  \"AT\\x0D\" is answered OK\n\nThe door would run.\n"},
      {true,
       "",
       false,
       {{W::kWarning, "no answer"}},
       0,
       "  warning: no answer\n\nThe door would run (1 warning).\n"},
      {true,
       "",
       false,
       {{W::kProblem, "carrier up"}},
       1,
       "  problem: carrier up\n\nThe door would not work: 1 problem.\n"},
      {true,
       "",
       false,
       {{W::kWarning, "no answer"}, {W::kWarning, "noise"}},
       0,
       "\nThe door would run (2 warnings).\n"},
      {true,
       "",
       false,
       {{W::kProblem, "gone"}, {W::kProblem, "carrier up"}, {W::kWarning, "noise"}},
       1,
       "\nThe door would not work: 2 problems, 1 warning.\n"},
      {true,
       "",
       false,
       {{W::kProblem, "gone"}, {W::kWarning, "no answer"}, {W::kWarning, "noise"}},
       1,
       "\nThe door would not work: 1 problem, 2 warnings.\n"},
      {true,
       "Permission denied",
       false,
       {{W::kNote, "x"}},
       1,
       "  not asked: the device does not open (see above)\n"},
      {true, "", true, {{W::kNote, "x"}}, 1, "  not asked: a pseudo-terminal has no modem lines\n"},
  };
  WriteGoodbyes();
  dir_.Write("rv.cfg", GoodConfig());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    probe_.failure = c.failure;
    probe_.pseudo_terminal = c.pseudo_terminal;
    probe_.modem = c.modem;
    // The probe adds to this list on every question, so it is emptied before each case.
    probe_.modem_asked.clear();
    std::string out;
    EXPECT_EQ(Check(&out, c.ask), c.code) << out;
    // All three conditions must hold. The string expected below is the MODEMINIT value of
    // GoodConfig, so it also shows which setting reaches the probe.
    const bool asked = c.ask && c.failure.empty() && !c.pseudo_terminal;
    EXPECT_EQ(probe_.modem_asked,
              asked ? std::vector<std::string>{"AT S2=128 &C1 &D2"} : std::vector<std::string>{});
    const size_t heading = out.find("\nModem:\n");
    if (c.wanted.empty()) {
      EXPECT_EQ(heading, std::string::npos) << out;
    } else {
      ASSERT_NE(heading, std::string::npos) << out;
      // Searching from the heading on keeps a like-worded line of an earlier section from
      // satisfying the case.
      EXPECT_NE(out.find(c.wanted, heading), std::string::npos) << out;
      // Were the "Device:" heading absent, find would give npos, the largest size_t, and this
      // would fail as it should.
      EXPECT_GT(heading, out.find("\nDevice:\n")) << "after the node's checks";
    }
  }
}

// Goes from a file of the wrong size to a whole record in the same place, with rv.cfg unchanged,
// so the exit code turns on the exchange file alone.
TEST_F(CheckConfigTest, ExchangeFile) {
  dir_.Write("rv.cfg", GoodConfig());
  WriteGoodbyes();
  // Written in capitals while the report speaks of exitinfo.bbs: the file must be found whatever
  // the case of its name. At 100 bytes it is too short for a record of 453.
  dir_.Write("EXITINFO.BBS", std::string(100, 'x'));
  std::string out;
  EXPECT_EQ(Check(&out), 1);
  EXPECT_NE(out.find("exitinfo.bbs cannot be read"), std::string::npos) << out;
  EXPECT_NE(out.find("100 bytes; a record is 453"), std::string::npos) << out;

  bbsfiles::ExitInfoRecord record;
  record.set_baudRate(2400);
  record.set_userRecordNumber(17);
  // `user` is a separate object, so the name stored in it reaches the file only through set_user
  // below.
  bbsfiles::UserRecord user = record.user();
  bbsfiles::CountedString::Store(&user.bytes()[bbsfiles::UserRecord::kNameOffset],
                                 bbsfiles::UserRecord::kNameRoom, "Joe User");
  record.set_user(user);
  dir_.Write("EXITINFO.BBS", std::string(record.bytes().begin(), record.bytes().end()));
  EXPECT_EQ(Check(&out), 0) << out;
  EXPECT_NE(out.find("exitinfo.bbs: caller \"Joe User\", speed 2400, user record 17"),
            std::string::npos)
      << out;
}

// Feeds the check bytes that are no configuration at all. It has to come back with one of its two
// exit codes, and however large the input, the report must stay of a size a sysop can read.
TEST_F(CheckConfigTest, GarbageNeverCrashesAndTheReportStaysShort) {
  // A fixed seed makes every run draw the same bytes, so a round that fails can be repeated by its
  // number.
  std::mt19937 random(7);
  WriteGoodbyes();
  for (int round = 0; round < 200; ++round) {
    // From 0 to 2999 bytes, so an empty file is possible too, and the bytes can be any value, NUL
    // and line ends among them.
    std::string text(random() % 3000, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    // Some rounds: one very long line, or thousands of short bad ones.
    if (round % 50 == 1) text = "SYSNAME1 " + std::string(1 << 20, 'x');
    // Rounds 2, 52, 102 and 152 get 5000 bad lines after their random text, 25000 bytes in all.
    // Rounds 1, 51, 101 and 151 have instead a single value of 1048576 characters.
    if (round % 50 == 2)
      for (int i = 0; i < 5000; ++i) text += "BAD\r\n";
    dir_.Write("rv.cfg", text);
    std::string out;
    const int code = Check(&out);
    EXPECT_TRUE(code == 0 || code == 1);
    // The long value alone is some 26 times this bound, so it must be cut when shown. For the 5000
    // bad lines even eight bytes of report each would reach it, so the findings must be limited in
    // number as well.
    EXPECT_LT(out.size(), 40000u) << "round " << round;
  }
}

}  // namespace
}  // namespace door
