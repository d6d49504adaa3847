/*
 * Turns the command line and the configuration files into the options the bridge runs with, or
 * gives one reason for refusing them. Directories named as operands come first and those from the
 * configuration files are appended, then the whole list is resolved and checked for duplicates.
 * The group and the door program are settled after that. The first failure ends the work, and the
 * options may then be partly filled, so a caller should use them only when told to run.
 */
#include "bridge/bridge_options.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "platform/option_table.h"
#include "ports/proc_info.h"

namespace bridge {
namespace {

// A configuration file larger than this is not one.
constexpr std::streamsize kMostConfigBytes = 1 << 20;

// Taking "\r" off lets files with DOS line ends through: "/srv/n1 \r" has its first kept character
// at 0 and its last at 6, which leaves the 7 of "/srv/n1". A line of blanks alone becomes empty.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool ReadConfigFile(const std::string& path, std::string* text, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  // Tested before the open, since opening a FIFO that has no writer would block.
  if (!S_ISREG(st.st_mode)) {
    *why = path + ": not a plain file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The limit is on the bytes read, and exactly 1 << 20 = 1048576 of them still pass.
  if (static_cast<std::streamsize>(text->size()) > kMostConfigBytes) {
    *why = path + ": larger than 1 MiB";
    return false;
  }
  return true;
}

// The program beside this one named "ringhold".
std::string RingholdBesideMe() {
  const std::string path = ports::RunningProgram();
  if (path.empty()) return "ringhold";
  // For "/usr/bin/ringhold-bridge" the last slash is at 8, so 9 characters are kept and the result
  // is "/usr/bin/ringhold". Without a slash, npos + 1 wraps to 0 and the bare name remains.
  return path.substr(0, path.rfind('/') + 1) + "ringhold";
}

// The door as a path that holds in any directory, for the door runs in the
// node's: a name with a slash is taken from the current directory, a bare
// name is looked for on PATH, as a shell would (empty when it is not there).
std::string DoorPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (program[0] == '/') return program;
    char cwd[PATH_MAX];
    // From /opt, "./ringhold" becomes "/opt/./ringhold". If the current directory cannot be had,
    // the name stays as given.
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + program : program;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // Ends when start passes the size, not when it reaches it: for "/bin:" the second round begins
  // at 5, sees an empty entry and sets start to 6.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    // A shell takes an empty or relative entry from the current directory. Such a result would not
    // hold in the node's directory, so these are passed over.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Rewrites the names in place as it goes, so after a failure the earlier ones are already resolved
// and the rest are as given.
bool ResolveDirs(std::vector<std::string>* dirs, std::string* why) {
  std::set<std::string> seen;
  for (std::string& dir : *dirs) {
    char resolved[PATH_MAX];
    if (realpath(dir.c_str(), resolved) == nullptr) {
      *why = "node directory " + dir + ": " + std::strerror(errno);
      return false;
    }
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
      *why = "node directory " + dir + ": not a directory";
      return false;
    }
    // Compared after resolving, so "/srv/n1" and "/srv/./n1", or a link to either, count as the
    // same directory.
    if (!seen.insert(resolved).second) {
      *why = "node directory " + dir + " is named twice";
      return false;
    }
    // Replaced last, so that the messages above quote the name the user gave.
    dir = resolved;
  }
  return true;
}

}  // namespace

std::string BridgeUsage() {
  return "Usage: ringhold-bridge [--ringhold PROGRAM] [--config FILE] [--group NAME] "
         "[NODE-DIR...]\n"
         "       ringhold-bridge --version | --help\n"
         "Runs the door ringhold for DOS BBS hosts under an emulator: for each node\n"
         "directory it waits for RINGHOLD.REQ from RINGHOLD.BAT, stops the process that\n"
         "holds the node's DEVICE open, runs ringhold there and writes RINGHOLD.RES with\n"
         "its exit code. See ringhold-bridge(8).\n";
}

// Appends to dirs and leaves what is there. A last line without a newline is read too, and an
// empty text gives no directory and no error.
bool ReadBridgeConfig(const std::string& text, const std::string& file_name,
                      std::vector<std::string>* dirs, std::string* why) {
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    // Only a "#" that starts the line makes a comment; after a directory name it is part of that
    // name.
    if (line.empty() || line[0] == '#') continue;
    // Relative names are refused here but accepted as operands, which realpath resolves from the
    // current directory.
    if (line[0] != '/') {
      *why = file_name + " line " + std::to_string(number) + ": \"" + line +
             "\" is not an absolute directory name";
      return false;
    }
    dirs->push_back(line);
  }
  return true;
}

BridgeCommand ParseBridgeArguments(const std::vector<std::string>& args, BridgeOptions* options,
                                   std::string* why) {
  // Empty stands for "not given" further down, which is unambiguous because the table refuses
  // empty values. group_id is not reset: it is written only when a group is named.
  options->ringhold.clear();
  options->group.clear();
  std::vector<std::string> configs;
  using platform::OptionValue;
  // The --config values gather in a list, so the files are read after parsing, in the order
  // collected.
  const platform::OptionTable table = {.options = {{.names = {"--ringhold"},
                                                    .value = OptionValue::kNext,
                                                    .into = &options->ringhold,
                                                    .accepts = platform::NotEmpty},
                                                   {.names = {"--config"},
                                                    .value = OptionValue::kNext,
                                                    .each = &configs,
                                                    .accepts = platform::NotEmpty},
                                                   {.names = {"--group"},
                                                    .value = OptionValue::kNext,
                                                    .into = &options->group,
                                                    .accepts = platform::NotEmpty}},
                                       .quote_unknown = false};
  platform::ParsedOptions parsed = platform::ParseOptions(table, args);
  // Replaces what the caller had in dirs, whatever kind of result the parse gave.
  options->dirs = std::move(parsed.operands);
  // Version and help return before a file or directory is looked at, so they work without a node
  // directory.
  switch (parsed.kind) {
    case platform::ParsedOptions::kVersion:
      return BridgeCommand::kVersion;
    case platform::ParsedOptions::kHelp:
      return BridgeCommand::kHelp;
    case platform::ParsedOptions::kError:
      *why = parsed.error;
      return BridgeCommand::kError;
    case platform::ParsedOptions::kRun:
      break;
  }
  for (const std::string& config : configs) {
    std::string text;
    if (!ReadConfigFile(config, &text, why) || !ReadBridgeConfig(text, config, &options->dirs, why))
      return BridgeCommand::kError;
  }
  // Tested after the files are read, as they alone may supply the directories.
  if (options->dirs.empty()) {
    *why = "no node directory given";
    return BridgeCommand::kError;
  }
  if (!ResolveDirs(&options->dirs, why)) return BridgeCommand::kError;
  if (!options->group.empty()) {
    const group* found = getgrnam(options->group.c_str());
    if (found == nullptr) {
      *why = "--group " + options->group + ": no such group";
      return BridgeCommand::kError;
    }
    // Copied at once, because getgrnam's result is storage that a later group lookup may
    // overwrite.
    options->group_id = found->gr_gid;
  }
  if (options->ringhold.empty()) {
    options->ringhold = RingholdBesideMe();
  } else {
    // DoorPath gives an empty string only for a bare name, so the message about PATH fits.
    const std::string door = DoorPath(options->ringhold);
    if (door.empty()) {
      *why = "the door " + options->ringhold + " is not found on PATH";
      return BridgeCommand::kError;
    }
    options->ringhold = door;
  }
  // Covers both ways of choosing the door; the default beside the bridge has not been tested until
  // here.
  if (access(options->ringhold.c_str(), X_OK) != 0) {
    *why = "the door " + options->ringhold + " cannot be run: " + std::strerror(errno);
    return BridgeCommand::kError;
  }
  return BridgeCommand::kRun;
}

}  // namespace bridge
