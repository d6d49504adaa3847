#!/usr/bin/env bash
# Benchmark (not a test): bitlatch over a users.bbs of 65,535 records
# (10 MB), each run set against dd rewriting the same file in place, which
# is what the bytes themselves cost. Prints the best of several runs of each
# and their ratio.
#
#   tests/bench/bitlatch_bench.sh [path/to/bitlatch]
#
# Without a path it builds build/normal (optimised) and uses that program.
#
# The file is measured twice: written record by record, as a BBS adds its
# users, and written in one piece. On Linux 6.x with ext4 the second leaves
# the file in large page-cache folios (as reading a file cold from disk can
# too), and there every small write costs the kernel a walk over the whole
# folio, so the same program takes several times longer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
root=$(ringhold_root)
bitlatch=${1:-}
if [ -z "$bitlatch" ]; then
  build_tree "$root/build/normal" >/dev/null
  bitlatch=$root/build/normal/flagsetter/bitlatch
fi
mkdir -p "$root/build"
work=$(mktemp -d "$root/build/bitlatch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$(realpath "$bitlatch")" "$work" <<'PYTHON'
import os
import random
import shutil
import subprocess
import sys
import time

bitlatch, work = sys.argv[1], sys.argv[2]
RECORDS, SIZE, RUNS = 65535, 158, 7

rng = random.Random(1)
data = bytearray(rng.randbytes(RECORDS * SIZE))
for i in range(RECORDS):
    data[i * SIZE] = 0  # no names, so the search reads every record ...
last = b"Last Caller"
data[(RECORDS - 1) * SIZE] = len(last)  # ... up to the last one
data[(RECORDS - 1) * SIZE + 1 : (RECORDS - 1) * SIZE + 1 + len(last)] = last
data = bytes(data)


def make(name, piece):
    folder = os.path.join(work, name)
    os.mkdir(folder)
    fd = os.open(os.path.join(folder, "users.bbs"), os.O_WRONLY | os.O_CREAT, 0o644)
    for i in range(0, len(data), piece):
        os.write(fd, data[i : i + piece])
    os.close(fd)
    return folder


def seconds(argv, cwd):
    start = time.perf_counter()
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def best(argv, cwd):
    return min(seconds(argv, cwd) for _ in range(RUNS))


dd = ["dd", "if=users.bbs", "of=users.bbs", "bs=1M", "conv=notrunc", "status=none"]
jobs = [
    ("bitlatch a1 on ALL", [bitlatch, "a1", "on", "ALL"]),
    ("bitlatch a1 on Last_Caller", [bitlatch, "a1", "on", "Last_Caller"]),
]
print("users.bbs: %d records, %d bytes; best of %d runs each" % (RECORDS, len(data), RUNS))
for title, piece in (("written record by record", SIZE), ("written in one piece", len(data))):
    folder = make(title.split()[-1], piece)
    seconds(dd, folder)  # warm up
    dd_time = best(dd, folder)
    print("%s:" % title)
    print("  %-28s %8.2f ms" % ("dd bs=1M conv=notrunc", dd_time * 1000))
    for name, argv in jobs:
        t = best(argv, folder)
        print("  %-28s %8.2f ms  %5.1fx dd" % (name, t * 1000, t / dd_time))

# Peak memory, over the 10 MB file and over a file of one record.
gnu_time = shutil.which("time", path="/usr/bin")
if gnu_time:
    small = os.path.join(work, "small")
    os.mkdir(small)
    with open(os.path.join(small, "users.bbs"), "wb") as f:
        f.write(data[-SIZE:])
    for folder, what in ((os.path.join(work, "record"), "65,535 records"), (small, "1 record")):
        out = subprocess.run([gnu_time, "-f", "%M", bitlatch, "a1", "on", "ALL"], cwd=folder,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        print("peak memory of bitlatch a1 on ALL over %s: %s KiB" % (what, out.stderr.split()[-1].decode()))
PYTHON
