#!/usr/bin/env bash
# Benchmark (not a test): ringhold-dir list, find and export over callback
# directories of 1k, 100k and 1M records, each set against a plain C reader
# of the same records (tests/bench/directory_reader.c, built here with
# cc -O2: the whole file read at once with stdio, the same output byte for
# byte). Prints, for each size and command, the median processor time
# (user and system, from wait4) of each program over paired runs (the two
# in turn, the order swapped every round), the median of the pairs'
# ratios, and each program's peak resident size.
#
#   tests/bench/ringhold_dir_bench.sh [path/to/ringhold-dir] [PAIRS]
#
# Without a path it builds build/normal (optimised) and uses that program;
# PAIRS is 11 by default. Before timing, the C reader's output is compared
# with ringhold-dir's on every file and command timed, and on the varied
# directory of the end-to-end test; a difference stops the benchmark.
# Output goes to /dev/null; the files are made in build/ and removed after.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
root=$(ringhold_root)
program=${1:-}
pairs=${2:-11}
if [ -z "$program" ]; then
  build_tree "$root/build/normal" >/dev/null
  program=$root/build/normal/tools/ringhold-dir
fi
mkdir -p "$root/build"
work=$(mktemp -d "$root/build/ringhold-dir-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/directory_reader" "$root/tests/bench/directory_reader.c"

/usr/bin/python3 - "$(realpath "$program")" "$work" "$pairs" "$root/tests" <<'PYTHON'
import os
import statistics
import subprocess
import sys

program, work, pairs, tests = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path[:0] = [os.path.join(tests, "support"), os.path.join(tests, "e2e")]
sys.dont_write_bytecode = True
import directory_records  # noqa: E402
import ringhold_dir_e2e_test  # noqa: E402
from e2e_support import peak_of  # noqa: E402

reader = os.path.join(work, "directory_reader")
FILE = "callback.dat"
# The commands timed: the whole listing, a part of a number (a tenth of the
# records), a name typed in UTF-8 (one in a hundred, found in code page
# 437), a part of a name (a ninth), the CSV.
COMMANDS = [["list"], ["find", "--phone", "555-001"], ["find", "--name", "Müller"],
            ["find", "--name", "number 4"], ["export"]]


def ours(args):
    return [program, "--file", FILE] + args


def theirs(args):
    keep = [a for a in args if a == "--keep-partial"]
    rest = [a for a in args if a != "--keep-partial"]
    return [reader] + keep + [FILE] + rest


def output(argv):
    result = subprocess.run([os.fsencode(a) if isinstance(a, str) else a for a in argv], cwd=work,
                            capture_output=True)
    return result.returncode, result.stdout


def same_output(args):
    a, b = output(ours(args)), output(theirs(args))
    if a != b:
        sys.exit("ringhold_dir_bench: the C reader differs from ringhold-dir on %s (exit %d and "
                 "%d bytes against %d and %d)" % (" ".join(args), a[0], len(a[1]), b[0], len(b[1])))


def cpu(argv):
    """Processor time of one run: user and system, from wait4."""
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(argv, cwd=work, stdout=null, stderr=null)
        _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_utime + usage.ru_stime


def paired(args):
    """Medians of each program's time and of the pairs' ratios."""
    a_argv, b_argv = ours(args), theirs(args)
    cpu(a_argv), cpu(b_argv)  # warm up (the file in the page cache)
    a_times, b_times, ratios = [], [], []
    for n in range(pairs):
        if n % 2:
            b, a = cpu(b_argv), cpu(a_argv)
        else:
            a, b = cpu(a_argv), cpu(b_argv)
        a_times.append(a)
        b_times.append(b)
        ratios.append(a / b)
    return statistics.median(a_times), statistics.median(b_times), statistics.median(ratios)


# The peak resident size from wait4, KiB, measured as the tests measure it
# (peak_of: a bare interpreter forks the program, about 5 MiB the floor).
def peak(argv):
    return peak_of(argv[0], argv[1:], work, os.path.join(work, "peak.out"))[1] // 1024


# The C reader against ringhold-dir on the varied directory of the
# end-to-end test, every command recorded there.
for file, args in ringhold_dir_e2e_test.COMMANDS:
    with open(os.path.join(work, FILE), "wb") as f:
        f.write(ringhold_dir_e2e_test.FILES[file])
    same_output([ringhold_dir_e2e_test.argument(a) for a in args])

print("median of %d paired runs: processor time (user + system, wait4) of ringhold-dir and of\n"
      "the C reader, the median of the pairs' ratios, and the peak resident size of each" % pairs)
print("%-9s %-26s %10s %10s %7s %10s %10s" % ("records", "command", "ringhold", "C reader",
                                              "ratio", "peak", "C peak"))
for records in (1000, 100000, 1000000):
    directory_records.write_large_directory(os.path.join(work, FILE), records)
    for args in COMMANDS:
        same_output(args)
        a, b, ratio = paired(args)
        print("%-9d %-26s %8.2f ms %8.2f ms %6.2fx %6.1f MiB %6.1f MiB" %
              (records, " ".join(args), a * 1000, b * 1000, ratio, peak(ours(args)) / 1024,
               peak(theirs(args)) / 1024))
PYTHON
