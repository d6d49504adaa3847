"""Soak test: many verifier nodes at once on one board.

Usage: soak_test.py SCRIPTED_RUNS [NODES [SECONDS]]

Starts NODES (default 16) processes of the scripted_runs tool side by side,
each a board node running whole verifier runs back to back on its own
scripted line, mixing every ending, for SECONDS (default 20) of real time;
all of them share one activity log and one callback directory. Afterwards:
every validated caller is registered exactly once and nothing else is;
every run left exactly its own log line (an abort its two), whole, in the
log's vocabulary, with one header block at the start; no line is torn or
interleaved; every ending occurred; and no process is left running.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from e2e_support import wrapped  # noqa: E402

RECORD = 58
STATUS = {
    0: [" - VALIDATED     - "],
    1: [" - ABORTED       - "],
    2: [" - NOT VALIDATED - ", " - NO CONNECT    - "],
    4: [" - PHONE DUPE    - "],
    5: [" - USER ABORT    - "],
    7: [" - LONG DISTANCE - "],
    8: [" - INACTIVITY    - "],
    9: [" - LOST CARRIER  - "],
}
MARK = {" - VALIDATED     - ": "+", " - USER ABORT    - ": "*", " - PHONE DUPE    - ": "#",
        " - LOST CARRIER  - ": "!", " - ABORTED       - ": "!"}
ENTRY = re.compile(r"^([ +*#!]) \d\d-\d\d \d\d:\d\d( - [A-Z ]{13} - | - ERR : )(.*)$")
NAME = re.compile(r"^(Node \d\d Caller \d{7})( at .*)?$")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check_log(log, runs):
    """`runs`: (node, run, code, name, phone) of every run. Returns the
    number of entry lines."""
    frame = b"%" * 48
    head = re.match(rb"\r\n" + frame + rb"\r\n%%% Ringhold v0\.50b Log File % \d\d-\d\d % \d\d:\d\d %%%\r\n"
                    + frame + rb"\r\n\r\n", log)
    if not head:
        fail("the log does not start with its header block")
    body = log[head.end():]
    if body and not body.endswith(b"\r\n"):
        fail("the log ends in a torn line")
    lines = body.split(b"\r\n")[:-1]
    by_name = {}
    errs = 0
    last_run = {}
    for number, raw in enumerate(lines):
        if b"\r" in raw or b"\n" in raw:
            fail("a lone CR or LF in log line %d: %r" % (number, raw))
        line = raw.decode("latin-1")
        m = ENTRY.match(line)
        if not m:
            fail("log line %d is not an entry (torn or interleaved?): %r" % (number, line))
        mark, status, rest = m.groups()
        if mark != MARK.get(status, " "):
            fail("wrong mark in %r" % line)
        if status == " - ERR : ":
            errs += 1
            prev = ENTRY.match(lines[number - 1].decode("latin-1"))
            if not prev or prev.group(2) != " - ABORTED       - ":
                fail("an ERR line not after its ABORTED line: %r" % line)
            continue
        n = NAME.match(rest)
        if not n:
            fail("log line names no caller of the soak: %r" % line)
        name = n.group(1)
        by_name.setdefault(name, []).append(status)
        node, run = int(name[5:7]), int(name[15:])
        if run < last_run.get(node, -1):
            fail("node %d's lines out of order at %r" % (node, line))
        last_run[node] = run
    aborts = 0
    for node, run, code, name, phone in runs:
        statuses = by_name.pop(name, [])
        if len(statuses) != 1 or statuses[0] not in STATUS[code]:
            fail("run %s (code %d) has the log lines %r" % (name, code, statuses))
        aborts += code == 1
    if by_name:
        fail("log lines of runs that did not happen: %r" % sorted(by_name)[:5])
    if errs != aborts:
        fail("%d ERR lines for %d aborts" % (errs, aborts))
    return len(lines)


def check_directory(data, runs):
    if len(data) % RECORD:
        fail("the callback directory ends in half a record (%d bytes)" % len(data))
    phones = [data[i:i + 12].decode("latin-1") for i in range(0, len(data), RECORD)]
    names = [data[i + 13:i + 13 + data[i + 12]].decode("latin-1") for i in range(0, len(data), RECORD)]
    validated = {phone: name for _, _, code, name, phone in runs if code == 0}
    counted = {}
    for phone, name in zip(phones, names):
        counted[phone] = counted.get(phone, 0) + 1
        if validated.get(phone) != name:
            fail("directory record %r/%r belongs to no validated run" % (phone, name))
    twice = [p for p, c in counted.items() if c != 1]
    if twice:
        fail("numbers registered more than once: %r" % twice[:5])
    missing = set(validated) - set(counted)
    if missing:
        fail("validated callers not registered: %r" % sorted(missing)[:5])
    return len(phones)


def main():
    runner = sys.argv[1]
    nodes = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    with tempfile.TemporaryDirectory(prefix="ringhold-soak.") as board:
        log = os.path.join(board, "ringhold.log")
        directory = os.path.join(board, "callback.dir")
        procs = []
        for node in range(1, nodes + 1):
            node_dir = os.path.join(board, "node%02d" % node)
            os.mkdir(node_dir)
            out = open(os.path.join(board, "node%02d.out" % node), "w+b")
            procs.append((node, out, subprocess.Popen(
                wrapped(runner, node_dir, log, directory, str(node), str(1000 + node),
                        str(seconds)),
                stdout=out, stderr=subprocess.PIPE)))
        held = 0
        failed = []
        for node, out, proc in procs:
            _, err = proc.communicate(timeout=seconds + 600)
            if proc.returncode != 0:
                failed.append("node %d exited %d: %s" % (node, proc.returncode, err.decode()[:500]))
            held += 1
        # Every process was waited for: none is left.
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
            fail("a process is left running: %d" % pid)
        except ChildProcessError:
            pass
        if failed:
            fail("; ".join(failed))
        runs = []
        for node, out, _ in procs:
            out.seek(0)
            for line in out.read().decode("latin-1").splitlines():
                m = re.match(r"^run (\d+) code (\d+) name (.+) phone (.+)$", line)
                if not m:
                    fail("node %d printed %r" % (node, line))
                runs.append((node, int(m.group(1)), int(m.group(2)), m.group(3), m.group(4)))
            out.close()
        codes = {code for _, _, code, _, _ in runs}
        if codes != set(STATUS):
            fail("endings that never occurred: %r" % sorted(set(STATUS) - codes))
        with open(log, "rb") as f:
            lines = check_log(f.read(), runs)
        with open(directory, "rb") as f:
            records = check_directory(f.read(), runs)
        validated = sum(1 for r in runs if r[2] == 0)
        print("%d nodes at once for %.0f s: %d runs (%d validated, all %d endings), "
              "%d log lines, %d directory records; nothing lost, torn or repeated"
              % (held, seconds, len(runs), validated, len(codes), lines, records))


if __name__ == "__main__":
    main()
