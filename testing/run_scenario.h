// Test support: one run of the verifier in a scratch directory, on a
// scripted node (scripted_node.h): a ScriptedLine behind the real LineDriver
// playing modem and caller, a recording screen, a virtual clock, every
// driver call recorded and the system log's lines kept. The run works in the
// current directory, so Run() changes into the scratch directory for the run
// and back afterwards (each test case runs in its own process under ctest).
#ifndef TESTING_RUN_SCENARIO_H_
#define TESTING_RUN_SCENARIO_H_

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "bbsfiles/exit_info.h"
#include "testing/caller_record.h"
#include "testing/recording_system_log.h"
#include "testing/scratch_dir.h"
#include "testing/scripted_node.h"
#include "verifier/verifier.h"

namespace fakes {

// Changes into a directory for its lifetime.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    char* here = getcwd(nullptr, 0);
    if (here == nullptr || chdir(dir.c_str()) != 0) std::abort();
    old_ = here;
    std::free(here);
  }
  ~ScopedChdir() {
    if (chdir(old_.c_str()) != 0) std::abort();
  }
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

// The run's driver is the node's `calls`.
struct RunScenario : ScriptedNode {
  ScratchDir dir;
  std::ostringstream errors;
  RecordingSystemLog system_log;

  explicit RunScenario(const platform::LocalDateTime& start = {2024, 12, 21, 14, 5, 0, 0})
      : ScriptedNode(start) {}

  // rv.cfg, byte for byte.
  void WriteSettings(const std::string& text) { dir.Write("rv.cfg", text); }
  void WriteExitInfo(const bbsfiles::ExitInfoRecord& record) {
    dir.Write("exitinfo.bbs", std::string(record.bytes().begin(), record.bytes().end()));
  }
  // The whole run; returns its exit code.
  int Run() {
    ScopedChdir in(dir.path());
    return verifier::RunVerifier(calls, clock, screen, errors, &system_log);
  }
  std::string Read(const std::string& name) const { return dir.Read(name); }
};

}  // namespace fakes

#endif  // TESTING_RUN_SCENARIO_H_
