// Test support: a child process that sleeps until the test is done with it
// (killed and reaped by Stop or at the end), and so is alive, of this
// test's user and no ancestor of it: what another program holding a lock or
// a port looks like. It may be given a command name of its own, as any
// process may give itself one.
#ifndef TESTING_SLEEPING_PROCESS_H_
#define TESTING_SLEEPING_PROCESS_H_

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fakes {

class SleepingProcess {
 public:
  // `name`: the command name it has from its start (at most 15 bytes are
  // kept), taken by this thread for the moment of the fork.
  explicit SleepingProcess(const char* name = nullptr) {
    char own[17] = {};
    if (name != nullptr) {
      prctl(PR_GET_NAME, own);
      prctl(PR_SET_NAME, name);
    }
    pid_ = fork();
    if (pid_ == 0) {
      for (;;) pause();
    }
    if (name != nullptr) prctl(PR_SET_NAME, own);
  }
  ~SleepingProcess() { Stop(); }
  SleepingProcess(const SleepingProcess&) = delete;
  SleepingProcess& operator=(const SleepingProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Ends the process; its pid then names no running process of the test.
  void Stop() {
    if (pid_ <= 0 || stopped_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    stopped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

}  // namespace fakes

#endif  // TESTING_SLEEPING_PROCESS_H_
