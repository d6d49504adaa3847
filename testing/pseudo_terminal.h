// Test support: a pseudo-terminal whose master side the test holds for its
// whole life, closed at the end whatever the test did; the code under test
// opens the slave by its name. Termios requests on the master act on the
// slave, so a test sees what the code set.
#ifndef TESTING_PSEUDO_TERMINAL_H_
#define TESTING_PSEUDO_TERMINAL_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/unique_fd.h"

namespace fakes {

class PseudoTerminal {
 public:
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    const int master = master_.get();
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    slave_name_ = ptsname(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& slave_name() const { return slave_name_; }
  int master() const { return master_.get(); }
  void CloseMaster() { master_.Reset(); }

 private:
  platform::UniqueFd master_;
  std::string slave_name_;
};

}  // namespace fakes

#endif  // TESTING_PSEUDO_TERMINAL_H_
