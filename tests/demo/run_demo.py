#!/usr/bin/python3
"""The demo: one complete verification by ringhold on a simulated line.

    run_demo.py --ringhold BIN --ringhold-dir BIN --work-dir DIR [--person]

Makes a node directory in DIR/node (rv.cfg pointing at the simulated modem
over RFC 2217, exitinfo.bbs made from caller.json, the goodbye files),
starts the simulated modem with a caller on line, runs ringhold there as a
BBS would start the door, and prints the exit code with its meaning, the
log lines and the callback directory's records.

The scripted caller picks number 1, says the call is local, presses Enter,
answers the callback and types the password on the second try. With
--person you are the caller instead: the modem offers the caller's side on
a loopback TCP port for `telnet 127.0.0.1 PORT` in a second terminal.

Exit code 0 when the run ended validated with its "+" log line and one
record in the directory (with --person: whenever the demo itself worked).
Everything is written inside DIR; nothing is left running.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(os.path.dirname(HERE), "sim_modem.py")
sys.path.insert(0, HERE)

import make_exitinfo  # noqa: E402

# How long the pieces may take at most before the demo gives up: bounds
# against a hang, not expectations.
RUN_LIMIT = 120
PERSON_LIMIT = 600

MEANINGS = {
    0: "validated: the caller typed the right password and the number is registered",
    1: "aborted: a file the run needs could not be opened, or no driver",
    2: "not validated (three wrong passwords) or no connection",
    4: "the number is already in the callback directory",
    5: "the caller chose to abort",
    7: "a long-distance callback the settings forbid",
    8: "the caller did not answer in time",
    9: "the carrier was lost",
}


def dial_number(phone):
    """The number the demo's settings (AREACODE 703) make ringhold dial
    for a local call."""
    digits = phone.replace("-", "")
    return digits[3:] if digits.startswith("703") else "1" + digits


def scripted_scenario(caller):
    """The caller of the demo, key by key. An answer starts once the door
    has purged its input for it (keys typed before are dropped), and every
    key waits for the door's echo of the one before, since the door takes
    one key per poll."""
    wrong = "guess"
    return {
        "carrier": True,
        "caller": [
            {"wait_for": "Which number is your modem connected to now: ", "timeout": 30},
            {"wait_for_purge": True},
            {"type": "1\r", "echoed": True},
            {"wait_for": "<Y/N>", "timeout": 30},
            {"wait_for_purge": True},
            {"type": "N\r", "echoed": True},
            {"wait_for": "Press <ENTER>.", "timeout": 30},
            {"wait_for_purge": True},
            {"type": "\r", "echoed": True},
        ],
        "numbers": {
            dial_number(caller["phone1"]): {
                "answer": "connect", "delay": 0.5,
                "caller": [
                    {"wait_for": "Please enter your password carefully: ", "timeout": 30},
                    {"wait_for_purge": True},
                    {"type": wrong + "\r", "echoed": "*"},
                    {"wait_for": "Please enter your password carefully: ", "timeout": 30},
                    {"wait_for_purge": True},
                    {"type": caller["password"] + "\r", "echoed": "*"},
                ],
            },
        },
    }


def person_scenario():
    return {"carrier": True, "caller": "person", "other_numbers": {"answer": "person"}}


def prepare_node(node, device, caller_file):
    if os.path.exists(node):
        shutil.rmtree(node)
    os.makedirs(node)
    with open(os.path.join(HERE, "rv.cfg"), encoding="latin-1") as f:
        settings = f.read().replace("@DEVICE@", device)
    with open(os.path.join(node, "rv.cfg"), "w", encoding="latin-1", newline="\r\n") as f:
        f.write(settings)
    for name in ("valid.txt", "invalid.txt", "ld.txt"):
        shutil.copy(os.path.join(HERE, name), os.path.join(node, name))
    with open(caller_file, encoding="utf-8") as f:
        caller = json.load(f)
    with open(os.path.join(node, "exitinfo.bbs"), "wb") as f:
        f.write(make_exitinfo.exit_info(caller))
    return caller


class SimModem:
    """The simulated modem as a child process; it ends when its standard
    input closes."""

    def __init__(self, work, scenario, person):
        scenario_path = os.path.join(work, "scenario.json")
        with open(scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f, indent=1)
        command = ["/usr/bin/python3", "-B", SIM, "--scenario", scenario_path,
                   "--transcript", os.path.join(work, "modem-transcript.jsonl")]
        if person:
            command.append("--person")
        self.proc = subprocess.Popen(command, cwd=work, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        first = self.proc.stdout.readline().decode().split()
        if len(first) != 2 or first[0] != "PORT":
            self.stop()
            raise RuntimeError("the simulated modem did not start: %r" % first)
        self.url = "rfc2217://127.0.0.1:%s" % first[1]
        self.person_port = None
        if person:
            self.person_port = int(self.proc.stdout.readline().decode().split()[1])

    def wait_for_person(self):
        line = self.proc.stdout.readline().decode().strip()
        return line == "PERSON CONNECTED"

    def stop(self):
        if self.proc.stdin:
            self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def run(ringhold, ringhold_dir, work, person=False, caller_file=None, out=sys.stdout,
        capture=False, on_person_port=None, wrapper=()):
    """One demo run; returns a dict with the outcome. `capture` keeps the
    local screen instead of showing it; `on_person_port` is told the port
    of the person's session; both programs run under the command `wrapper`
    (a list) when it is given."""
    caller_file = caller_file or os.path.join(HERE, "caller.json")
    os.makedirs(work, exist_ok=True)
    node = os.path.join(work, "node")
    with open(caller_file, encoding="utf-8") as f:
        caller = json.load(f)
    scenario = person_scenario() if person else scripted_scenario(caller)
    sim = SimModem(work, scenario, person)
    try:
        prepare_node(node, sim.url, caller_file)
        if person:
            out.write("\nYou are the caller. In a second terminal, on this machine, run:\n\n"
                      "    telnet 127.0.0.1 %d\n\n"
                      "That session is your modem, on line with the BBS. ringhold starts\n"
                      "as soon as it connects; the callback rings that session. Your\n"
                      "password is %r. (Ctrl-C here gives up.)\n" %
                      (sim.person_port, caller["password"]))
            out.flush()
            if on_person_port is not None:
                on_person_port(sim.person_port)
            if not sim.wait_for_person():
                raise RuntimeError("the simulated modem ended before the caller connected")
        result = subprocess.run(list(wrapper) + [ringhold], cwd=node,
                                timeout=PERSON_LIMIT if person else RUN_LIMIT,
                                stdout=subprocess.PIPE if capture else None)
    finally:
        sim.stop()
    code = result.returncode
    log_path = os.path.join(node, "ringhold.log")
    log = open(log_path, "rb").read() if os.path.exists(log_path) else b""
    listing = subprocess.run(list(wrapper) + [ringhold_dir, "list"], cwd=node,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    directory_path = os.path.join(node, "callback.dat")
    size = os.path.getsize(directory_path) if os.path.exists(directory_path) else 0
    return {
        "code": code,
        "screen": result.stdout,
        "log": log,
        "log_lines": [line for line in log.decode("cp437").split("\r\n") if line],
        "listing": listing.stdout.decode("utf-8", "replace"),
        "records": size // 58,
        "node": node,
        "caller": caller,
    }


def report(outcome, out=sys.stdout):
    code = outcome["code"]
    meaning = MEANINGS.get(code, "not a code of ringhold")
    out.write("\n" + "=" * 72 + "\n")
    out.write("ringhold ended with exit code %d: %s.\n" % (code, meaning))
    out.write("\nThe log, %s:\n" % os.path.join(outcome["node"], "ringhold.log"))
    for line in outcome["log_lines"]:
        out.write("    " + line + "\n")
    out.write("\nThe callback directory (ringhold-dir list):\n")
    for line in outcome["listing"].splitlines():
        out.write("    " + line + "\n")
    out.write("\nThe node directory is %s; run ringhold --check there to see its\n"
              "settings as the door reads them.\n" % outcome["node"])


def validated(outcome):
    """The demo's expected end: code 0, the "+" line, one record."""
    plus = [line for line in outcome["log_lines"]
            if line.startswith("+ ") and " - VALIDATED     - " in line]
    return outcome["code"] == 0 and len(plus) == 1 and outcome["records"] == 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ringhold", required=True)
    parser.add_argument("--ringhold-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--person", action="store_true",
                        help="be the caller yourself, over telnet to a loopback port")
    args = parser.parse_args()
    try:
        outcome = run(os.path.abspath(args.ringhold), os.path.abspath(args.ringhold_dir),
                      os.path.abspath(args.work_dir), person=args.person)
    except KeyboardInterrupt:
        sys.stderr.write("\nrun-demo: stopped.\n")
        return 130
    report(outcome)
    if args.person:
        return 0
    if not validated(outcome):
        sys.stderr.write("\nrun-demo: the run did not end validated as it should.\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
