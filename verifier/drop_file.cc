#include "verifier/drop_file.h"

#include "bbsfiles/door_sys.h"
#include "bbsfiles/exit_info.h"
#include "platform/visible_text.h"
#include "verifier/log_text.h"
#include "verifier/verifier.h"

namespace verifier {

namespace {

constexpr const char* kNames[] = {"EXITINFO.BBS", "DOOR.SYS"};
constexpr char kExitInfoName[] = "exitinfo.bbs";
constexpr char kErrDropFile[] = "DROPFILE";
constexpr char kErrPasswordTooLong[] = "PASSWORD TOO LONG";

[[noreturn]] void EndWith(Verifier& run, const std::string& local, const std::string& detail) {
  run.errors << "ringhold: " << platform::TerminalSafeText(LogFileText(local)) << "\n";
  run.ShowDirect("");
  run.ShowDirect(local);
  run.AbortRun(detail);
  run.port.Deinitialize();
  run.EndRun(RunOutcome::Aborted);
}

void ReadExitInfo(Verifier& run) {
  // Opening it is its test (a FIFO, a directory is refused), and only its
  // first record is read, however long the file. A file shorter than one
  // record is refused as a missing one is: nothing of the run may rest on a
  // partial record.
  const platform::IoStatus read = bbsfiles::ExitInfoFile::Read(kExitInfoName, &run.state.exitInfo);
  if (!read.ok()) run.FailOpen(kExitInfoName, read.Reason());
  const int16_t speed = run.state.exitInfo.baudRate();
  run.state.connectionRate = static_cast<uint16_t>(speed);
  run.state.shownSpeed = speed;
}

void ReadDoorSys(Verifier& run) {
  bbsfiles::DoorSysCaller caller;
  bbsfiles::DoorSysProblem problem;
  const std::string name = bbsfiles::DoorSysFile::kName;
  const platform::IoStatus read = bbsfiles::DoorSysFile::Read(name, &caller, &problem);
  if (!read.ok()) run.FailOpen(name, read.Reason());
  if (!problem.reason.empty()) EndWith(run, problem.Text() + " - aborting run.", name);
  RunState& state = run.state;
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

void ReadDropFile(Verifier& run) {
  // 9. The exchange record.
  switch (DropFileFor(run.settings)) {
    case DropFile::kExitInfo:
      ReadExitInfo(run);
      break;
    case DropFile::kDoorSys:
      ReadDoorSys(run);
      break;
    case DropFile::kUnknown:
      EndWith(run,
              SettingName(&VerifierSettings::DROPFILE) + " " + run.settings.DROPFILE +
                  " is neither EXITINFO.BBS nor DOOR.SYS - aborting run.",
              kErrDropFile);
  }
  RunState& state = run.state;
  run.console.set_remote_logon(state.connectionRate != 0);
  // 10, 11.
  state.speedCode = SpeedCodeForRate(state.connectionRate);
  state.expectedPassword = platform::UpperCaseAscii(state.exitInfo.user().password().Text());
  if (state.passwordTooLong)
    EndWith(run,
            "The password in DOOR.SYS line 14 is longer than 15 characters, which no caller "
            "can type - aborting run.",
            kErrPasswordTooLong);
}

}  // namespace verifier
