#!/usr/bin/python3
"""The demo: one complete verification by ringhold on a simulated line, and
the BBS's answer to it, bitlatch raising the validated caller's access.

    run_demo.py --ringhold BIN --ringhold-dir BIN --ringhold-log BIN --bitlatch BIN
                --work-dir DIR [--person] [--door-sys]

Makes a node directory in DIR/node (rv.cfg pointing at the simulated modem
over RFC 2217, exitinfo.bbs made from caller.json, a users.bbs of the
members of users.json with the caller among them, the goodbye files and the
example node's door.sh), puts the programs on a PATH of their own
(DIR/bin), starts the simulated modem with a caller on line, and runs
door.sh there as a BBS would start the door: ringhold, then, on exit code
0, bitlatch on the caller now on line. Then it prints ringhold's exit code
with its meaning, the log lines, the callback directory's records and the
caller's flags in users.bbs before and after.

The scripted caller picks number 1, says the call is local, presses Enter,
answers the callback and types the password on the second try. With
--person you are the caller instead: the modem offers the caller's side on
a loopback TCP port for `telnet 127.0.0.1 PORT` in a second terminal.
With --door-sys the node holds the caller as a BBS that writes DOOR.SYS
leaves him, a DOOR.SYS of 52 lines and no exitinfo.bbs (rv.cfg says
DROPFILE DOOR.SYS), and door.sh has bitlatch name the caller.

Exit code 0 when the run ended validated with its "+" log line, one record
in the directory and one more flag for the caller in users.bbs and
exitinfo.bbs (with --person: whenever the demo itself worked).
Everything is written inside DIR; nothing is left running.
"""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
SIM = os.path.join(TESTS, "sim", "sim_modem.py")
EXAMPLE_NODE = os.path.join(os.path.dirname(TESTS), "docs", "example-node")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))

import host_records  # noqa: E402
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


def flag_command(caller, door_sys):
    """The target door.sh gives bitlatch after "a5 on": the caller on line
    from exitinfo.bbs, or, from a DOOR.SYS, the caller by name."""
    return caller["name"].replace(" ", "_") if door_sys else "EXIT"


def prepare_node(node, device, caller_file, members_file=None, door_sys=False):
    """The node directory as the BBS leaves it when it starts the door."""
    if os.path.exists(node):
        shutil.rmtree(node)
    os.makedirs(node)
    with open(os.path.join(HERE, "rv.cfg"), encoding="latin-1") as f:
        settings = f.read().replace("@DEVICE@", device)
    if door_sys:
        settings += "%\n% The BBS writes DOOR.SYS for the caller.\nDROPFILE DOOR.SYS\n"
    with open(os.path.join(node, "rv.cfg"), "w", encoding="latin-1", newline="\r\n") as f:
        f.write(settings)
    for name in ("valid.txt", "invalid.txt", "ld.txt"):
        shutil.copy(os.path.join(HERE, name), os.path.join(node, name))
    with open(caller_file, encoding="utf-8") as f:
        caller = json.load(f)
    # door.sh as the example node has it: it follows DROPFILE.
    shutil.copy(os.path.join(EXAMPLE_NODE, "door.sh"), os.path.join(node, "door.sh"))
    os.chmod(os.path.join(node, "door.sh"), 0o755)
    with open(members_file or os.path.join(HERE, "users.json"), encoding="utf-8") as f:
        members = json.load(f)["members"]
    if door_sys:
        with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
            f.write(host_records.door_sys(caller["name"], caller["password"], caller["phone1"],
                                          caller["phone2"], rate=caller["baud"],
                                          user_number=int(caller["user_record_number"]) + 1))
    else:
        with open(os.path.join(node, "exitinfo.bbs"), "wb") as f:
            f.write(make_exitinfo.exit_info(caller))
    with open(os.path.join(node, "users.bbs"), "wb") as f:
        f.write(make_exitinfo.users_file(caller, members))
    return caller


PROGRAMS = ("ringhold", "ringhold-dir", "ringhold-log", "bitlatch")


def make_bin(bindir, programs, wrapper=()):
    """A directory for PATH with one command for each of the programs (a
    dict of name to built file), which runs it under the command `wrapper`
    when one is given: door.sh finds ringhold and bitlatch there, as on a
    node where they are installed."""
    os.makedirs(bindir, exist_ok=True)
    for name in PROGRAMS:
        path = os.path.join(bindir, name)
        command = " ".join(shlex.quote(word) for word in list(wrapper) + [programs[name]])
        with open(path, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % command)
        os.chmod(path, 0o755)


def path_with(bindir):
    return {**os.environ, "PATH": bindir + os.pathsep + os.environ.get("PATH", "")}


def caller_flags(node, caller):
    """The flag bytes A to D of the caller's record in users.bbs and of his
    copy in exitinfo.bbs (None when the node has none)."""
    number = int(caller.get("user_record_number", 0))
    with open(os.path.join(node, "users.bbs"), "rb") as f:
        users = f.read()
    start = number * host_records.USER_SIZE + host_records.FLAGS
    exit_path = os.path.join(node, "exitinfo.bbs")
    if not os.path.exists(exit_path):
        return users[start:start + 4], None
    with open(exit_path, "rb") as f:
        exit_info = f.read()
    copy = host_records.EXIT_USER + host_records.FLAGS
    return users[start:start + 4], exit_info[copy:copy + 4]


def flags_text(flags):
    """Flag bytes as a sysop reads them: each letter with the numbers of
    the flags that are on, "-" for those that are off."""
    return " ".join(letter + " " + "".join(str(n + 1) if flags[i] >> n & 1 else "-"
                                           for n in range(8))
                    for i, letter in enumerate("ABCD"))


def flag_changes(before, after):
    """The flags that differ, as ("A5", on) pairs."""
    return [("%s%d" % ("ABCD"[i], n + 1), bool(after[i] >> n & 1))
            for i in range(4) for n in range(8) if (before[i] ^ after[i]) >> n & 1]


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


def say(out, text):
    """A progress line of the demo, told apart from the programs' output."""
    out.write("run-demo: %s\n" % text)
    out.flush()


def run(programs, work, person=False, caller_file=None, out=sys.stdout, capture=False,
        on_person_port=None, wrapper=(), door_sys=False):
    """One demo run; returns a dict with the outcome. `programs` maps each
    of PROGRAMS to its built file; `capture` keeps the local screen instead
    of showing it; `on_person_port` is told the port of the person's
    session; the programs run under the command `wrapper` (a list) when it
    is given."""
    caller_file = caller_file or os.path.join(HERE, "caller.json")
    os.makedirs(work, exist_ok=True)
    node = os.path.join(work, "node")
    bindir = os.path.join(work, "bin")
    make_bin(bindir, programs, wrapper)
    with open(caller_file, encoding="utf-8") as f:
        caller = json.load(f)
    scenario = person_scenario() if person else scripted_scenario(caller)
    say(out, "starting the simulated modem, with %s on line" % caller["name"])
    sim = SimModem(work, scenario, person)
    try:
        prepare_node(node, sim.url, caller_file, door_sys=door_sys)
        say(out, "the node is %s: rv.cfg, %s, users.bbs, door.sh" %
            (node, "DOOR.SYS" if door_sys else "exitinfo.bbs"))
        before = caller_flags(node, caller)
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
        say(out, "the BBS starts the door: door.sh runs ringhold, then bitlatch on exit code 0")
        result = subprocess.run([os.path.join(node, "door.sh")], cwd=node, env=path_with(bindir),
                                timeout=PERSON_LIMIT if person else RUN_LIMIT,
                                stdout=subprocess.PIPE if capture else None)
    finally:
        sim.stop()
    code = result.returncode
    after = caller_flags(node, caller)
    log_path = os.path.join(node, "ringhold.log")
    log = open(log_path, "rb").read() if os.path.exists(log_path) else b""
    listing = subprocess.run([os.path.join(bindir, "ringhold-dir"), "list"], cwd=node,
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
        "bin": bindir,
        "caller": caller,
        "flags_before": before,
        "flags_after": after,
        "flag_command": flag_command(caller, door_sys),
    }


def report(outcome, out=sys.stdout):
    code = outcome["code"]
    caller = outcome["caller"]
    meaning = MEANINGS.get(code, "not a code of ringhold")
    out.write("\n" + "=" * 72 + "\n")
    out.write("ringhold ended with exit code %d: %s.\n" % (code, meaning))
    out.write("\nThe log, %s:\n" % os.path.join(outcome["node"], "ringhold.log"))
    for line in outcome["log_lines"]:
        out.write("    " + line + "\n")
    out.write("\nThe callback directory (ringhold-dir list):\n")
    for line in outcome["listing"].splitlines():
        out.write("    " + line + "\n")
    (users_before, _), (users_after, exit_after) = outcome["flags_before"], outcome["flags_after"]
    out.write("\n%s's flags in users.bbs (record %d):\n" %
              (caller["name"], int(caller.get("user_record_number", 0))))
    out.write("    before the call  %s\n" % flags_text(users_before))
    out.write("    after the door   %s\n" % flags_text(users_after))
    changes = flag_changes(users_before, users_after)
    turned = ", ".join("%s %s" % (flag, "on" if on else "off") for flag, on in changes)
    if changes and exit_after is None:
        out.write("    bitlatch (door.sh, on exit code 0) turned %s; the node has no "
                  "exitinfo.bbs.\n" % turned)
    elif changes:
        out.write("    bitlatch (door.sh, on exit code 0) turned %s; exitinfo.bbs %s.\n" %
                  (turned, "has the same change" if exit_after == users_after else
                   "has not the same flags: " + flags_text(exit_after)))
    else:
        out.write("    unchanged: door.sh runs bitlatch only on exit code 0.\n")
    out.write("\nTry the programs on the demo node (built, not installed: the PATH line\n"
              "puts them first):\n\n"
              "    cd %s\n"
              "    PATH=%s:$PATH\n"
              "    ringhold-dir list\n"
              "    ringhold-log summary\n"
              "    bitlatch a5 off %s    # and on again: the caller's flag A5\n"
              "    ringhold --check        # one problem: the simulated modem has stopped\n" %
              (shlex.quote(outcome["node"]), shlex.quote(outcome["bin"]),
               outcome["flag_command"]))


def validated(outcome):
    """The demo's expected end: code 0, the "+" line, one record, and one
    flag turned on for the caller, in users.bbs and exitinfo.bbs alike
    (in users.bbs alone when the node has no exitinfo.bbs)."""
    plus = [line for line in outcome["log_lines"]
            if line.startswith("+ ") and " - VALIDATED     - " in line]
    (users_before, exit_before), (users_after, exit_after) = \
        outcome["flags_before"], outcome["flags_after"]
    changes = flag_changes(users_before, users_after)
    return (outcome["code"] == 0 and len(plus) == 1 and outcome["records"] == 1 and
            len(changes) == 1 and changes[0][1] and
            (exit_before is None and exit_after is None or
             exit_before == users_before and exit_after == users_after))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ringhold", required=True)
    parser.add_argument("--ringhold-dir", required=True)
    parser.add_argument("--ringhold-log", required=True)
    parser.add_argument("--bitlatch", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--person", action="store_true",
                        help="be the caller yourself, over telnet to a loopback port")
    parser.add_argument("--door-sys", action="store_true",
                        help="the caller from a DOOR.SYS of 52 lines, no exitinfo.bbs")
    args = parser.parse_args()
    try:
        programs = {"ringhold": os.path.abspath(args.ringhold),
                    "ringhold-dir": os.path.abspath(args.ringhold_dir),
                    "ringhold-log": os.path.abspath(args.ringhold_log),
                    "bitlatch": os.path.abspath(args.bitlatch)}
        outcome = run(programs, os.path.abspath(args.work_dir), person=args.person,
                      door_sys=args.door_sys)
    except KeyboardInterrupt:
        sys.stderr.write("\nrun-demo: stopped.\n")
        return 130
    report(outcome)
    if args.person:
        return 0
    if not validated(outcome):
        sys.stderr.write("\nrun-demo: the run did not end validated, with the caller's flag\n"
                         "raised, as it should.\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
