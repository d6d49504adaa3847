// Drives the driver layer over a real port line from commands on standard
// input, one a line, answering each on standard output. The end-to-end
// tests of the lines run it against the simulated modem.
//
//   open DEVICE [LOCKBAUD [FLOW [LOCKDIR]]]
//                           make the line (FLOW as FLOWCONTROL takes it, "-"
//                           for none; LOCKDIR in place of /var/lock) and
//                           call 04h; "ax XXXX" then "reason TEXT" (empty
//                           when it opened)
//   notices                 what the line told the sysop so far, "notice
//                           TEXT" a line, then "end"
//   call XXXX               one interrupt 14h call with that AX; "ax XXXX"
//   carrier 0|1             poll 03h until carrier detect is so; "ok" or
//                           "timeout"
//   empty                   poll 03h until output is empty; "ok" or "timeout"
//   peek                    poll 0Ch until a byte waits; "ax XXXX" or
//                           "timeout"
//   send HEX                transmit the bytes, each offered until taken
//   echo N                  N times: wait for a byte, take it as the
//                           verifier does (peek, purge) and send it back;
//                           "got HEX"
//   idle SECONDS            poll status and peek as a verifier waiting for
//                           an answer, echoing what comes; "cpu SECONDS
//                           polls N"
//   ticks SECONDS           only sleep to each tick boundary for SECONDS,
//                           as the least any waiting process pays; "ok"
//   quit
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fossil_driver.h"
#include "platform/line_driver.h"
#include "platform/local_screen.h"
#include "platform/real_clock.h"
#include "ports/port_line_factory.h"

namespace {

// Keeps the driver's lines for the sysop.
struct NoScreen : platform::LocalScreen {
  std::vector<std::string> lines;
  void ClearAll() override {}
  void SetWindow(int, int) override {}
  void ClearWindow() override {}
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  void PutAnsi(uint8_t) override {}
  void PutBios(uint8_t) override {}
};

using Clock = std::chrono::steady_clock;

// Bounds every wait so a broken line fails the test instead of hanging it.
constexpr auto kWaitLimit = std::chrono::seconds(20);

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

class Probe {
 public:
  void Open(const ports::PortOptions& options) {
    driver_ =
        std::make_unique<platform::LineDriver>(ports::MakePortLine(options, clock_), &screen_);
    std::cout << "ax " << Hex(Call(0x0400)) << "\n";
    std::cout << "reason " << driver_->FailureReason() << "\n";
  }
  void Notices() {
    for (const std::string& line : screen_.lines) std::cout << "notice " << line << "\n";
    screen_.lines.clear();
    std::cout << "end\n";
  }
  uint16_t Call(uint16_t ax) { return driver_->Call(ax, 0); }

  bool PollStatus(uint16_t mask, bool set) {
    const auto deadline = Clock::now() + kWaitLimit;
    while (Clock::now() < deadline) {
      if (((Call(0x0300) & mask) != 0) == set) return true;
    }
    return false;
  }
  int WaitByte() {
    const auto deadline = Clock::now() + kWaitLimit;
    while (Clock::now() < deadline) {
      uint16_t ax = Call(0x0C00);
      if (ax != platform::kPeekNothing) return ax;
    }
    return -1;
  }
  // As the verifier offers a byte: again after each refusal, the processor
  // given away in between.
  bool Send(uint8_t byte) {
    const auto deadline = Clock::now() + kWaitLimit;
    while (Clock::now() < deadline) {
      if (Call(0x0B00 | byte) != 0) return true;
      clock_.Idle();
    }
    return false;
  }
  // As the verifier takes a key: peek, peek again, purge, echo once.
  int TakeAndEcho() {
    int byte = WaitByte();
    if (byte < 0) return -1;
    byte = Call(0x0C00) & 0xFF;
    Call(0x0A00);
    Call(0x0B00 | uint8_t(byte));
    return byte;
  }
  void Idle(double seconds) {
    const double cpu_before = CpuSeconds();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    long polls = 0;
    while (Clock::now() < end) {
      Call(0x0300);
      ++polls;
      uint16_t ax = Call(0x0C00);
      if (ax == platform::kPeekNothing) continue;
      Call(0x0A00);
      Call(0x0B00 | (ax & 0xFF));
    }
    std::cout << "cpu " << CpuSeconds() - cpu_before << " polls " << polls << "\n";
  }

  void SleepTicks(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) clock_.Idle();
  }

 private:
  NoScreen screen_;
  platform::RealClock clock_;
  std::unique_ptr<platform::LineDriver> driver_;
};

}  // namespace

int main() {
  Probe probe;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "open") {
      ports::PortOptions options;
      std::string flow, lock_directory;
      words >> options.device >> options.lockbaud >> flow >> lock_directory;
      if (flow != "-") ports::ParseFlowControl(flow, &options.flow);
      if (!lock_directory.empty()) options.lock_directory = lock_directory;
      probe.Open(options);
    } else if (command == "notices") {
      probe.Notices();
    } else if (command == "call") {
      std::string ax;
      words >> ax;
      std::cout << "ax " << Hex(probe.Call(uint16_t(std::stoul(ax, nullptr, 16)))) << "\n";
    } else if (command == "carrier") {
      int wanted = 0;
      words >> wanted;
      std::cout << (probe.PollStatus(platform::kStatusCarrier, wanted != 0) ? "ok" : "timeout")
                << "\n";
    } else if (command == "empty") {
      std::cout << (probe.PollStatus(platform::kStatusOutputEmpty, true) ? "ok" : "timeout")
                << "\n";
    } else if (command == "peek") {
      int ax = probe.WaitByte();
      std::cout << (ax < 0 ? std::string("timeout") : "ax " + Hex(uint16_t(ax))) << "\n";
    } else if (command == "send") {
      std::string hex;
      words >> hex;
      bool taken = true;
      for (char c : Bytes(hex)) taken = taken && probe.Send(uint8_t(c));
      std::cout << (taken ? "ok" : "timeout") << "\n";
    } else if (command == "echo") {
      int count = 0;
      words >> count;
      std::string got;
      for (int i = 0; i < count; ++i) {
        int byte = probe.TakeAndEcho();
        if (byte < 0) break;
        got += Hex(uint16_t(byte)).substr(2);
      }
      std::cout << "got " << got << "\n";
    } else if (command == "idle") {
      double seconds = 0;
      words >> seconds;
      probe.Idle(seconds);
    } else if (command == "ticks") {
      double seconds = 0;
      words >> seconds;
      probe.SleepTicks(seconds);
      std::cout << "ok\n";
    } else if (command == "quit") {
      break;
    } else {
      std::cout << "unknown " << command << "\n";
    }
    std::cout.flush();
  }
  return 0;
}
