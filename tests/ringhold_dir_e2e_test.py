"""ringhold-dir end to end: what list, find and export print for a varied
directory, byte for byte as recorded in ringhold_dir_outputs.json; the
memory they take on a file of a million records; a read that fails after
part of a listing was written.

    ringhold_dir_e2e_test.py CASE RINGHOLD-DIR FAULT-SHIM
    ringhold_dir_e2e_test.py --write-outputs RINGHOLD-DIR   (records the
        outputs of a build known to be right into ringhold_dir_outputs.json)

Each case works in a directory of its own under the current directory (the
build tree, where CTest runs it).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import directory_records  # noqa: E402
from e2e_support import (WRAPPER, built_with_address_sanitizer, check, peak_of,  # noqa: E402
                         run_cases, wrapped)

OUTPUTS = os.path.join(HERE, "ringhold_dir_outputs.json")

# The files the recorded commands run on.
FILES = {
    "varied": directory_records.varied_directory(),
    "partial": directory_records.varied_directory() + directory_records.SHORT_TAIL,
    "empty": b"",
}

# (file, arguments after "--file callback.dat"); a text typed in UTF-8 is
# given as str, raw bytes as bytes.
COMMANDS = [
    ("varied", ["list"]),
    ("varied", ["export"]),
    ("partial", ["list"]),
    ("partial", ["export"]),
    ("partial", ["--keep-partial", "list"]),
    ("partial", ["--keep-partial", "export"]),
    ("partial", ["--keep-partial", "find", "--name", "joe"]),
    ("empty", ["list"]),
    ("empty", ["export"]),
    ("empty", ["find", "--name", "joe"]),
    ("varied", ["find", "--phone", "703-555-0142"]),
    ("varied", ["find", "--phone", "7035550142"]),
    ("varied", ["find", "--phone", "555"]),
    ("varied", ["find", "--phone", "555 01"]),
    ("varied", ["find", "--phone", "(555) 010"]),
    ("varied", ["find", "--phone", "\\x00"]),
    ("varied", ["find", "--phone", "\\x07"]),
    ("varied", ["find", "--phone", "0142 "]),
    ("varied", ["find", "--phone", "999"]),
    ("varied", ["find", "--name", "joe"]),
    ("varied", ["find", "--name", "DOE\""]),
    ("varied", ["find", "--name", "smith,"]),
    ("varied", ["find", "--name", "=hyper"]),
    ("varied", ["find", "--name", b"m\x81ller"]),
    ("varied", ["find", "--name", b"M\x9aLLER"]),
    ("varied", ["find", "--name", "\\x1B"]),
    ("varied", ["find", "--name", "\\"]),
    ("varied", ["find", "--name", "Müller"]),
    ("varied", ["find", "--name", "MÜLLER"]),
    ("varied", ["find", "--name", "ü"]),
    ("varied", ["find", "--name", "Zoë"]),
    ("varied", ["find", "--name", "░"]),
    ("varied", ["find", "--name", "☺ smiley"]),
    ("varied", ["find", "--name", "joe", "--phone", "212"]),
    ("varied", ["find", "--name", "joe", "--phone", "0142"]),
    ("varied", ["find", "--name", "m", "--phone", "55"]),
]


def argument(arg):
    return os.fsdecode(arg) if isinstance(arg, bytes) else arg


def case_key(file, args):
    return file + ": " + " ".join(argument(a) for a in args)


def run_command(program, workdir, file, args):
    path = os.path.join(workdir, "callback.dat")
    with open(path, "wb") as f:
        f.write(FILES[file])
    result = subprocess.run(wrapped(program, "--file", "callback.dat", *[os.fsencode(argument(a))
                                                                      for a in args]),
                            cwd=workdir, capture_output=True, timeout=120)
    return {"code": result.returncode,
            "stdout": result.stdout.decode("utf-8", "surrogateescape"),
            "stderr": result.stderr.decode("utf-8", "surrogateescape")}


def outputs_are_as_recorded(workdir, program, shim):
    program = os.path.abspath(program)
    with open(OUTPUTS, encoding="utf-8") as f:
        recorded = json.load(f)
    check(sorted(recorded) == sorted(case_key(*c) for c in COMMANDS),
          "the recorded cases and COMMANDS differ")
    for file, args in COMMANDS:
        key = case_key(file, args)
        got = run_command(program, workdir, file, args)
        want = recorded[key]
        check(got == want, "%s:\nwant %r\ngot  %r" % (key, want, got))


PEAK_BOUND = 8 << 20
GROWTH_BOUND = 4 << 20


def memory_stays_bounded_on_a_large_directory(workdir, program, shim):
    """list, find and export on a million records (58 MB) stay under 8 MiB.
    Under AddressSanitizer and valgrind, which hold memory of their own,
    the peak may grow by at most 4 MiB over that on a file of a thousand
    records; under valgrind the large file has 100,000 records (5.8 MB, a
    tenth of the time)."""
    sanitized = built_with_address_sanitizer(program)
    under = "AddressSanitizer" if sanitized else os.path.basename(WRAPPER[0]) if WRAPPER else ""
    records = 100000 if WRAPPER else 1000000
    directory_records.write_large_directory(os.path.join(workdir, "small.dat"), 1000)
    directory_records.write_large_directory(os.path.join(workdir, "large.dat"), records)
    # A name typed in UTF-8 that one record in a hundred has in code page 437.
    matches = records // len(directory_records.LARGE_PATTERN)
    out = os.path.join(workdir, "out")
    for command in (["list"], ["find", "--name", "Müller"], ["find", "--phone", "555-001"],
                    ["export"]):
        code, base = peak_of(program, ["--file", "small.dat"] + command, workdir, out)
        check(code == 0, "%s on 1000 records: exit %d" % (command, code))
        code, peak = peak_of(program, ["--file", "large.dat"] + command, workdir, out)
        with open(out + ".err", "rb") as f:
            errors = f.read()
        check(code == 0 and errors == b"", "%s: exit %d %r" % (command, code, errors[:300]))
        with open(out, "rb") as f:
            head = f.read(200)
            f.seek(0, os.SEEK_END)
            written = f.tell()
        if command[0] == "list":
            check(head.startswith(b"large.dat: %d records\n" % records), head)
        if command[1:2] == ["--name"]:
            with open(out, "rb") as f:
                rows = f.read().split(b"\n")
            check(len(rows) == matches + 2 and rows[-1] == b"" and
                  rows[1].endswith(" J\u00fcrgen M\u00fcller  07-08-24  1204".encode()),
                  "%d rows, %r" % (len(rows), rows[:2]))
        check(written > records * 30 or command[0] == "find", "%d bytes written" % written)
        print("%s: peak %.1f MiB on %d records, %.1f MiB on 1000%s" %
              (" ".join(command), peak / 1048576, records, base / 1048576,
               " (under %s)" % under if under else ""))
        if under:
            check(peak - base < GROWTH_BOUND, "%s: %.1f MiB more on %d records than on 1000" %
                  (command, (peak - base) / 1048576, records))
        else:
            check(peak < PEAK_BOUND, "%s: peak resident size %.1f MiB" % (command, peak / 1048576))


def a_read_error_after_part_of_a_listing(workdir, program, shim):
    """One read of the file fails with EIO (the fault shim, as a bad sector
    would) after part of the output was written: the command ends as a read
    error always did, the reason on standard error and exit code 2, and what
    it wrote is the start of the whole output, in whole lines."""
    program = os.path.abspath(program)
    # Five blocks of records: a table reads them all, then again; the CSV once.
    directory_records.write_large_directory(os.path.join(workdir, "callback.dat"), 5000)
    env = dict(os.environ)
    env["LD_PRELOAD"] = shim
    # The sanitizer runtime is content not to come first in the list.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    for command, failing_read in ((["list"], 8), (["find", "--name", "caller"], 8), (["export"], 3)):
        argv = wrapped(program, "--file", "callback.dat", *command)
        whole = subprocess.run(argv, cwd=workdir, capture_output=True, timeout=120)
        check(whole.returncode == 0 and whole.stderr == b"", "%s: %r" % (command, whole.stderr))
        env["RINGHOLD_READ_FAULT"] = "callback.dat:%d" % failing_read
        cut = subprocess.run(argv, cwd=workdir, capture_output=True, timeout=120, env=env)
        injected = b"fault injected: I/O error reading\n"
        check(injected in cut.stderr, "%s: no fault injected: %r" % (command, cut.stderr))
        check(cut.returncode == 2 and cut.stderr.replace(injected, b"") ==
              b"ringhold-dir: callback.dat: cannot be read: Input/output error\n",
              "%s: exit %d %r" % (command, cut.returncode, cut.stderr))
        check(0 < len(cut.stdout) < len(whole.stdout) and
              whole.stdout.startswith(cut.stdout) and cut.stdout.endswith(b"\n"),
              "%s: %d of %d bytes written, ending %r" %
              (command, len(cut.stdout), len(whole.stdout), cut.stdout[-80:]))


CASES = {case.__name__: case for case in [outputs_are_as_recorded,
                                          memory_stays_bounded_on_a_large_directory,
                                          a_read_error_after_part_of_a_listing]}


def write_outputs(program):
    workdir = tempfile.mkdtemp(prefix="ringhold-dir-outputs-", dir=os.getcwd())
    recorded = {case_key(file, args): run_command(program, workdir, file, args)
                for file, args in COMMANDS}
    with open(OUTPUTS, "w", encoding="utf-8") as f:
        json.dump(recorded, f, indent=1, sort_keys=True)
        f.write("\n")
    shutil.rmtree(workdir)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--write-outputs"]:
        write_outputs(os.path.abspath(sys.argv[2]))
        sys.exit(0)
    sys.exit(run_cases(CASES, sys.argv))
