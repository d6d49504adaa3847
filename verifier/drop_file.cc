#include "verifier/drop_file.h"

#include <algorithm>

#include "bbsfiles/door_sys.h"
#include "bbsfiles/exit_info.h"
#include "platform/line_control.h"
#include "platform/visible_text.h"

namespace verifier {

namespace {

constexpr const char* kNames[] = {"EXITINFO.BBS", "DOOR.SYS"};
constexpr char kExitInfoName[] = "exitinfo.bbs";
constexpr char kErrDropFile[] = "DROPFILE";
constexpr char kErrPasswordTooLong[] = "PASSWORD TOO LONG";

void ReadExitInfo(RunState& state, PhaseEndings& endings) {
  // Opening it is its test (a FIFO, a directory is refused), and only its
  // first record is read, however long the file. A file shorter than one
  // record is refused as a missing one is: nothing of the run may rest on a
  // partial record.
  const platform::IoStatus read = bbsfiles::ExitInfoFile::Read(kExitInfoName, &state.exitInfo);
  if (!read.ok()) endings.FailOpen(kExitInfoName, read.Reason());
  const int16_t speed = state.exitInfo.baudRate();
  state.connectionRate = static_cast<uint16_t>(speed);
  state.shownSpeed = speed;
}

void ReadDoorSys(RunState& state, PhaseEndings& endings) {
  bbsfiles::DoorSysCaller caller;
  bbsfiles::DoorSysProblem problem;
  const std::string name = bbsfiles::DoorSysFile::kName;
  const platform::IoStatus read = bbsfiles::DoorSysFile::Read(name, &caller, &problem);
  if (!read.ok()) endings.FailOpen(name, read.Reason());
  if (!problem.reason.empty()) endings.AbortWith(problem.Text() + " - aborting run.", name);
  state.exitInfo = caller.exitInfo;
  state.connectionRate = caller.rate;
  state.shownSpeed = caller.rate;
  for (size_t i = 0; i < 2; ++i)
    state.phoneFits[i] = caller.phoneFit[i] != bbsfiles::PhoneFit::kTooLong;
  state.passwordTooLong = caller.PasswordTooLong();
}

}  // namespace

std::span<const char* const> DropFileNames() {
  return kNames;
}

DropFile DropFileFor(const VerifierSettings& settings) {
  if (settings.DROPFILE.empty() || settings.DROPFILE == kNames[0]) return DropFile::kExitInfo;
  if (settings.DROPFILE == kNames[1]) return DropFile::kDoorSys;
  return DropFile::kUnknown;
}

std::string DropFileName(DropFile file) {
  return file == DropFile::kDoorSys ? bbsfiles::DoorSysFile::kName : kExitInfoName;
}

void CheckDropFileSetting(const VerifierSettings& settings, PhaseEndings& endings) {
  if (DropFileFor(settings) != DropFile::kUnknown) return;
  endings.AbortWith(SettingName(&VerifierSettings::DROPFILE) + " " + settings.DROPFILE +
                        " is neither EXITINFO.BBS nor DOOR.SYS - aborting run.",
                    kErrDropFile);
}

void ReadDropFile(const VerifierSettings& settings, RunState& state, line::LineConsole& console,
                  PhaseEndings& endings) {
  // The exchange record, from the file DROPFILE names.
  if (DropFileFor(settings) == DropFile::kDoorSys) {
    ReadDoorSys(state, endings);
  } else {
    ReadExitInfo(state, endings);
  }
  console.set_remote_logon(state.connectionRate != 0);
  // The speed code and the expected password.
  state.speedCode = SpeedCodeForRate(state.connectionRate);
  state.expectedPassword = platform::UpperCaseAscii(state.exitInfo.user().password().Text());
  if (state.passwordTooLong)
    endings.AbortWith(
        "The password in DOOR.SYS line 14 is longer than 15 characters, which no caller "
        "can type - aborting run.",
        kErrPasswordTooLong);
}

uint8_t SpeedCodeFor(int16_t baud_rate) {
  // A speed above 32767 bit/s does not fit the record's signed field and
  // reads negative; as unsigned it is the speed again (38400, 57600).
  return SpeedCodeForRate(static_cast<uint16_t>(baud_rate));
}

uint8_t SpeedCodeForRate(uint32_t speed) {
  // The slowest rate of the FOSSIL set-speed function that is not slower
  // than the connection, at most 38400 (so 300, 1200, 2400, 9600 and 19200
  // are their own); a local logon, 0, takes 2400. 8N1 throughout.
  const std::span<const uint32_t> rates = platform::LineControlRates();
  const auto fast_enough =
      std::ranges::find_if(rates, [speed](uint32_t rate) { return speed <= rate; });
  platform::LineFormat format;
  format.rate = speed == 0 ? 2400 : fast_enough != rates.end() ? *fast_enough : rates.back();
  return *platform::MakeLineControl(format);
}

}  // namespace verifier
