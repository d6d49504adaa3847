#include "verifier/verifier_settings.h"

#include <cfloat>
#include <functional>
#include <string>

#include "gtest/gtest.h"

namespace verifier {
namespace {

// Passes no observer and returns only the fields, so what LoadLines would report of each line is
// not checked here.
VerifierSettings LoadText(const std::string& text) {
  platform::TextReader file;
  file.SetText(text);
  VerifierSettings settings;
  settings.LoadLines(file);
  return settings;
}

TEST(VerifierSettingsTest, LinesAndValues) {
  using S = const VerifierSettings&;
  struct Case {
    const char* what;
    std::string text;
    std::function<void(S)> check;
  } cases[] = {
      {"keyword in any case", "port 2\r\n", [](S s) { EXPECT_EQ(s.PORT, 2); }},
      {"second blank starts the number", "PORT  2\r\n", [](S s) { EXPECT_EQ(s.PORT, 2); }},
      {"second blank stays in a text", "SYSNAME1  Board\r\n",
       [](S s) { EXPECT_EQ(s.SYSNAME1, " Board"); }},
      {"trailing blanks stay", "SYSNAME2 The Board  \r\n",
       [](S s) { EXPECT_EQ(s.SYSNAME2, "The Board  "); }},
      {"keyword and one blank: empty text", "SYSNAME1 \r\n",
       [](S s) { EXPECT_EQ(s.SYSNAME1, ""); }},
      {"tab is no separator", "PORT\t2\r\nSYSNAME1 a\tb\r\n",
       [](S s) {
         EXPECT_EQ(s.PORT, 0);
         EXPECT_EQ(s.SYSNAME1, "a\tb");
       }},
      {"upper-cased values",
       "HITANYKEY yes\r\nMODEMRESET atz\r\nDIALPREFIX atdt\r\n"
       "LONGDISTANCE noldcall\r\nMODEMINIT at&f ä\r\n"
       "MODEMSUFFIX ;x\r\nOFFHOOK ath1\r\nONHOOK ath0\r\n",
       [](S s) {
         EXPECT_EQ(s.HITANYKEY, "YES");
         EXPECT_EQ(s.MODEMRESET, "ATZ");
         EXPECT_EQ(s.DIALPREFIX, "ATDT");
         EXPECT_EQ(s.LONGDISTANCE, "NOLDCALL");
         EXPECT_EQ(s.MODEMINIT, "AT&F ä");  // only a to z change
         EXPECT_EQ(s.MODEMSUFFIX, ";X");
         EXPECT_EQ(s.OFFHOOK, "ATH1");
         EXPECT_EQ(s.ONHOOK, "ATH0");
       }},
      {"case kept",
       "LOGPATH Logs/rh.log\r\nUSERDIR c:\\rh\\Users.Dat\r\n"
       "VALIDGOODBYE Good.Txt\r\nINVALIDGOODBYE bad.txt\r\nLDGOODBYE Ld.txt\r\n"
       "SYSNAME1 My Board\r\nSYSNAME2 in Town\r\nYOURCITYST Reston, Va\r\n"
       "AREACODE 7o3\r\n",
       [](S s) {
         EXPECT_EQ(s.LOGPATH, "Logs/rh.log");
         EXPECT_EQ(s.USERDIR, "c:\\rh\\Users.Dat");
         EXPECT_EQ(s.VALIDGOODBYE, "Good.Txt");
         EXPECT_EQ(s.INVALIDGOODBYE, "bad.txt");
         EXPECT_EQ(s.LDGOODBYE, "Ld.txt");
         EXPECT_EQ(s.SYSNAME1, "My Board");
         EXPECT_EQ(s.SYSNAME2, "in Town");
         EXPECT_EQ(s.YOURCITYST, "Reston, Va");
         EXPECT_EQ(s.AREACODE[0], "7o3");
       }},
      {"comments and blank-led lines ignored", "%PORT 5\r\n% PORT 6\r\n PORT 7\r\n%\r\nPORT 1\r\n",
       [](S s) { EXPECT_EQ(s.PORT, 1); }},
      {"last one counts", "PORT 2\r\nPORT 3\r\n", [](S s) { EXPECT_EQ(s.PORT, 3); }},
      {"whole keyword only", "PORTS 2\r\nPOR 2\r\nXPORT 2\r\n", [](S s) { EXPECT_EQ(s.PORT, 0); }},
      {"rounding half to even", "MAXATTEMPTS 2.5\r\nWAITTIME 3.5\r\nPORT -2.5\r\n",
       [](S s) {
         EXPECT_EQ(s.MAXATTEMPTS, 2);
         EXPECT_EQ(s.WAITTIME, 4);
         EXPECT_EQ(s.PORT, -2);
       }},
      {"number stops at the first odd byte", "MAXATTEMPTS 3 tries\r\nWAITTIME 2.6s\r\n",
       [](S s) {
         EXPECT_EQ(s.MAXATTEMPTS, 3);
         EXPECT_EQ(s.WAITTIME, 3);
       }},
      {"no number gives 0", "MAXATTEMPTS three\r\nWAITTIME 5\r\nWAITTIME -\r\n",
       [](S s) {
         EXPECT_EQ(s.MAXATTEMPTS, 0);
         EXPECT_EQ(s.WAITTIME, 0);
       }},
      {"reals keep fractions", "USERTIMEOUT 90.5\r\nMODEMTIMEOUT 4.5e1\r\n",
       [](S s) {
         EXPECT_FLOAT_EQ(s.USERTIMEOUT, 90.5f);
         EXPECT_FLOAT_EQ(s.MODEMTIMEOUT, 45.0f);
       }},
      {"integers held to 16 bits", "PORT 40000\r\nMAXATTEMPTS -99999\r\nWAITTIME 1e30\r\n",
       [](S s) {
         EXPECT_EQ(s.PORT, 32767);
         EXPECT_EQ(s.MAXATTEMPTS, -32768);
         EXPECT_EQ(s.WAITTIME, 32767);
       }},
      {"reals held to the finite range", "USERTIMEOUT 1e300\r\nMODEMTIMEOUT -1e999\r\n",
       [](S s) {
         EXPECT_EQ(s.USERTIMEOUT, FLT_MAX);
         EXPECT_EQ(s.MODEMTIMEOUT, -FLT_MAX);
       }},
      {"area codes in file order", "AREACODE 703\r\nAREACODE 202\r\nAREACODE 301\r\n",
       [](S s) {
         EXPECT_EQ(s.areaCodeCount, 3);
         EXPECT_EQ(s.AREACODE[0], "703");
         EXPECT_EQ(s.AREACODE[1], "202");
         EXPECT_EQ(s.AREACODE[2], "301");
       }},
      {"no area code", "PORT 1\r\n", [](S s) { EXPECT_EQ(s.areaCodeCount, 0); }},
      {"a fifth area code is left out",
       "AREACODE 1\r\nAREACODE 2\r\nAREACODE 3\r\nAREACODE 4\r\nAREACODE 5\r\n",
       [](S s) {
         EXPECT_EQ(s.areaCodeCount, 4);
         EXPECT_EQ(s.AREACODE[3], "4");
       }},
      {"LF-only lines", "PORT 2\nSYSNAME1 Board\nUSERTIMEOUT 60\n",
       [](S s) {
         EXPECT_EQ(s.PORT, 2);
         EXPECT_EQ(s.SYSNAME1, "Board");
         EXPECT_FLOAT_EQ(s.USERTIMEOUT, 60.0f);
       }},
      {"last line without a line end", "PORT 2\r\nSYSNAME1 Board",
       [](S s) { EXPECT_EQ(s.SYSNAME1, "Board"); }},
      {"Ctrl-Z ends the file", "PORT 2\r\n\x1aPORT 3\r\n", [](S s) { EXPECT_EQ(s.PORT, 2); }},
      {"lines without a blank set nothing",
       "SYSNAME1 Board\r\nSYSNAME1\r\n\r\nAREACODE\r\nPORT\r\n",
       [](S s) {
         EXPECT_EQ(s.SYSNAME1, "Board");
         EXPECT_EQ(s.areaCodeCount, 0);
       }},
      {"empty file", "",
       [](S s) {
         EXPECT_EQ(s.PORT, 0);
         EXPECT_EQ(s.LOGPATH, "");
         EXPECT_FLOAT_EQ(s.USERTIMEOUT, 0.0f);
         EXPECT_EQ(s.DEVICE, "");
         EXPECT_EQ(s.LOCKBAUD, 0u);
       }},
      {"device kept as written", "device rfc2217://Modem.Lan:7000 \r\n",
       [](S s) { EXPECT_EQ(s.DEVICE, "rfc2217://Modem.Lan:7000 "); }},
      {"device path", "DEVICE /dev/ttyUSB0\r\nPORT 3\r\n",
       [](S s) {
         EXPECT_EQ(s.DEVICE, "/dev/ttyUSB0");
         EXPECT_EQ(s.PORT, 3);
       }},
      {"locked rate beyond 16 bits", "LOCKBAUD 115200\r\n",
       [](S s) { EXPECT_EQ(s.LOCKBAUD, 115200u); }},
      {"flow control in any letter case", "FlowControl rtsCts\r\n",
       [](S s) { EXPECT_EQ(s.FLOWCONTROL, "RTSCTS"); }},
      {"drop file in any letter case", "dropfile door.sys\r\n",
       [](S s) { EXPECT_EQ(s.DROPFILE, "DOOR.SYS"); }},
      {"local dial kept as written, trailing blank included", "LocalDial 11\r\nLOCALDIAL 10 \r\n",
       [](S s) { EXPECT_EQ(s.LOCALDIAL, "10 "); }},
      {"local dial not given", "PORT 1\r\n", [](S s) { EXPECT_EQ(s.LOCALDIAL, ""); }},
      {"syslog upper-cased, its blanks kept", "Syslog no \r\n",
       [](S s) { EXPECT_EQ(s.SYSLOG, "NO "); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(LoadText(c.text));
  }
}

// The lookup is exact, so upper-casing is the caller's part: "port" matches no key and PORT keeps
// its 0.
TEST(VerifierSettingsTest, SetKeyTakesTheUpperCasedKeywordOnly) {
  VerifierSettings settings;
  settings.SetKey("port", "4");  // Load upper-cases before it calls SetKey
  EXPECT_EQ(settings.PORT, 0);
  settings.SetKey("PORT", "4");
  EXPECT_EQ(settings.PORT, 4);
}

// Besides plain numbers, the rows show where reading stops. "1e" falls back to 1, "3e2.5" takes
// only the exponent's whole digits and gives 300, and "0042" is decimal. "--1" and "\t5" give 0,
// because a second sign or a tab is neither skipped nor a digit.
TEST(ReadSettingNumberTest, ReadsAsMuchAsMakesANumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},    {"   12", 12},  {"+7", 7},      {"-7", -7},       {".5", 0.5},
      {"5.", 5},  {"1e3", 1000},  {"1E+2x", 100}, {"2.5e-1", 0.25}, {"1e", 1},
      {"1e+", 1}, {"3e2.5", 300}, {"1.2.3", 1.2}, {"--1", 0},       {"+", 0},
      {".", 0},   {"x1", 0},      {"1 000", 1},   {"\t5", 0},       {"0042", 42},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ReadSettingNumber(c.text), c.value) << c.text;
}

// Rounding comes before the limits: "32767.5" rounds to 32768 and is then held, while "-32768.5"
// rounds to the even -32768, which is in range as it is. "-0.5" becomes a negative zero, stored as
// plain 0.
TEST(ReadSettingNumberTest, IntegersRoundHalfToEven) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"0.5", 0},         {"1.5", 2},           {"2.5", 2},     {"3.5", 4},
      {"2.51", 3},        {"-0.5", 0},          {"-1.5", -2},   {"32767.4", 32767},
      {"32767.5", 32767}, {"-32768.5", -32768}, {"1e5", 32767}, {"-1e5", -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadSettingInteger(c.text), c.value) << c.text;
}

// The point ends the number, so "19200.7" gives 19200 where an integer setting would round.
// "-9600" stops at its sign and gives 0. "99999999999" passes the limit at its tenth digit and is
// held there.
TEST(ReadSettingNumberTest, UnsignedWholeNumbers) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"", 0},
      {"115200", 115200},
      {"  230400", 230400},
      {"+9600", 9600},
      {"-9600", 0},
      {"57600 baud", 57600},
      {"19200.7", 19200},
      {"4294967295", 4294967295u},
      {"99999999999", 4294967295u},
      {"x1", 0},
      {"0", 0},
  };
  // The row's text is added to a failure message, since the values alone would not tell which
  // input failed.
  for (const Case& c : cases) EXPECT_EQ(ReadSettingUnsigned(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace verifier
