"""The demo of scripts/run-demo, end to end: a complete verification by the
built ringhold on the simulated modem over RFC 2217, started by the example
node's door.sh, and bitlatch raising the caller's flag.

    demo_e2e_test.py CASE RINGHOLD RINGHOLD-DIR RINGHOLD-LOG BITLATCH
"""

import io
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "demo"))
sys.path.insert(0, HERE)

import host_records  # noqa: E402
import run_demo  # noqa: E402
from e2e_support import WRAPPER, check, run_cases  # noqa: E402

STAMP = rb"\d\d-\d\d \d\d:\d\d"


def demo_files():
    demo = os.path.join(HERE, "demo")
    return sorted(os.listdir(demo))


def programs(ringhold, ringhold_dir, ringhold_log, bitlatch):
    return {"ringhold": ringhold, "ringhold-dir": ringhold_dir, "ringhold-log": ringhold_log,
            "bitlatch": bitlatch}


def caller_records(node):
    """The caller's record in users.bbs (record 3) and his copy in
    exitinfo.bbs, and the rest of users.bbs."""
    users = open(os.path.join(node, "users.bbs"), "rb").read()
    exit_info = open(os.path.join(node, "exitinfo.bbs"), "rb").read()
    at = 3 * host_records.USER_SIZE
    mine = users[at:at + host_records.USER_SIZE]
    others = users[:at] + users[at + host_records.USER_SIZE:]
    copy = exit_info[host_records.EXIT_USER:host_records.EXIT_USER + host_records.USER_SIZE]
    return mine, copy, others


def check_flag_raised(outcome):
    """door.sh's bitlatch turned A5 on in the caller's record and in his
    copy in exitinfo.bbs, and changed no other byte of users.bbs."""
    node = outcome["node"]
    mine, copy, others = caller_records(node)
    members = os.path.join(HERE, "demo", "users.json")
    fresh = os.path.join(os.path.dirname(os.path.dirname(node)), "fresh")
    run_demo.prepare_node(fresh, "unused", os.path.join(HERE, "demo", "caller.json"), members)
    mine_before, copy_before, others_before = caller_records(fresh)
    check(mine_before == copy_before and mine_before[host_records.FLAGS] == 0x01,
          "the demo's caller does not start with flag A1 alone")
    check(mine == host_records.flagged(mine_before, "a5", True), "users.bbs: %r" % mine)
    check(copy == mine, "exitinfo.bbs's copy: %r" % copy)
    check(others == others_before, "bitlatch changed another user's record")
    report = io.StringIO()
    run_demo.report(outcome, out=report)
    check("    before the call  A 1------- B -------- C -------- D --------\n"
          "    after the door   A 1---5--- B -------- C -------- D --------\n"
          "    bitlatch (door.sh, on exit code 0) turned A5 on; exitinfo.bbs has the same change.\n"
          in report.getvalue(), "the report:\n" + report.getvalue())
    return report.getvalue()


def check_validated(outcome, dial="5550142"):
    check_registered(outcome, dial)
    return check_flag_raised(outcome)


def check_registered(outcome, dial="5550142"):
    """Code 0, the VALIDATED line and the caller's one record."""
    check(outcome["code"] == 0, "exit code %d; screen %r" % (outcome["code"], outcome["screen"]))
    lines = [line.encode("cp437") for line in outcome["log_lines"]]
    check(len(lines) == 4, "log: %r" % lines)
    check(re.fullmatch(rb"\+ " + STAMP + rb" - VALIDATED     - Joe Caller at " +
                       dial.encode(), lines[3]), "log line %r" % lines[3])
    check(outcome["records"] == 1, "%d records" % outcome["records"])
    with open(os.path.join(outcome["node"], "callback.dat"), "rb") as f:
        record = f.read()
    check(len(record) == 58 and record[:12] == b"703-555-0142" and
          record[12:23] == b"\x0aJoe Caller" and record[56:58] == b"\x03\x00",
          "record %r" % record)
    check(re.search(r"\n1  703-555-0142  Joe Caller  \d\d-\d\d-\d\d     3\n",
                    outcome["listing"]), "listing %r" % outcome["listing"])
    check(run_demo.validated(outcome), "validated() disagrees")


def try_the_hint(report, node):
    """The commands the report offers, run as a sysop pastes them into a
    shell: the programs are found, bitlatch turns the flag off again, and
    --check finds one problem, the stopped modem. The shell has the test's
    TMPDIR, where the wrapper (valgrind) writes its files."""
    block = report[report.index("Try the programs"):].split("\n\n")[1]
    commands = [line.strip() for line in block.splitlines()]
    check(commands[0].startswith("cd ") and commands[1].startswith("PATH="),
          "the hint: %r" % commands)
    result = subprocess.run(["/bin/sh", "-c", "\n".join(commands)], capture_output=True,
                            timeout=120, env={"PATH": "/usr/bin:/bin", "HOME": "/",
                                              "TMPDIR": tempfile.gettempdir()})
    out = result.stdout.decode("utf-8", "replace")
    check(result.returncode == 1, "the hint's commands ended %d:\n%s%s" %
          (result.returncode, out, result.stderr.decode("utf-8", "replace")))
    check("callback.dat: 1 record\n" in out, "ringhold-dir list:\n" + out)
    check(re.search(r"\nringhold\.log: 1 run \(1 header block in the file\), (\d\d-\d\d) to \1\n"
                    r"\nVALIDATED           1\n", out), "ringhold-log summary:\n" + out)
    check("Changing Joe Caller's a5 flag to off\r\nThanks for using Bitlatch..." in out,
          "bitlatch:\n" + out)
    check(re.search(r'\n  problem: "rfc2217://127\.0\.0\.1:\d+" does not open \(Connection '
                    r'refused\)', out) and out.count("problem:") == 1 and
          "The door would not work: 1 problem" in out, "ringhold --check:\n" + out)
    mine, copy, _ = caller_records(node)
    check(mine[host_records.FLAGS] == 0x01 and copy == mine, "A5 is not off again")


def scripted_caller(workdir, ringhold, ringhold_dir, ringhold_log, bitlatch):
    before = demo_files()
    outcome = run_demo.run(programs(ringhold, ringhold_dir, ringhold_log, bitlatch),
                           os.path.join(workdir, "demo"), capture=True, wrapper=WRAPPER)
    report = check_validated(outcome)
    screen = outcome["screen"]
    # What the sysop sees on the node's screen, in its order.
    for text in (b"Ringhold v0.50b - Callback Verifier", b"Which number is your modem",
                 b"Will I need to dial a 1- to call you from Reston, VA? <Y/N>N",
                 b"Click!", b"Calling Joe Caller at 5550142", b"Attempt # 1",
                 b"Please enter your password carefully: ******\n",  # guess and Enter
                 b"Please enter your password carefully: *******\n",  # Secret and Enter
                 b"Welcome aboard!", b"Thanks for using Ringhold.",
                 b"Changing Joe Caller's a5 flag to on\r\nThanks for using Bitlatch...\r\n"):
        at = screen.find(text)
        check(at >= 0, "the screen lacks %r:\n%s" % (text, screen.decode("cp437")))
        screen = screen[at + len(text):]
    check(b"Secret" not in outcome["screen"], "the password showed on the screen")
    # Everything the demo wrote is in its work directory.
    check(demo_files() == before, "the demo wrote into tests/demo: %r" % demo_files())
    check(sorted(os.listdir(os.path.join(workdir, "demo"))) ==
          ["bin", "modem-transcript.jsonl", "node", "scenario.json"],
          "work directory: %r" % os.listdir(os.path.join(workdir, "demo")))
    try_the_hint(report, outcome["node"])


class Person(threading.Thread):
    """Plays the person at `telnet 127.0.0.1 PORT`: reads what the door
    sends, answers like a person, and takes the callback."""

    def __init__(self):
        super().__init__(daemon=True)
        self.port = None
        self.ready = threading.Event()
        self.heard = bytearray()
        self.error = None

    def announce(self, port):
        self.port = port
        self.ready.set()

    def run(self):
        try:
            self.ready.wait(30)
            with socket.create_connection(("127.0.0.1", self.port), timeout=60) as s:
                self.sock = s
                self.answer(b"connected to now: ", b"1\r", b"1")
                self.answer(b"<Y/N>", b"N\r", b"N")
                self.answer(b"Press <ENTER>.", b"\r\x00", b"\r")  # telnet sends CR NUL
                self.until(b"RING")
                self.until(b"CONNECT 2400")
                self.answer(b"carefully: ", b"nope\r\n", b"*")
                self.answer(b"carefully: ", b"secret\r\n", b"*")  # any letter case
                self.until(b"Welcome aboard!")
                # On line until the door is done and the modem goes away.
                while s.recv(4096):
                    pass
        except Exception as error:  # reported by the test
            self.error = error

    def until(self, wanted):
        while wanted not in self.heard:
            data = self.sock.recv(4096)
            if not data:
                raise RuntimeError("session closed before %r; heard %r" % (wanted, self.heard))
            self.heard += data
        self.heard = self.heard[self.heard.index(wanted) + len(wanted):]

    def answer(self, prompt, keys, echo):
        """Types `keys` after `prompt`, each once the echo of the one before
        came back. A person types only after reading the prompt; the door
        drops keys that come before it reads, so an unanswered first key is
        typed again, as a person would."""
        self.until(prompt)
        first, rest = keys[:1], keys[1:]
        for attempt in range(10):
            self.sock.sendall(first)
            self.sock.settimeout(2)
            try:
                self.until(echo)
                break
            except socket.timeout:
                continue
            finally:
                self.sock.settimeout(60)
        else:
            raise RuntimeError("no echo of %r" % first)
        for i in range(len(rest)):
            key = rest[i:i + 1]
            self.sock.sendall(key)
            if key in (b"\n", b"\x00"):
                continue  # the second byte of a terminal's Enter
            if i + 1 < len(rest) or key != b"\r":
                self.until(echo if echo == b"*" else key)


def person_caller(workdir, ringhold, ringhold_dir, ringhold_log, bitlatch):
    person = Person()
    person.start()
    outcome = run_demo.run(programs(ringhold, ringhold_dir, ringhold_log, bitlatch),
                           os.path.join(workdir, "demo"), person=True, capture=True,
                           out=open(os.devnull, "w"), on_person_port=person.announce,
                           wrapper=WRAPPER)
    person.join(30)
    check(person.error is None, "the person: %s" % person.error)
    check_validated(outcome)


def door_sys_caller(workdir, ringhold, ringhold_dir, ringhold_log, bitlatch):
    """scripts/run-demo --door-sys: the caller from a DOOR.SYS of 52 lines,
    no exitinfo.bbs, the same outcome, and door.sh's bitlatch by name."""
    outcome = run_demo.run(programs(ringhold, ringhold_dir, ringhold_log, bitlatch),
                           os.path.join(workdir, "demo"), capture=True, wrapper=WRAPPER,
                           door_sys=True)
    node = outcome["node"]
    check(sorted(os.listdir(node)) == ["DOOR.SYS", "callback.dat", "door.sh", "invalid.txt",
                                       "ld.txt", "ringhold.log", "rv.cfg", "users.bbs",
                                       "valid.txt"], "the node: %r" % os.listdir(node))
    check_registered(outcome)
    fresh = os.path.join(workdir, "fresh")
    run_demo.prepare_node(fresh, "unused", os.path.join(HERE, "demo", "caller.json"),
                          door_sys=True)
    with open(os.path.join(fresh, "DOOR.SYS"), "rb") as f:
        door_sys = f.read()
    check(door_sys.count(b"\r\n") == 52 and door_sys.split(b"\r\n")[9] == b"Joe Caller",
          "DOOR.SYS %r" % door_sys[:200])
    with open(os.path.join(node, "DOOR.SYS"), "rb") as f:
        check(f.read() == door_sys, "DOOR.SYS changed")
    at = 3 * host_records.USER_SIZE
    users_before = open(os.path.join(fresh, "users.bbs"), "rb").read()
    users = open(os.path.join(node, "users.bbs"), "rb").read()
    mine_before = users_before[at:at + host_records.USER_SIZE]
    check(users == users_before[:at] + host_records.flagged(mine_before, "a5", True) +
          users_before[at + host_records.USER_SIZE:], "users.bbs: only the caller's A5 turns on")
    check(b"Changing Joe Caller's a5 flag to on\r\nThanks for using Bitlatch...\r\n" in
          outcome["screen"], "bitlatch by name:\n%s" % outcome["screen"][-400:])
    report = io.StringIO()
    run_demo.report(outcome, out=report)
    check("    after the door   A 1---5--- B -------- C -------- D --------\n"
          "    bitlatch (door.sh, on exit code 0) turned A5 on; the node has no exitinfo.bbs.\n"
          in report.getvalue() and "    bitlatch a5 off Joe_Caller " in report.getvalue(),
          "the report:\n" + report.getvalue())


CASES = {case.__name__: case for case in [scripted_caller, person_caller, door_sys_caller]}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
