// The verifier's settings, one field per key of "rv.cfg", read once at
// start and unchanged afterwards. A key the file does not give keeps its
// start value: empty text or 0.
//
// Reading the file: a line ends at CR LF, at LF alone or at the end of the
// file, and a Ctrl-Z ends the file. A line whose first character is "%" is
// a comment. Otherwise the keyword is the text before the first blank,
// upper-cased (a to z only), and the value everything after that blank,
// exactly as written. A keyword that is no key name, an empty keyword (a
// line that begins with a blank) and a line without any blank (an empty line
// included) set nothing.
//
// Numbers: leading blanks, an optional sign, digits with an optional decimal
// point and exponent; reading stops at the first byte that cannot continue
// the number; no number gives 0. Integers are rounded half to even and then
// held to the signed 16-bit range (-32768 .. 32767); reals are single
// precision, held to the largest finite values.
//
// AREACODE: each line adds an entry, up to four; a fifth and later line is
// ignored.
#ifndef VERIFIER_VERIFIER_SETTINGS_H_
#define VERIFIER_VERIFIER_SETTINGS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/text_reader.h"

namespace verifier {

// What the reader made of one line of the file.
enum class SettingsLine {
  kComment,          // first character "%"
  kNoBlank,          // no blank anywhere (an empty line included): ignored
  kUnknownKey,       // the keyword is no key name (or empty): ignored
  kStored,           // the value was stored
  kAreaCodeListFull  // an AREACODE after the fourth: left out
};

// Told of every line as it is read, so that a sysop's report can show what
// the door made of the file without a second reader of it.
class SettingsLineObserver {
 public:
  virtual ~SettingsLineObserver() = default;
  // `number` counts lines from 1. `keyword` (upper-cased) and `value` are
  // empty for a comment and for a line without a blank.
  virtual void OnLine(int number, const std::string& line, SettingsLine kind,
                      const std::string& keyword, const std::string& value) = 0;
};

// Reads a number as the settings do: the value as a double, not rounded.
double ReadSettingNumber(std::string_view value);
// An integer setting: ReadSettingNumber rounded half to even and held to
// the signed 16-bit range.
int16_t ReadSettingInteger(std::string_view value);
// A real setting: ReadSettingNumber as a single-precision real, held to the
// finite range.
float ReadSettingReal(std::string_view value);
// An unsigned whole number: leading blanks, an optional "+", digits; reading
// stops at the first other byte. No digits (a "-" included) gives 0; values
// above 4294967295 are held there.
uint32_t ReadSettingUnsigned(std::string_view value);

struct VerifierSettings {
  static constexpr int kMaxAreaCodes = 4;

  std::string SYSNAME1;
  std::string SYSNAME2;
  int16_t PORT = 0;
  std::string DIALPREFIX;    // upper-cased
  std::string LONGDISTANCE;  // upper-cased
  int16_t MAXATTEMPTS = 0;
  float MODEMTIMEOUT = 0;
  float USERTIMEOUT = 0;
  std::string MODEMINIT;   // upper-cased
  std::string MODEMRESET;  // upper-cased
  std::string LOGPATH;
  std::string USERDIR;
  std::string MODEMSUFFIX;  // upper-cased
  int16_t WAITTIME = 0;
  std::string OFFHOOK;  // upper-cased
  std::string ONHOOK;   // upper-cased
  // Entries 1 to areaCodeCount are AREACODE[0] to AREACODE[areaCodeCount - 1].
  std::array<std::string, kMaxAreaCodes> AREACODE;
  int16_t areaCodeCount = 0;
  std::string VALIDGOODBYE;
  std::string INVALIDGOODBYE;
  std::string LDGOODBYE;
  std::string YOURCITYST;
  std::string HITANYKEY;  // upper-cased
  // The port's device: a path such as /dev/ttyUSB0 or rfc2217://HOST:PORT,
  // as written. Empty: /dev/ttyS followed by PORT.
  std::string DEVICE;
  // A rate in bits per second the port is held at, 00h then ignored; 0 lets
  // 00h set the rate.
  uint32_t LOCKBAUD = 0;
  // The port's flow control, upper-cased: RTSCTS, XONXOFF or NONE, set when
  // the port is opened and put back at release; empty keeps what the port
  // has.
  std::string FLOWCONTROL;
  // The door file the host writes, upper-cased: empty or EXITINFO.BBS, or
  // DOOR.SYS (see verifier/drop_file.h).
  std::string DROPFILE;
  // How a local callback is dialled, as written: empty (seven digits), 10
  // or 11 (see verifier/dial_number.h).
  std::string LOCALDIAL;
  // Upper-cased: NO keeps the system log's line of each ending away; any
  // other value, or none, lets it go.
  std::string SYSLOG;

  // Reads the settings from an opened settings file (the door opens
  // "rv.cfg" in the current directory), every line in its order.
  void Load(platform::TextReader& file) { LoadLines(file); }
  // Load, telling `observer` (when given) of each line.
  void LoadLines(platform::TextReader& file, SettingsLineObserver* observer = nullptr);
  // Applies one pair: the keyword already upper-cased, the value as split
  // from the line. An unknown keyword changes nothing. The result is
  // kStored, kUnknownKey or kAreaCodeListFull.
  SettingsLine SetKey(const std::string& keyword, const std::string& value);
};

// How a key's value is read and stored.
enum class SettingKind {
  kText,       // as written
  kUpperText,  // upper-cased, a to z only
  kInteger,    // ReadSettingInteger
  kReal,       // ReadSettingReal
  kUnsigned,   // ReadSettingUnsigned
  kList,       // each line adds an entry, up to kMaxAreaCodes
};

// One key of "rv.cfg": its name, its kind and its field, the one member
// pointer of its kind's type (text for both text kinds).
struct SettingKey {
  using AreaCodes = std::array<std::string, VerifierSettings::kMaxAreaCodes>;

  const char* name;
  SettingKind kind;
  std::string VerifierSettings::*text = nullptr;
  int16_t VerifierSettings::*integer = nullptr;
  float VerifierSettings::*real = nullptr;
  uint32_t VerifierSettings::*whole = nullptr;
  AreaCodes VerifierSettings::*list = nullptr;
};

// Every key, in the order in which a keyword is compared with them. The
// one place where the key names are written.
std::span<const SettingKey> SettingKeys();
// The key named `name` (upper-cased, whole), or null.
const SettingKey* FindSettingKey(std::string_view name);
// The name of the key that `field` holds, for texts that name the key.
std::string SettingName(std::string VerifierSettings::*field);
std::string SettingName(int16_t VerifierSettings::*field);
std::string SettingName(float VerifierSettings::*field);
std::string SettingName(uint32_t VerifierSettings::*field);
std::string SettingName(SettingKey::AreaCodes VerifierSettings::*field);

}  // namespace verifier

#endif  // VERIFIER_VERIFIER_SETTINGS_H_
