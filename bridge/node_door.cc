/*
 * Works out from a node's rv.cfg which serial device its door uses and how long a run may last.
 * ReadSettingsFile finds, opens and judges the file, and ReadAll takes its text through that same
 * descriptor. ReadNodeDoor parses the text, accepts only a device path and fills in the door. The
 * door is written only after every check has passed, so a failed call leaves it as it was.
 */
#include "bridge/node_door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_file.h"
#include "platform/text_reader.h"
#include "platform/unique_fd.h"
#include "ports/device_name.h"
#include "verifier/longest_run.h"
#include "verifier/verifier_settings.h"

namespace bridge {
namespace {

bool ReadAll(int fd, const std::string& name, std::string* contents, std::string* why) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read is no failure: the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0) {
      *why = name + " cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    // Tested before appending, so the contents never grow beyond the limit, even if the file grows
    // while it is read.
    if (contents->size() + static_cast<size_t>(n) > platform::kMaxTextFileBytes) {
      *why = name + " cannot be read (" +
             platform::IoStatus::Refused(platform::Refusal::kTooLarge).Reason() + ")";
      return false;
    }
    contents->append(buffer, static_cast<size_t>(n));
  }
}

// The whole of the node's rv.cfg, opened in the node's directory without
// following a symbolic link; a FIFO or a device there would hold the whole
// bridge in the read, and the door itself refuses them too.
bool ReadSettingsFile(const NodeDirectory& dir, const NodeTrust& trust, std::string* contents,
                      std::string* why) {
  const std::string found = dir.FindName("rv.cfg");
  const std::string name = dir.Named(found.empty() ? "rv.cfg" : found);
  const platform::UniqueFd file(
      found.empty() ? -1
                    : openat(dir.fd(), found.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const int fd = file.get();
  if (fd < 0) {
    // Without a name nothing was opened and errno would be stale, so ENOENT stands in. Otherwise
    // errno is saved before the strings are built, as that may change it. ELOOP is what O_NOFOLLOW
    // gives for a link.
    const int error = found.empty() ? ENOENT : errno;
    *why = error == ELOOP ? name + " is a symbolic link, which ringhold-bridge does not follow"
                          : name + " cannot be read (" + std::strerror(error) + ")";
    return false;
  }
  struct stat st;
  bool read = false;
  // Type, trust and contents all come from the one descriptor, so a file swapped in under the name
  // after the open changes nothing.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = name + " is not a plain file";
  } else if (TrustedOpenFile(fd, st, name, trust, why)) {
    read = ReadAll(fd, name, contents, why);
  }
  return read;
}

}  // namespace

bool ReadNodeDoor(const NodeDirectory& dir, const NodeTrust& trust, NodeDoor* door,
                  std::string* why) {
  std::string contents;
  if (!ReadSettingsFile(dir, trust, &contents, why)) return false;
  platform::TextReader file;
  file.SetText(contents);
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
  // A path without a leading slash is taken from the node's directory: "/dev/ttyS0" stays as it
  // is, while "x" becomes the directory's path, a slash and "x".
  door->device = device[0] == '/' ? device : dir.Named(device);
  door->longest_run_seconds = verifier::LongestDoorRun(settings);
  return true;
}

}  // namespace bridge
