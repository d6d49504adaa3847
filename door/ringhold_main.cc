// ringhold: the callback verifier, run by the BBS as a door. It works in the
// current directory and takes everything from "rv.cfg" and the caller's drop
// file ("exitinfo.bbs" or "DOOR.SYS"); the exit code reports the outcome.
// Arguments a BBS passes the door are ignored; the options are the sysop's.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "door/door_run.h"
#include "door/ringhold_options.h"
#include "platform/line_driver.h"
#include "platform/real_clock.h"
#include "platform/stop_request.h"
#include "platform/syslog_socket.h"
#include "platform/terminal_screen.h"

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail with EFBIG, which the
  // log and the directory report and take back, instead of killing the
  // program in the middle of a write.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader of the local screen's output that goes away costs the screen
  // its text, not the caller the run.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const door::RingholdCommand command = door::ParseRingholdArguments(args);
  if (command != door::RingholdCommand::kDoor) {
    door::RealDeviceProbe probe;
    return door::RunRingholdCommand(command, std::cout, probe);
  }
  // SIGTERM, SIGHUP and SIGINT end the run in order, through its endings:
  // the log written, the line released, the terminal given back.
  platform::WatchStopSignals();
  platform::TerminalScreen screen = platform::TerminalScreen::ForStandardOutput();
  platform::RealClock clock;
  platform::LineDriver driver(nullptr, &screen);
  // The ending's line in the system log, as ringhold[PID], facility user.
  platform::SyslogSocket system_log(clock, "ringhold", static_cast<int>(getpid()));
  return door::RunDoor(driver, clock, clock, screen, std::cerr, &system_log);
}
