"""Soak test: many verifier nodes at once on one board.

Usage: soak_test.py 16_nodes SCRIPTED_RUNS [NODES [SECONDS]]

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import Failure, case, cases, run_cases  # noqa: E402
from e2e_support import wrapped  # noqa: E402
from log_checker import LOG_ENTRY, LOG_ERR, log_callers, log_entries  # noqa: E402

RECORD = 58
STATUS = {
    0: [b" - VALIDATED     - "],
    1: [b" - ABORTED       - "],
    2: [b" - NOT VALIDATED - ", b" - NO CONNECT    - "],
    4: [b" - PHONE DUPE    - "],
    5: [b" - USER ABORT    - "],
    7: [b" - LONG DISTANCE - "],
    8: [b" - INACTIVITY    - "],
    9: [b" - LOST CARRIER  - "],
}


def fail(message):
    raise Failure(message)


def check_log(log, runs):
    """`runs`: (node, run, code, name, phone) of every run. Returns the
    number of entry lines."""
    try:
        lines = log_entries(log)
        by_name = log_callers(lines, rb"^(Node \d\d Caller \d{7})( at .*)?$")
    except AssertionError as fault:
        fail(str(fault))
    last_run = {}
    for name in by_name:  # in the order of their lines
        node, run = int(name[5:7]), int(name[15:])
        if run < last_run.get(node, -1):
            fail("node %d's lines out of order at %r" % (node, name))
        last_run[node] = run
    errs = sum(1 for line in lines if LOG_ENTRY.match(line).group(2) == LOG_ERR)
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


def soak(board, runner, nodes="16", seconds="20"):
    nodes, seconds = int(nodes), float(seconds)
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


# Busy all the while: it holds two of the "cpu" slots (scripts/run-tests).
CASES = cases(case(soak, name="16_nodes", resources="cpu:2", timeout=900, cost=25))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
