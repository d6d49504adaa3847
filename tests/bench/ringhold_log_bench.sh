#!/usr/bin/env bash
# Benchmark (not a test): ringhold-log summary, summary --csv and failures
# over generated logs of 10k, 100k and 1M lines, each set against Debian's
# default awk (mawk) counting the status words per day in the same file,
# the least any tool that reads the log must do. Prints the best of several
# runs of each (wall clock and processor time), the ratios to mawk, and the
# peak resident size.
#
#   tests/bench/ringhold_log_bench.sh [path/to/ringhold-log]
#
# Without a path it builds build/normal (optimised) and uses that program.
# mawk must be installed (apt-get install mawk). Output goes to /dev/null.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
root=$(ringhold_root)
program=${1:-}
if [ -z "$program" ]; then
  build_tree "$root/build/normal" >/dev/null
  program=$root/build/normal/tools/ringhold-log
fi
command -v mawk >/dev/null || { echo "ringhold_log_bench: mawk is not installed" >&2; exit 1; }
mkdir -p "$root/build"
work=$(mktemp -d "$root/build/ringhold-log-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$(realpath "$program")" "$work" "$root/tests/support" <<'PYTHON'
import datetime
import os
import subprocess
import sys
import time

program, work = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
sys.dont_write_bytecode = True
from e2e_support import peak_of  # noqa: E402
RUNS = 9
OUTCOMES = ["VALIDATED", "NOT VALIDATED", "NO CONNECT", "PHONE DUPE", "USER ABORT",
            "LONG DISTANCE", "INACTIVITY", "LOST CARRIER", "ABORTED"]
MARKS = {"VALIDATED": b"+", "USER ABORT": b"*", "PHONE DUPE": b"#", "LOST CARRIER": b"!",
         "ABORTED": b"!"}
# The status words per day: the date at columns 3-7, the status's words at
# 17-29, on every line with " - " after the time.
AWK = ('substr($0, 14, 3) == " - " { n[substr($0, 3, 5) " " substr($0, 17, 13)]++ } '
       'END { for (k in n) print k, n[k] }')


def day_block(lines):
    """A day of 1000 lines: endings of every kind in turn, a third of them
    VALIDATED, each ABORTED with its ERR line."""
    kinds = ["VALIDATED"] * 4 + OUTCOMES[1:]
    parts = []
    while len(parts) < lines:
        i = len(parts)
        outcome = kinds[i % len(kinds)]
        status = b" - " + outcome.encode().ljust(13) + b" - "
        parts.append(MARKS.get(outcome, b" ") + b" @@-@@ %02d:%02d" % (i // 60 % 24, i % 60) +
                     status + b"Caller Number%d at 555%04d\r\n" % (i, i))
        if outcome == "ABORTED":
            parts.append(b"  @@-@@ %02d:%02d - ERR : NO FOSSIL\r\n" % (i // 60 % 24, i % 60))
    return b"".join(parts[:lines])


def make(lines):
    path = os.path.join(work, "%d.log" % lines)
    block = day_block(min(lines, 1000))
    day = datetime.date(2024, 1, 1)
    with open(path, "wb") as f:
        for _ in range(max(1, lines // 1000)):
            f.write(block.replace(b"@@-@@", day.strftime("%m-%d").encode()))
            day += datetime.timedelta(days=1)
    return path


def seconds(argv):
    """Wall-clock time and processor time (user and system, from wait4)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=work, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def best(argv):
    seconds(argv)  # warm up (the file in the page cache)
    runs = [seconds(argv) for _ in range(RUNS)]
    return min(r[0] for r in runs), min(r[1] for r in runs)


# The peak resident size from wait4, KiB, measured as the tests measure it
# (peak_of: a bare interpreter forks the program, about 5 MiB the floor).
def peak(argv):
    return peak_of(argv[0], argv[1:], work, os.path.join(work, "peak.out"))[1] // 1024


print("best of %d runs each: wall-clock and processor time, and their ratios to mawk counting\n"
      "the status words per day (on a loaded machine the wall clock adds waits for a core)"
      % RUNS)
for lines in (10000, 100000, 1000000):
    path = make(lines)
    size = os.path.getsize(path)
    awk_wall, awk_cpu = best(["mawk", AWK, path])
    print("%d lines, %.1f MB:" % (lines, size / 1e6))
    print("  %-26s %8.2f ms %8.2f ms cpu" % ("mawk", awk_wall * 1000, awk_cpu * 1000))
    for args in (["summary"], ["summary", "--csv"], ["failures"]):
        argv = [program] + args + [path]
        wall, cpu = best(argv)
        print("  %-26s %8.2f ms %8.2f ms cpu  %5.2fx %5.2fx cpu  peak %d KiB" %
              ("ringhold-log " + " ".join(args), wall * 1000, cpu * 1000, wall / awk_wall,
               cpu / awk_cpu, peak(argv)))
PYTHON
