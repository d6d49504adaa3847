// Test double of the run's endings: each ending is recorded and thrown as
// FakeRunEndings::Ended, so a test sees which one the line took and that
// nothing after it ran; text files are served from memory.
#ifndef TESTING_FAKE_RUN_ENDINGS_H_
#define TESTING_FAKE_RUN_ENDINGS_H_

#include <map>
#include <string>
#include <vector>

#include "line/run_endings.h"
#include "platform/text_reader.h"

namespace fakes {

class FakeRunEndings : public line::RunEndings {
 public:
  enum class Ending { kInactivity, kLostCarrier, kNoHangUp, kOpenFailed };
  struct Ended {
    Ending ending;
  };

  [[noreturn]] void EndInactivity() override { End(Ending::kInactivity); }
  [[noreturn]] void EndLostCarrier() override { End(Ending::kLostCarrier); }
  [[noreturn]] void EndNoHangUp() override { End(Ending::kNoHangUp); }
  // The text of `files[name]`; a name not there ends as kOpenFailed.
  platform::TextReader OpenOrAbort(const std::string& name) override {
    opened.push_back(name);
    const auto it = files.find(name);
    if (it == files.end()) End(Ending::kOpenFailed);
    platform::TextReader reader;
    reader.SetText(it->second);
    return reader;
  }

  std::vector<Ending> endings;  // every ending taken, in order
  std::vector<std::string> opened;
  std::map<std::string, std::string> files;

 private:
  [[noreturn]] void End(Ending ending) {
    endings.push_back(ending);
    throw Ended{ending};
  }
};

}  // namespace fakes

#endif  // TESTING_FAKE_RUN_ENDINGS_H_
