"""End-to-end tests of the bitlatch program.

    bitlatch_test.py CASE BITLATCH

Every test runs the built program in a fresh temporary directory on host
files the test makes: records whose host bytes are random, so a byte that
moves or changes is caught. The program runs under RINGHOLD_TEST_WRAPPER
when it is set: valgrind in the memcheck pass, the target's emulator
(qemu-user) in a cross build.
"""
import array
import fcntl
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import host_records  # noqa: E402
from e2e_cases import (OTHER_USER, case, cases, check, check_equal, check_in,  # noqa: E402
                       clean_up_after, directory_for_other_users, run_cases, subcase)
from e2e_support import as_unprivileged, copy_for_other_users, wrapped  # noqa: E402
from host_records import EXIT_SIZE, EXIT_USER, FLAGS, SYS_SIZE, USER_SIZE, flagged  # noqa: E402

BANNER = "Bitlatch v1.0 - user flag setter for users.bbs"
THANKS = "Thanks for using Bitlatch..."
USAGE = [
    "",
    "Error in command line parameters.",
    "",
    "Usage: BITLATCH <flag> <onoroff> <username>",
    "  <flag> :  Two characters.  The first is the flag letter, the second",
    "         :  is the flag number.  Example: A5 is the fifth flag in the A flags.",
    "  <onoroff>  : Must be either 'ON' or 'OFF'.  Upper and Lowercase are OK.",
    "  <username> : The Name of the user whose flags you are changing.",
    "               Dont use spaces in the name.  Use the _underline_ instead.",
    "               Example: Joe_User sets Joe User's flag.",
    "               Special Names:",
    "                   EXIT  Will search exitinfo.bbs for the user's name",
    "                   AFTER Will search sysinfo.bbs for the users's name",
    "                   ALL   Will change ALL your user's flags.",
    "     Note: Upper and lowercase are treated alike",
]
NO_EXITINFO = "Cant find exitinfo.bbs! Exiting without doing anything."
NO_SYSINFO = "Cant find sysinfo.bbs! Exiting without doing anything."


def not_found(name):
    return "'" + name + "' not found in users.bbs. Exiting without doing anything."


def text(data):
    return data.encode("latin-1") if isinstance(data, str) else data


# --- host records -----------------------------------------------------------
# Random host bytes throughout; the names are written whole, the rest of
# their rooms left as it was.
def user(rng, name, length=None, unlike=None):
    """A user record of random bytes with `name` counted in its name field.
    With `unlike` ("a5", True) its flag a5 is off, so that turning it on shows."""
    record = host_records.user_record(name=text(name), base=rng.randbytes(USER_SIZE),
                                      fill_rooms=False, name_length=length)
    if unlike:
        return flagged(record, unlike[0], not unlike[1])
    return record


def exit_info(rng, caller, number, extra=b""):
    return host_records.exit_info(caller, record_number=number,
                                  base=rng.randbytes(EXIT_SIZE)) + extra


def sys_info(rng, name):
    return host_records.sys_info(text(name), base=rng.randbytes(SYS_SIZE), fill_rooms=False)


def records(data):
    return [data[i : i + USER_SIZE] for i in range(0, len(data), USER_SIZE)]


# --- running the program ----------------------------------------------------
def lines(out):
    """The lines of `out`, each of which must end in CR LF."""
    if not out:
        return []
    assert out.endswith(b"\r\n"), out
    parts = out[:-2].split(b"\r\n")
    for part in parts:
        assert b"\n" not in part and b"\r" not in part, out
    return [p.decode("latin-1") for p in parts]


class Work:
    """A fresh directory for one run of `program`, removed afterwards; one
    that other users can reach, for a run as another user (`other_users`)."""

    def __init__(self, program, other_users=False):
        self.program = os.path.abspath(program)
        if other_users:
            self.path = directory_for_other_users("bitlatch.")
        else:
            self.path = tempfile.mkdtemp(prefix="bitlatch.")
        clean_up_after(shutil.rmtree, self.path, ignore_errors=True)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data, mode=0o644):
        with open(self.file(name), "wb") as f:
            f.write(data)
        os.chmod(self.file(name), mode)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def names(self):
        return sorted(os.listdir(self.path))

    def snapshot(self):
        return {name: self.read(name) for name in self.names()}


def run(work, args, prefix=(), **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    program = kwargs.pop("program", work.program)
    return subprocess.run(
        list(prefix) + wrapped(program, *[text(a) for a in args]), cwd=work.path, timeout=120,
        **kwargs
    )


def file_size_limit(limit):
    """A preexec_fn: writes past `limit` bytes fail (EFBIG) instead of killing."""

    def limit_writes():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return limit_writes


def explained(name, reason):
    """The line on standard error that goes with a runtime error on a file."""
    return b"bitlatch: %s: %s\n" % (name.encode(), reason.encode())


SHORT_READ = "read short of a whole record"
NOT_FOUND = "No such file or directory"


def expect_run(work, args, want_lines, want_code=0, want_error=b"", **kwargs):
    """A run's standard output (after the banner), exit code and standard
    error: empty, or for a runtime error on a file the one line that
    names it and says why (explained())."""
    result = run(work, args, **kwargs)
    check_equal(lines(result.stdout), [BANNER] + want_lines, args)
    check_equal(result.returncode, want_code, args)
    check_equal(result.stderr, want_error, args)
    return result


# --- the command line -------------------------------------------------------
def bad_command_lines_change_nothing(workdir, bitlatch):
    cases = [
        [],
        ["a5"],
        ["a5", "on"],
        ["a5", "on", "Joe_User", "now"],
        ["a5", "on", "Joe User"],  # four words
        ["a5", "on Joe", "User"],
        ["A9", "on", "Joe_User"],
        ["A0", "on", "Joe_User"],
        ["E1", "on", "Joe_User"],
        ["AA", "on", "Joe_User"],
        ["A", "on", "Joe_User"],
        ["A12", "on", "Joe_User"],
        ["a5", "YES", "Joe_User"],
        ["a5", "0", "Joe_User"],
        ["a5", "ONN", "Joe_User"],
        ["a5", "on", "N" * 36],
        ["a5", "on", "ALL", "x"],
        ["a5", "off", "EXIT", "EXIT"],
    ]
    rng = random.Random(1)
    for args in cases:
        with subcase(args=args):
            work = Work(bitlatch)
            a5 = ("a5", True)
            work.write("users.bbs",
                       user(rng, "Joe User", unlike=a5) + user(rng, "N" * 35, unlike=a5))
            work.write("exitinfo.bbs", exit_info(rng, user(rng, "Joe User", unlike=a5), 0))
            work.write("sysinfo.bbs", sys_info(rng, "Joe User"))
            before = work.snapshot()
            expect_run(work, args, USAGE)
            check_equal(work.snapshot(), before)


def bad_command_line_without_any_file(workdir, bitlatch):
    work = Work(bitlatch)
    expect_run(work, ["x"], USAGE)
    check_equal(work.names(), [])


# --- one user by name -------------------------------------------------------
def changes_the_first_record_of_the_name(workdir, bitlatch):
    # (arguments, names in users.bbs, index that changes, progress line)
    cases = [
        (["a5", "on", "Joe_User"], ["Ann Smith", "Joe User", "Bob"], 1,
         "Changing Joe User's a5 flag to on"),
        (["A5", "ON", "JOE_USER"], ["Ann Smith", "Joe User", "Bob"], 1,
         "Changing JOE USER's A5 flag to ON"),
        (["d8", "oFF", "joe_user"], ["Joe User"], 0, "Changing joe user's d8 flag to oFF"),
        (["b1", "Off", "Ann_Smith"], ["Joe User", "ANN SMITH", "ann smith"], 1,
         "Changing Ann Smith's b1 flag to Off"),
        (["c5", "on", "Joe_User"], ["Joe User ", "Joe User"], 1,
         "Changing Joe User's c5 flag to on"),
        (["c5", "on", "Joe_User_"], ["Joe User", "Joe User "], 1,
         "Changing Joe User 's c5 flag to on"),
        (["a1", "on", "Joe__User"], ["Joe User", "Joe  User"], 1,
         "Changing Joe  User's a1 flag to on"),
        (["a1", "on", "Exit_"], ["Exit", "Exit "], 1, "Changing Exit 's a1 flag to on"),
        (["a1", "on", "x" * 35], ["x" * 34, "X" * 35], 1,
         "Changing " + "x" * 35 + "'s a1 flag to on"),
        (["a5 on", "Joe_User"], ["Joe User"], 0, "Changing Joe User's a5 flag to on"),
        (["a5\ton\x01Joe_User\r\n"], ["Joe User"], 0, "Changing Joe User's a5 flag to on"),
        # Only a to z fold; other bytes go through as they are.
        (["a1", "on", "j\xe9r\xf4me"], ["J\xc9R\xd4ME", "J\xe9R\xf4ME"], 1,
         "Changing j\xe9r\xf4me's a1 flag to on"),
    ]
    for args, names, index, progress in cases:
        with subcase(args=args):
            rng = random.Random(str(args))
            work = Work(bitlatch)
            flag, switch = re.split(r"[\x00-\x20]+", " ".join(args).strip())[:2]
            on = switch.upper() == "ON"
            users = [user(rng, name, unlike=(flag, on)) for name in names]
            work.write("users.bbs", b"".join(users))
            users[index] = flagged(users[index], flag, on)
            expect_run(work, args, [progress, THANKS])
            check_equal(records(work.read("users.bbs")), users)


def length_byte_beyond_the_room_counts_as_the_room(workdir, bitlatch):
    rng = random.Random(2)
    work = Work(bitlatch)
    a2 = ("a2", True)
    users = [user(rng, "q" * 35, length=200, unlike=a2), user(rng, "q" * 35, unlike=a2)]
    work.write("users.bbs", b"".join(users))
    expect_run(work, ["a2", "on", "Q" * 35],
               ["Changing " + "Q" * 35 + "'s a2 flag to on", THANKS])
    check_equal(records(work.read("users.bbs")), [flagged(users[0], "a2", True), users[1]])


def flag_already_set_leaves_the_bytes(workdir, bitlatch):
    rng = random.Random(3)
    work = Work(bitlatch)
    users = [flagged(user(rng, "Joe User"), "c3", True)]
    work.write("users.bbs", users[0])
    expect_run(work, ["c3", "on", "Joe_User"], ["Changing Joe User's c3 flag to on", THANKS])
    check_equal(work.read("users.bbs"), users[0])


def not_found_changes_nothing(workdir, bitlatch):
    cases = [
        (["a5", "on", "Joe_User"], [], "Joe User"),
        (["a5", "on", "Joe_User"], ["Joe User ", "Joe", "JoeUser", "Joe_User"], "Joe User"),
        (["a5", "on", "Joe_User_"], ["Joe User"], "Joe User "),
    ]
    for args, names, shown in cases:
        with subcase(args=args, names=names):
            rng = random.Random(4)
            work = Work(bitlatch)
            work.write("users.bbs", b"".join(user(rng, name, unlike=("a5", True)) for name in names))
            before = work.snapshot()
            expect_run(work, args,
                       ["Changing " + shown + "'s a5 flag to on", not_found(shown)])
            check_equal(work.snapshot(), before)


def short_trailing_record(workdir, bitlatch):
    rng = random.Random(5)
    work = Work(bitlatch)
    users = [user(rng, "Ann", unlike=("a5", True)), user(rng, "Joe User", unlike=("a5", True))]
    tail = rng.randbytes(100)
    work.write("users.bbs", b"".join(users) + tail)
    # Not found among the whole records: the short one fails the read.
    expect_run(work, ["a5", "on", "Bob"],
               ["Changing Bob's a5 flag to on", "Runtime error 100 at 0005:0040."], 100,
               explained("users.bbs", SHORT_READ))
    check_equal(work.read("users.bbs"), b"".join(users) + tail)
    # Found before it: a normal run.
    expect_run(work, ["a5", "on", "joe_user"], ["Changing joe user's a5 flag to on", THANKS])
    check_equal(work.read("users.bbs"),
                users[0] + flagged(users[1], "a5", True) + tail)


def upper_case_file_name_on_disk(workdir, bitlatch):
    rng = random.Random(6)
    work = Work(bitlatch)
    users = [user(rng, "Joe User", unlike=("a5", False))]
    work.write("USERS.BBS", users[0])
    expect_run(work, ["a5", "off", "Joe_User"], ["Changing Joe User's a5 flag to off", THANKS])
    check_equal(work.names(), ["USERS.BBS"])
    check_equal(work.read("USERS.BBS"), flagged(users[0], "a5", False))


# --- every user -------------------------------------------------------------
def changes_every_record(workdir, bitlatch):
    for args in (["b3", "On", "all"], ["d8", "OFF", "ALL"], ["a1", "on", "All"]):
        with subcase(args=args):
            rng = random.Random(7)
            work = Work(bitlatch)
            on = args[1].upper() == "ON"
            users = [user(rng, "User %d" % i, unlike=(args[0], on) if i % 2 else None)
                     for i in range(9)]
            work.write("users.bbs", b"".join(users))
            expect_run(work, args,
                       ["Changing ALL users %s flag to %s" % (args[0], args[1]), THANKS])
            want = [flagged(u, args[0], on) for u in users]
            check_equal(records(work.read("users.bbs")), want)


def empty_users_file(workdir, bitlatch):
    work = Work(bitlatch)
    work.write("users.bbs", b"")
    expect_run(work, ["a1", "on", "ALL"], ["Changing ALL users a1 flag to on", THANKS])
    check_equal(work.read("users.bbs"), b"")


def short_last_record(workdir, bitlatch):
    rng = random.Random(8)
    work = Work(bitlatch)
    users = [user(rng, "User %d" % i, unlike=("c7", True)) for i in range(3)]
    tail = rng.randbytes(157)
    work.write("users.bbs", b"".join(users) + tail)
    expect_run(work, ["c7", "on", "ALL"],
               ["Changing ALL users c7 flag to on", "Runtime error 100 at 0006:0040."], 100,
               explained("users.bbs", SHORT_READ))
    want = b"".join(flagged(u, "c7", True) for u in users) + tail
    check_equal(work.read("users.bbs"), want)


def more_records_than_16_bits_count(workdir, bitlatch):
    # Record 65,536 must go back to its own place, not over record 0.
    rng = random.Random(9)
    work = Work(bitlatch)
    count = 65536 + 2
    data = bytearray(rng.randbytes(USER_SIZE * count))
    want = bytearray(data)
    for i in range(count):
        want[i * USER_SIZE + FLAGS + 1] |= 0x10  # B5
    work.write("users.bbs", bytes(data))
    expect_run(work, ["b5", "on", "ALL"], ["Changing ALL users b5 flag to on", THANKS])
    check(work.read("users.bbs") == bytes(want), "not every record has b5 on, and only that")


def name_found_past_record_65535(workdir, bitlatch):
    rng = random.Random(10)
    work = Work(bitlatch)
    count = 65536 + 2
    data = bytearray(rng.randbytes(USER_SIZE * count))
    for i in range(count):
        data[i * USER_SIZE] = 0  # nobody has a name ...
    last = user(rng, "Last One", unlike=("a3", True))
    data[(count - 1) * USER_SIZE :] = last  # ... but the last record
    work.write("users.bbs", bytes(data))
    expect_run(work, ["a3", "on", "last_one"], ["Changing last one's a3 flag to on", THANKS])
    data[(count - 1) * USER_SIZE :] = flagged(last, "a3", True)
    check(work.read("users.bbs") == bytes(data), "not the last record's a3 alone changed")


# --- the caller on line -----------------------------------------------------
def changes_exchange_record_then_user_at_its_number(workdir, bitlatch):
    # (arguments, name in the exchange record, record number, progress line)
    cases = [
        (["c5", "oN", "EXIT"], "Joe User", 2, "Changing Joe User's c5 flag to oN"),
        (["a1", "off", "exit"], "Ann Smith", 0, "Changing Ann Smith's a1 flag to off"),
        # The position decides, not the name.
        (["d8", "ON", "Exit"], "Somebody Else", 1, "Changing Somebody Else's d8 flag to ON"),
    ]
    for args, name, number, progress in cases:
        with subcase(args=args):
            rng = random.Random(str(args))
            work = Work(bitlatch)
            on = args[1].upper() == "ON"
            want = (args[0], on)
            users = [user(rng, n, unlike=want) for n in ("Ann Smith", "Bob", "Joe User", "Zed")]
            caller = user(rng, name, unlike=want)
            # A longer exchange file ends up exactly one record long.
            exit_file = exit_info(rng, caller, number, extra=rng.randbytes(50))
            sys_file = sys_info(rng, "Bob")
            work.write("ExitInfo.Bbs", exit_file)
            work.write("Users.BBS", b"".join(users))
            work.write("sysinfo.bbs", sys_file)
            expect_run(work, args, [progress, THANKS])
            check_equal(work.names(), ["ExitInfo.Bbs", "Users.BBS", "sysinfo.bbs"])
            check_equal(work.read("ExitInfo.Bbs"),
                        flagged(exit_file[:EXIT_SIZE], args[0], on, base=EXIT_USER))
            users[number] = flagged(users[number], args[0], on)
            check_equal(records(work.read("Users.BBS")), users)
            check_equal(work.read("sysinfo.bbs"), sys_file)


def record_number_past_the_end(workdir, bitlatch):
    for number in (3, 65535):
        with subcase(number=number):
            rng = random.Random(11)
            work = Work(bitlatch)
            a5 = ("a5", True)
            users = b"".join(user(rng, n, unlike=a5) for n in ("Ann", "Bob", "Joe User"))
            exit_file = exit_info(rng, user(rng, "Joe User", unlike=a5), number)
            work.write("exitinfo.bbs", exit_file)
            work.write("users.bbs", users)
            expect_run(work, ["a5", "on", "EXIT"],
                       ["Changing Joe User's a5 flag to on",
                        "Runtime error 100 at 0004:0040."], 100,
                       explained("users.bbs", SHORT_READ))
            check_equal(work.read("exitinfo.bbs"),
                        flagged(exit_file, "a5", True, base=EXIT_USER))
            check_equal(work.read("users.bbs"), users)


def missing_exchange_file(workdir, bitlatch):
    rng = random.Random(12)
    work = Work(bitlatch)
    work.write("users.bbs", user(rng, "Joe User"))
    before = work.snapshot()
    expect_run(work, ["a5", "on", "EXIT"], [NO_EXITINFO])
    check_equal(work.snapshot(), before)


def short_exchange_file(workdir, bitlatch):
    rng = random.Random(13)
    work = Work(bitlatch)
    work.write("users.bbs", user(rng, "Joe User"))
    work.write("exitinfo.bbs", exit_info(rng, user(rng, "Joe User"), 0)[:452])
    before = work.snapshot()
    expect_run(work, ["a5", "on", "EXIT"], ["Runtime error 100 at 0002:0020."], 100,
               explained("exitinfo.bbs", SHORT_READ))
    check_equal(work.snapshot(), before)


def missing_users_file_after_the_exchange_file_changed(workdir, bitlatch):
    rng = random.Random(14)
    work = Work(bitlatch)
    exit_file = exit_info(rng, user(rng, "Joe User", unlike=("b2", False)), 0)
    work.write("exitinfo.bbs", exit_file)
    expect_run(work, ["b2", "off", "EXIT"],
               ["Changing Joe User's b2 flag to off", "Runtime error 002 at 0004:0020."], 2,
               explained("users.bbs", NOT_FOUND))
    check_equal(work.read("exitinfo.bbs"), flagged(exit_file, "b2", False, base=EXIT_USER))
    check_equal(work.names(), ["exitinfo.bbs"])


# --- the last caller --------------------------------------------------------
def changes_the_last_caller(workdir, bitlatch):
    # (name in sysinfo.bbs, names in users.bbs, index that changes)
    cases = [
        ("Joe User", ["Ann", "JOE USER", "Joe User"], 1),
        ("", ["Ann", "", "Bob", ""], 1),  # an empty name matches an empty one
    ]
    for caller, names, index in cases:
        with subcase(caller=caller):
            rng = random.Random(15)
            work = Work(bitlatch)
            a4 = ("a4", True)
            users = [user(rng, n, unlike=a4) for n in names]
            sys_file = sys_info(rng, caller)
            exit_file = exit_info(rng, user(rng, "Other", unlike=a4), 0)
            work.write("users.bbs", b"".join(users))
            work.write("SYSINFO.BBS", sys_file)
            work.write("exitinfo.bbs", exit_file)
            expect_run(work, ["a4", "on", "after"],
                       ["Changing " + caller + "'s a4 flag to on", THANKS])
            users[index] = flagged(users[index], "a4", True)
            check_equal(records(work.read("users.bbs")), users)
            check_equal(work.read("SYSINFO.BBS"), sys_file)
            check_equal(work.read("exitinfo.bbs"), exit_file)


def last_caller_not_in_users_file(workdir, bitlatch):
    rng = random.Random(16)
    work = Work(bitlatch)
    work.write("users.bbs", user(rng, "Ann", unlike=("a4", True)))
    work.write("sysinfo.bbs", sys_info(rng, "Gone Away"))
    before = work.snapshot()
    expect_run(work, ["a4", "on", "AFTER"],
               ["Changing Gone Away's a4 flag to on", not_found("Gone Away")])
    check_equal(work.snapshot(), before)


def missing_or_short_system_file(workdir, bitlatch):
    rng = random.Random(17)
    work = Work(bitlatch)
    work.write("users.bbs", user(rng, "Joe User"))
    before = work.snapshot()
    expect_run(work, ["a4", "on", "AFTER"], [NO_SYSINFO])
    check_equal(work.snapshot(), before)
    work.write("sysinfo.bbs", sys_info(rng, "Joe User")[:167])
    before = work.snapshot()
    expect_run(work, ["a4", "on", "AFTER"], ["Runtime error 100 at 0003:0020."], 100,
               explained("sysinfo.bbs", SHORT_READ))
    check_equal(work.snapshot(), before)


# --- failures ---------------------------------------------------------------


# A caller who signed up with terminal controls in his name: the lines
# that name him show each control byte as \xHH, and every other byte
# (a backslash, the upper half) as it is; the name is still matched
# byte for byte.
HOSTILE_NAMES = [
    ("\x1b]2;OWNED\x07\x1b[2J", "\\x1B]2;OWNED\\x07\\x1B[2J"),
    ("Jo\re\n\\x1B\x8e\xff\x7f\x00", "Jo\\x0De\\x0A\\x1B\x8e\xff\\x7F\\x00"),
]


def expect_only_visible(result):
    for line in result.stdout.split(b"\r\n"):
        check(not any(byte < 0x20 or byte == 0x7F for byte in line),
              "a control byte in the output: %r" % result.stdout)


def exit_and_after_show_the_name_escaped(workdir, bitlatch):
    for name, shown in HOSTILE_NAMES:
        with subcase(name=name):
            rng = random.Random(name)
            a2 = ("a2", True)
            users = [user(rng, n, unlike=a2) for n in ("Ann", name, "Bob")]
            work = Work(bitlatch)
            work.write("users.bbs", b"".join(users))
            exit_file = exit_info(rng, user(rng, name, unlike=a2), 1)
            work.write("exitinfo.bbs", exit_file)
            work.write("sysinfo.bbs", sys_info(rng, name))
            expect_only_visible(expect_run(
      work, ["a2", "on", "EXIT"], ["Changing %s's a2 flag to on" % shown, THANKS]))
            users[1] = flagged(users[1], "a2", True)
            check_equal(records(work.read("users.bbs")), users)
            # AFTER finds the record whose name is the same bytes.
            expect_only_visible(expect_run(
      work, ["a2", "off", "AFTER"], ["Changing %s's a2 flag to off" % shown, THANKS]))
            users[1] = flagged(users[1], "a2", False)
            check_equal(records(work.read("users.bbs")), users)
            # And says so, escaped, when there is none.
            work.write("users.bbs", b"".join(users[:1]))
            expect_only_visible(expect_run(
      work, ["a2", "on", "AFTER"],
      ["Changing %s's a2 flag to on" % shown, not_found(shown)]))
            check_equal(records(work.read("users.bbs")), users[:1])


def missing_users_file(workdir, bitlatch):
    for args, progress, where in (
        (["a5", "on", "Joe_User"], "Changing Joe User's a5 flag to on", "0005:0020"),
        (["a5", "on", "ALL"], "Changing ALL users a5 flag to on", "0006:0020"),
    ):
        with subcase(args=args):
            work = Work(bitlatch)
            expect_run(work, args, [progress, "Runtime error 002 at %s." % where], 2,
                       explained("users.bbs", NOT_FOUND))
            check_equal(work.names(), [])


def unprivileged(work):
    """A command prefix under which the files of `work` (a Work for other
    users) that are mode 0644 cannot be written, checked before it is
    relied on, and the program where that user can surely run it."""
    return as_unprivileged(), copy_for_other_users(work.program)


def check_write_refused(prefix, path):
    if not prefix:
        os.chmod(path, 0o444)
    probe = subprocess.run(
        prefix + [sys.executable, "-c", "import sys; open(sys.argv[1], 'r+b')", path],
        capture_output=True, timeout=60)
    check(probe.returncode != 0, "the write test file is writable: " + path)
    check_in(b"PermissionError", probe.stderr)


def read_only_files(workdir, bitlatch):
    rng = random.Random(18)
    # (arguments, the read-only file, the lines after the banner, exit
    # code, standard error)
    denied = explained("users.bbs", "Permission denied")
    cases = [
        (["a5", "on", "EXIT"], "exitinfo.bbs", [NO_EXITINFO], 0, b""),
        (["a5", "on", "AFTER"], "sysinfo.bbs", [NO_SYSINFO], 0, b""),
        (["a5", "on", "Joe_User"], "users.bbs",
         ["Changing Joe User's a5 flag to on", "Runtime error 005 at 0005:0020."], 5, denied),
        (["a5", "on", "ALL"], "users.bbs",
         ["Changing ALL users a5 flag to on", "Runtime error 005 at 0006:0020."], 5, denied),
    ]
    for args, read_only, want, code, error in cases:
        with subcase(args=args):
            work = Work(bitlatch, other_users=True)
            a5 = ("a5", True)
            files = {
                "users.bbs": user(rng, "Joe User", unlike=a5),
                "exitinfo.bbs": exit_info(rng, user(rng, "Joe User", unlike=a5), 0),
                "sysinfo.bbs": sys_info(rng, "Joe User"),
            }
            for name, data in files.items():
                work.write(name, data, mode=0o644 if name == read_only else 0o666)
            prefix, program = unprivileged(work)
            check_write_refused(prefix, work.file(read_only))
            expect_run(work, args, want, code, error, prefix=prefix, program=program)
            check_equal(work.snapshot(), files)


def full_disk_in_the_middle_of_all(workdir, bitlatch):
    rng = random.Random(19)
    work = Work(bitlatch)
    users = [user(rng, "User %d" % i, unlike=("a1", True)) for i in range(5)]
    work.write("users.bbs", b"".join(users))
    # Writes stop part-way through record 2, before its flag byte.
    expect_run(work, ["a1", "on", "ALL"],
               ["Changing ALL users a1 flag to on", "Runtime error 101 at 0006:0060."], 101,
               explained("users.bbs", "File too large"),
               preexec_fn=file_size_limit(2 * USER_SIZE + 79))
    want = [flagged(u, "a1", True) for u in users[:2]] + users[2:]
    check_equal(records(work.read("users.bbs")), want)


def full_disk_while_rewriting_the_exchange_file(workdir, bitlatch):
    rng = random.Random(20)
    work = Work(bitlatch)
    a1 = ("a1", True)
    files = {"users.bbs": user(rng, "Joe User", unlike=a1),
             "exitinfo.bbs": exit_info(rng, user(rng, "Joe User", unlike=a1), 0)}
    for name, data in files.items():
        work.write(name, data)
    expect_run(work, ["a1", "on", "EXIT"], ["Runtime error 101 at 0002:0030."], 101,
               explained("exitinfo.bbs", "File too large"),
               preexec_fn=file_size_limit(300))
    check_equal(work.snapshot(), files)  # old file whole, no new file left


def output_that_cannot_be_written(workdir, bitlatch):
    rng = random.Random(21)
    work = Work(bitlatch)
    users = user(rng, "Joe User", unlike=("a1", True))
    work.write("users.bbs", users)
    with open("/dev/full", "wb") as full:
        result = run(work, ["a1", "on", "Joe_User"], stdout=full)
    check_equal(result.returncode, 101)
    check_equal(result.stderr, b"Runtime error 101 at 0001:0010.\r\n")
    check_equal(work.read("users.bbs"), users)
    # A redirected output that fills up after the banner.
    out = os.path.join(tempfile.mkdtemp(prefix="bitlatch-out."), "out")
    clean_up_after(shutil.rmtree, os.path.dirname(out), ignore_errors=True)
    with open(out, "wb") as f:
        result = run(work, ["a1", "on", "all"], stdout=f,
                     preexec_fn=file_size_limit(len(BANNER) + 2 + 5))
    check_equal(result.returncode, 101)
    check_equal(result.stderr, b"Runtime error 101 at 0006:0010.\r\n")
    check_equal(work.read("users.bbs"), users)
    # An output pipe that nobody reads any more.
    r, w = os.pipe()
    os.close(r)
    result = run(work, ["a1", "on", "all"], stdout=w)
    os.close(w)
    check_equal(result.returncode, 101)
    check_equal(result.stderr, b"Runtime error 101 at 0001:0010.\r\n")


# --- Ctrl-C -----------------------------------------------------------------
F_SETPIPE_SZ = 1031
PAGE = 4096


def pipe_bytes(fd):
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def start_blocking_after(work, args, free):
    """Starts the program with an output pipe of one page that has `free`
    bytes of room left: its first line that does not fit blocks it."""
    r, w = os.pipe()
    fcntl.fcntl(w, F_SETPIPE_SZ, PAGE)
    os.write(w, b"\0" * (PAGE - free))
    proc = subprocess.Popen(wrapped(work.program, *args), cwd=work.path, stdout=w,
                            stderr=subprocess.PIPE)
    os.close(w)
    clean_up_after(os.close, r)
    return proc, r


def wait_for_output(proc, r, count):
    deadline = time.monotonic() + 60
    while pipe_bytes(r) < count:
        check(proc.poll() is None, "the program ended early")
        check(time.monotonic() < deadline, "no output from the program")
        time.sleep(0.001)


def interrupt(proc, r):
    proc.send_signal(signal.SIGINT)
    _, err = proc.communicate(timeout=60)
    check_equal(proc.returncode, 255)
    check_equal(err, b"")
    os.set_blocking(r, False)
    rest = b""
    while True:
        try:
            chunk = os.read(r, PAGE)
        except BlockingIOError:
            break
        if not chunk:
            break
        rest += chunk
    return rest.lstrip(b"\0")


def interrupt_during_all_leaves_whole_records(workdir, bitlatch):
    rng = random.Random(22)
    work = Work(bitlatch)
    count = 65535
    data = rng.randbytes(USER_SIZE * count)
    work.write("users.bbs", data)
    banner = (BANNER + "\r\n").encode()
    progress = b"Changing ALL users a1 flag to on\r\n"
    # Room for the banner and the progress line, not for the last line: the
    # program either is interrupted in the scan or waits at its end.
    proc, r = start_blocking_after(work, ["a1", "on", "ALL"],
                                   len(banner) + len(progress) + 5)
    wait_for_output(proc, r, PAGE - 5)
    check_equal(interrupt(proc, r), banner + progress)
    after = work.read("users.bbs")
    check_equal(len(after), len(data))
    check_equal(work.names(), ["users.bbs"])
    # Every record is the old one or the changed one, and the changed ones
    # come first.
    old, new = records(data), records(after)
    changed = True
    for i, (o, n) in enumerate(zip(old, new)):
        want = flagged(o, "a1", True)
        if o == want:
            check_equal(n, o, i)
            continue
        if n != want:
            check_equal(n, o, "record %d is neither the old nor the new one" % i)
            changed = False
        else:
            check(changed, "record %d changed after one that did not" % i)


def interrupt_during_exit_leaves_a_whole_exchange_file(workdir, bitlatch):
    rng = random.Random(23)
    work = Work(bitlatch)
    users = user(rng, "Joe User", unlike=("a1", False))
    exit_file = exit_info(rng, users, 0)
    work.write("users.bbs", users)
    work.write("exitinfo.bbs", exit_file)
    banner = (BANNER + "\r\n").encode()
    # Room for the banner only: the program rewrites exitinfo.bbs and then
    # waits at its progress line, unless interrupted before.
    proc, r = start_blocking_after(work, ["a1", "off", "EXIT"], len(banner) + 5)
    wait_for_output(proc, r, PAGE - 5)
    check_equal(interrupt(proc, r), banner)
    check_equal(work.names(), ["exitinfo.bbs", "users.bbs"])
    check_in(work.read("exitinfo.bbs"),
             (exit_file, flagged(exit_file, "a1", False, base=EXIT_USER)))
    check_equal(work.read("users.bbs"), users)


CASES = cases(
    case([bad_command_lines_change_nothing, bad_command_line_without_any_file],
         name="CommandLineTest", cost=35),
    case([changes_the_first_record_of_the_name, length_byte_beyond_the_room_counts_as_the_room,
          flag_already_set_leaves_the_bytes, not_found_changes_nothing, short_trailing_record,
          upper_case_file_name_on_disk], name="ByNameTest", cost=35),
    case([changes_every_record, empty_users_file, short_last_record,
          more_records_than_16_bits_count, name_found_past_record_65535], name="AllUsersTest"),
    case([changes_exchange_record_then_user_at_its_number, record_number_past_the_end,
          missing_exchange_file, short_exchange_file,
          missing_users_file_after_the_exchange_file_changed], name="ExitTest"),
    case([changes_the_last_caller, last_caller_not_in_users_file,
          missing_or_short_system_file], name="AfterTest"),
    case([exit_and_after_show_the_name_escaped], name="HostileNameTest"),
    case([missing_users_file, read_only_files, full_disk_in_the_middle_of_all,
          full_disk_while_rewriting_the_exchange_file, output_that_cannot_be_written],
         name="FailureTest", labels=OTHER_USER),
    case([interrupt_during_all_leaves_whole_records,
          interrupt_during_exit_leaves_a_whole_exchange_file], name="InterruptTest"))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
