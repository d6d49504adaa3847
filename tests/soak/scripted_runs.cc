// Test tool: one board node that runs the verifier again and again, each
// run a whole RunVerifier on a scripted line (caller and modem) with a
// virtual clock, in its own node directory, sharing the activity log and
// the callback directory with any other nodes started beside it. Every run
// takes one of the endings, in turn and at random:
//
//   validated          0    not validated (three wrong passwords)  2
//   no connection      2    phone dupe (a number this node validated)  4
//   user abort         5    long distance refused                  7
//   inactivity         8    carrier lost at the menu                9
//   abort (goodbye file missing after a correct password)          1
//
// Usage: scripted_runs NODE_DIR LOG DIRECTORY NODE SEED SECONDS [MAX_RUNS [ROAD]]
//   Runs until SECONDS of real time have passed (or MAX_RUNS runs). Each run
//   prints "run N code C name NAME phone PHONE" on standard output as soon
//   as it ends, and what it wrote to its error stream on standard error.
//   ROAD (0 to 8, in the order of the enum below) takes that road every
//   time. Exits 1 when a run ends with another code than its road's.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bbsfiles/exit_info.h"
#include "testing/caller_record.h"
#include "testing/scripted_line.h"
#include "testing/scripted_node.h"
#include "verifier/verifier.h"

namespace {

using fakes::ScriptedLine;

enum Road {
  kValidated,
  kNotValidated,
  kNoConnect,
  kUserAbort,
  kLongDistance,
  kInactivity,
  kLostCarrier,
  kAbort,
  kPhoneDupe,
  kRoads
};
const int kCodes[kRoads] = {0, 2, 2, 5, 7, 8, 9, 1, 4};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Settings(const std::string& log, const std::string& directory, Road road) {
  std::string cfg =
      "SYSNAME1 Soak Board\r\nSYSNAME2 Node\r\nPORT 0\r\nDIALPREFIX ATDT\r\n"
      "LONGDISTANCE NOLDCALL\r\nMAXATTEMPTS 2\r\nMODEMTIMEOUT 5\r\nUSERTIMEOUT 20\r\n"
      "MODEMINIT ATZ\r\nWAITTIME 1\r\nOFFHOOK ATH1\r\nONHOOK ATH0\r\nAREACODE 703\r\n"
      "INVALIDGOODBYE bad.txt\r\nLDGOODBYE ld.txt\r\nYOURCITYST Springfield\r\nHITANYKEY yes\r\n"
      "SYSLOG NO\r\n";
  cfg += "LOGPATH " + log + "\r\nUSERDIR " + directory + "\r\n";
  cfg += std::string("VALIDGOODBYE ") + (road == kAbort ? "missing.txt" : "good.txt") + "\r\n";
  return cfg;
}

// The caller's keys and the modem's answer for the road.
void Script(ScriptedLine& line, Road road) {
  auto answer_dial = [](ScriptedLine& l) {
    l.OnSent("ATDT", [](ScriptedLine& m) {
      m.AtTime(m.Now() + 3, [](ScriptedLine& n) { n.SetCarrier(true); });
    });
  };
  switch (road) {
    case kValidated:
    case kPhoneDupe:
    case kAbort:
      line.TypeKeys("1\rN\r\rsecret\rx\r");
      answer_dial(line);
      break;
    case kNotValidated:
      line.TypeKeys("1\rN\r\rwrong\rworse\rworst\rx\r");
      answer_dial(line);
      break;
    case kNoConnect:
      line.TypeKeys("1\rN\r\r");
      break;
    case kUserAbort:
      line.TypeKeys("a\r");
      break;
    case kLongDistance:
      line.TypeKeys("2\r");
      break;
    case kInactivity:
      line.TypeKeys("1\r");
      break;
    case kLostCarrier:
      line.OnSent("Which number is your modem connected to now: ", [](ScriptedLine& l) {
        l.AtTime(l.Now() + 2, [](ScriptedLine& m) { m.SetCarrier(false); });
      });
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);  // as ringhold's own main does
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: scripted_runs NODE_DIR LOG DIRECTORY NODE SEED SECONDS [MAX_RUNS]\n");
    return 2;
  }
  const std::string node_dir = argv[1], log = argv[2], directory = argv[3];
  const int node = std::atoi(argv[4]);
  std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)));
  const double seconds = std::atof(argv[6]);
  const long max_runs = argc > 7 ? std::atol(argv[7]) : -1;
  const int forced_road = argc > 8 ? std::atoi(argv[8]) : -1;
  if (chdir(node_dir.c_str()) != 0) {
    std::perror(node_dir.c_str());
    return 2;
  }
  WriteFile("good.txt", "Welcome aboard.\r\n");
  WriteFile("bad.txt", "Sorry.\r\n");
  WriteFile("ld.txt", "We cannot call long distance.\r\n");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::string> validated;  // this node's registered numbers
  int failures = 0;
  for (long run = 0;
       (max_runs < 0 || run < max_runs) && std::chrono::steady_clock::now() < deadline; ++run) {
    Road road = static_cast<Road>(forced_road >= 0 ? forced_road : random() % kRoads);
    if (road == kPhoneDupe && validated.empty()) road = kValidated;
    // Every caller's name and numbers are this run's own: 12 characters of
    // phone, the node and the run number in them.
    char name[64], phone1[32], phone2[32];
    std::snprintf(name, sizeof name, "Node %02d Caller %07ld", node % 100, run % 10000000);
    std::snprintf(phone1, sizeof phone1, "703%02d%07ld", node % 100, run % 10000000);
    std::snprintf(phone2, sizeof phone2, "212%02d%07ld", node % 100, run % 10000000);
    const std::string phone = road == kPhoneDupe ? validated[random() % validated.size()] : phone1;
    WriteFile("rv.cfg", Settings(log, directory, road));
    const bbsfiles::ExitInfoRecord caller = fakes::MakeCaller(name, "Secret", phone, phone2, 2400);
    WriteFile("exitinfo.bbs", std::string(caller.bytes().begin(), caller.bytes().end()));

    std::ostringstream errors;
    int code;
    {
      // The driver unrecorded: a node runs for as long as the soak lasts.
      fakes::ScriptedNode node;
      Script(*node.line, road);
      code = verifier::RunVerifier(node.driver, node.clock, node.screen, errors);
    }
    if (code == 0) validated.push_back(phone);
    std::fputs(errors.str().c_str(), stderr);
    std::printf("run %ld code %d name %s phone %s\n", run, code, name, phone.c_str());
    std::fflush(stdout);
    if (code != kCodes[road]) {
      std::fprintf(stderr, "node %d run %ld: road %d ended with %d, not %d: %s\n", node, run, road,
                   code, kCodes[road], errors.str().c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
