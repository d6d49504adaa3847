#include "bridge/node_door.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/dos_file.h"
#include "platform/text_reader.h"
#include "ports/port_line_factory.h"

namespace bridge {
namespace {

// Answers the door may wait for, each for USERTIMEOUT.
constexpr double kAnswers = 7;
// One dial attempt beside MODEMTIMEOUT and WAITTIME: the hang-up before it,
// the two-second pause after a connection, or the hang-ups of a failed one.
constexpr double kAttemptPauses = 8;
// The rest: the start-up pause, the first hang-ups, the modem preparation
// and the pauses of the final step.
constexpr double kFixedPauses = 15;
constexpr double kMostSeconds = 24 * 3600;

double NotNegative(double value) {
  return value > 0 ? value : 0;
}

}  // namespace

int LongestDoorRun(const verifier::VerifierSettings& settings) {
  const double wait = NotNegative(settings.WAITTIME);
  const double seconds = kAnswers * NotNegative(settings.USERTIMEOUT) +
                         NotNegative(settings.MAXATTEMPTS) *
                             (NotNegative(settings.MODEMTIMEOUT) + wait + kAttemptPauses) +
                         wait + kFixedPauses;
  return static_cast<int>(std::min(seconds, kMostSeconds));
}

bool ReadNodeDoor(const std::string& dir, NodeDoor* door, std::string* why) {
  const std::string name = platform::ResolveDosName(dir + "/rv.cfg");
  // A FIFO or a device at the name would hold the whole bridge in the
  // read; the door itself refuses them too.
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *why = name + " is not a plain file";
    return false;
  }
  platform::TextReader file;
  const platform::IoStatus opened = file.Open(name);
  if (!opened.ok()) {
    *why = name + " cannot be read (" + opened.Reason() + ")";
    return false;
  }
  verifier::VerifierSettings settings;
  settings.LoadLines(file);
  file.Close();
  const std::string device = ports::PortDeviceName(settings.DEVICE, settings.PORT);
  if (ports::KindOfPort(device) != ports::PortKind::kDevicePath) {
    *why = "DEVICE " + device +
           " is not a device path: only a serial device that the emulator holds can be handed "
           "over";
    return false;
  }
  door->device = device[0] == '/' ? device : dir + "/" + device;
  door->longest_run_seconds = LongestDoorRun(settings);
  return true;
}

}  // namespace bridge
