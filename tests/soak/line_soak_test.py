#!/usr/bin/python3
"""Soak test over real lines: the built ringhold, many nodes at once, each on
its own RFC 2217 line to the simulated modem, all sharing one activity log
and one callback directory.

Usage: line_soak_test.py 16_lines RINGHOLD [LINES [SECONDS]]

LINES (default 16) nodes run verifications back to back for SECONDS
(default 30) of real time, each run taking one of the endings in turn
(validated, not validated, no connection, user abort, long distance,
inactivity, carrier lost, abort, phone dupe); runs in progress at the end
finish. Afterwards: every validated caller is registered exactly once (and
the directory's earlier records are still there, once); every run left its
own log line (an abort its two), whole, in the log's vocabulary, and no line
is torn or interleaved; every run ended with its road's exit code; and no
process of the test is left running.
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import Failure, case, cases, run_cases  # noqa: E402
from e2e_support import Sim, wrapped  # noqa: E402
from log_checker import log_callers, log_entries  # noqa: E402
from door_runs import answer, base_settings, exit_info, password  # noqa: E402

RECORD = 58
MENU = "Which number is your modem connected to now: "
TO_THE_CALLBACK = answer(MENU, "1\r") + answer("<Y/N>", "N\r") + answer("Press <ENTER>.", "\r")

# road: (exit code, the log status of the run's line)
ROADS = {
    "validated": (0, b" - VALIDATED     - "),
    "not validated": (2, b" - NOT VALIDATED - "),
    "no connect": (2, b" - NO CONNECT    - "),
    "user abort": (5, b" - USER ABORT    - "),
    "long distance": (7, b" - LONG DISTANCE - "),
    "inactivity": (8, b" - INACTIVITY    - "),
    "carrier lost": (9, b" - LOST CARRIER  - "),
    "abort": (1, b" - ABORTED       - "),
    "phone dupe": (4, b" - PHONE DUPE    - "),
}
ORDER = list(ROADS)


def fail(message):
    raise Failure(message)


def seeded_phone(line):
    return "703-555-%04d" % (9000 + line)


def scenario(road, dial):
    connect = {"answer": "connect", "delay": 0.2}
    if road in ("validated", "abort"):
        return {"carrier": True, "caller": TO_THE_CALLBACK,
                "numbers": {dial: dict(connect, caller=password("secret"))}}
    if road == "not validated":
        return {"carrier": True, "caller": TO_THE_CALLBACK,
                "numbers": {dial: dict(connect, caller=password("a") + password("b") +
                                       password("c"))}}
    if road == "no connect":
        return {"carrier": True, "caller": TO_THE_CALLBACK,
                "numbers": {dial: {"answer": "no carrier", "delay": 0.2}}}
    if road == "user abort":
        return {"carrier": True, "caller": answer(MENU, "A\r")}
    if road == "long distance":
        return {"carrier": True, "caller": answer(MENU, "2\r")}
    if road == "inactivity":
        return {"carrier": True, "caller": [{"wait_for": MENU}]}
    if road == "carrier lost":
        return {"carrier": True, "caller": [{"wait_for": MENU}, {"hang_up": True}]}
    if road == "phone dupe":
        return {"carrier": True, "caller": answer(MENU, "1\r") + answer("<Y/N>", "N\r")}
    raise ValueError(road)


class Line(threading.Thread):
    def __init__(self, ringhold, board, number, deadline):
        super().__init__()
        self.ringhold, self.board, self.number, self.deadline = ringhold, board, number, deadline
        self.dir = os.path.join(board, "line%02d" % number)
        os.mkdir(self.dir)
        for name, text in (("good.txt", "Welcome aboard!\r\n"), ("bad.txt", "Sorry.\r\n"),
                           ("ld.txt", "No long distance.\r\n")):
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(text.encode())
        self.runs = []  # (road, code, name, phone)
        self.errors = []
        self.procs = []

    def run(self):
        try:
            self.run_roads()
        except Exception as e:  # reported by the main thread
            self.errors.append("line %d: %r" % (self.number, e))

    def run_roads(self):
        count = 0
        while time.monotonic() < self.deadline and not self.errors:
            road = ORDER[(self.number + count) % len(ORDER)]
            name = "Line %02d Run %03d" % (self.number, count)
            digits = "5%02d%04d" % (self.number, count)
            phone = seeded_phone(self.number) if road == "phone dupe" else \
                "703-%s-%s" % (digits[:3], digits[3:])
            dial = phone.replace("-", "")[3:]
            sim = Sim(self.dir, scenario(road, dial), name="sim%03d" % count)
            self.procs.append(sim.proc)
            settings = base_settings(sim.url)
            changes = {"LOGPATH": os.path.join(self.board, "ringhold.log"),
                       "USERDIR": os.path.join(self.board, "callback.dir"),
                       "USERTIMEOUT": "3" if road == "inactivity" else "30",
                       "MAXATTEMPTS": "1", "MODEMTIMEOUT": "1", "LDGOODBYE": "ld.txt",
                       "VALIDGOODBYE": "missing.txt" if road == "abort" else "good.txt"}
            settings = [(k, v) for k, v in settings if k not in changes] + list(changes.items())
            with open(os.path.join(self.dir, "rv.cfg"), "wb") as f:
                f.write("".join("%s %s\r\n" % kv for kv in settings).encode())
            with open(os.path.join(self.dir, "exitinfo.bbs"), "wb") as f:
                f.write(exit_info(name=name, password="SECRET", phone1=phone,
                                  phone2="202-555-%04d" % count))
            try:
                proc = subprocess.Popen(wrapped(self.ringhold), cwd=self.dir,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.procs.append(proc)
                _, err = proc.communicate(timeout=300)
            finally:
                sim.stop()
            want = ROADS[road][0]
            if proc.returncode != want:
                self.errors.append("%s (%s) ended with %d, not %d: %s"
                                   % (name, road, proc.returncode, want, err.decode()[-400:]))
            self.runs.append((road, proc.returncode, name, phone))
            count += 1


def check_log(data, runs):
    try:
        lines = log_entries(data)
        by_name = log_callers(lines, rb"^(Line \d\d Run \d{3})( at .*)?$")
    except AssertionError as fault:
        fail(str(fault))
    for road, code, name, phone in runs:
        got = by_name.pop(name, [])
        if got != [ROADS[road][1]]:
            fail("%s (%s) has the log lines %r" % (name, road, got))
    if by_name:
        fail("log lines of no run: %r" % sorted(by_name)[:5])
    return len(lines)


def soak(board, ringhold, count="16", seconds="30"):
    ringhold, count, seconds = os.path.abspath(ringhold), int(count), float(seconds)
    directory = os.path.join(board, "callback.dir")
    seed = b""
    for number in range(count):
        record = bytearray(RECORD)
        record[0:12] = seeded_phone(number).encode()
        record[12:22] = b"\x09Somebody "
        seed += bytes(record)
    with open(directory, "wb") as f:
        f.write(seed)
    deadline = time.monotonic() + seconds
    lines = [Line(ringhold, board, n, deadline) for n in range(count)]
    for line in lines:
        line.start()
    for line in lines:
        line.join()
    # Every process the test started has ended, and nothing else runs in
    # the board's directories.
    for line in lines:
        for proc in line.procs:
            if proc.poll() is None:
                fail("process %d is still running" % proc.pid)
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/cwd/." % pid, "rb"):
                    pass
                cwd = os.readlink("/proc/%s/cwd" % pid)
            except OSError:
                continue
            if cwd.startswith(board):
                fail("process %s is left running in %s" % (pid, cwd))
    errors = [e for line in lines for e in line.errors]
    if errors:
        fail("; ".join(errors[:3]))
    runs = [r for line in lines for r in line.runs]
    with open(os.path.join(board, "ringhold.log"), "rb") as f:
        entries = check_log(f.read(), runs)
    with open(directory, "rb") as f:
        data = f.read()
    if len(data) % RECORD or data[:len(seed)] != seed:
        fail("the directory lost its earlier records or holds half a record")
    added = [data[i:i + 12].decode() for i in range(len(seed), len(data), RECORD)]
    validated = [phone for road, code, name, phone in runs if code == 0]
    if sorted(added) != sorted(validated) or len(set(added)) != len(added):
        fail("registered %r, validated %r" % (sorted(added)[:5], sorted(validated)[:5]))
    roads = {road for road, _, _, _ in runs}
    if roads != set(ROADS):
        fail("endings that never came: %r" % sorted(set(ROADS) - roads))
    print("%d lines at once for %.0f s: %d runs (%d validated, all %d endings), %d log "
          "lines, %d records registered; nothing lost, torn or repeated, nothing left running"
          % (count, seconds, len(runs), len(validated), len(roads), entries, len(added)))


CASES = cases(case(soak, name="16_lines", resources="cpu:2", timeout=900, cost=45))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
