"""ringhold-dir end to end: what list, find and export print for a varied
directory, byte for byte as recorded in ringhold_dir_outputs.json.

    ringhold_dir_e2e_test.py CASE RINGHOLD-DIR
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
from e2e_support import check, run_cases, wrapped  # noqa: E402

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


def outputs_are_as_recorded(workdir, program):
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


CASES = {case.__name__: case for case in [outputs_are_as_recorded]}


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
    sys.exit(run_cases(CASES, sys.argv, root=os.getcwd()))
