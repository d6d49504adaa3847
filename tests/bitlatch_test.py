"""End-to-end tests of the bitlatch program.

Usage: bitlatch_test.py BITLATCH [unittest arguments, e.g. a test class name]

Every test runs the built program in a fresh temporary directory on host
files the test makes: records whose host bytes are random, so a byte that
moves or changes is caught. The program runs under RINGHOLD_TEST_WRAPPER
when it is set: valgrind in the memcheck pass, the target's emulator
(qemu-user) in a cross build.
"""
import array
import errno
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
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import host_records  # noqa: E402
from e2e_support import (as_unprivileged, copy_for_other_users,  # noqa: E402
                         directory_for_other_users, list_test_groups, wrapped)
from host_records import EXIT_SIZE, EXIT_USER, FLAGS, SYS_SIZE, USER_SIZE, flagged  # noqa: E402

BITLATCH = None  # set from the command line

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
    """A fresh directory for one run, removed afterwards; one that other
    users can reach, for a run as another user (`other_users`)."""

    def __init__(self, test, other_users=False):
        if other_users:
            self.path = directory_for_other_users("bitlatch.")
        else:
            self.path = tempfile.mkdtemp(prefix="bitlatch.")
        test.addCleanup(shutil.rmtree, self.path, ignore_errors=True)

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
    program = kwargs.pop("program", BITLATCH)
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


class Case(unittest.TestCase):
    maxDiff = None

    def expect_run(self, work, args, want_lines, want_code=0, want_error=b"", **kwargs):
        """A run's standard output (after the banner), exit code and standard
        error: empty, or for a runtime error on a file the one line that
        names it and says why (explained())."""
        result = run(work, args, **kwargs)
        self.assertEqual(lines(result.stdout), [BANNER] + want_lines, args)
        self.assertEqual(result.returncode, want_code, args)
        self.assertEqual(result.stderr, want_error, args)
        return result


# --- the command line -------------------------------------------------------


class CommandLineTest(Case):
    def test_bad_command_lines_change_nothing(self):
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
            with self.subTest(args=args):
                work = Work(self)
                a5 = ("a5", True)
                work.write("users.bbs",
                           user(rng, "Joe User", unlike=a5) + user(rng, "N" * 35, unlike=a5))
                work.write("exitinfo.bbs", exit_info(rng, user(rng, "Joe User", unlike=a5), 0))
                work.write("sysinfo.bbs", sys_info(rng, "Joe User"))
                before = work.snapshot()
                self.expect_run(work, args, USAGE)
                self.assertEqual(work.snapshot(), before)

    def test_bad_command_line_without_any_file(self):
        work = Work(self)
        self.expect_run(work, ["x"], USAGE)
        self.assertEqual(work.names(), [])


# --- one user by name -------------------------------------------------------


class ByNameTest(Case):
    def test_changes_the_first_record_of_the_name(self):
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
            with self.subTest(args=args):
                rng = random.Random(str(args))
                work = Work(self)
                flag, switch = re.split(r"[\x00-\x20]+", " ".join(args).strip())[:2]
                on = switch.upper() == "ON"
                users = [user(rng, name, unlike=(flag, on)) for name in names]
                work.write("users.bbs", b"".join(users))
                users[index] = flagged(users[index], flag, on)
                self.expect_run(work, args, [progress, THANKS])
                self.assertEqual(records(work.read("users.bbs")), users)

    def test_length_byte_beyond_the_room_counts_as_the_room(self):
        rng = random.Random(2)
        work = Work(self)
        a2 = ("a2", True)
        users = [user(rng, "q" * 35, length=200, unlike=a2), user(rng, "q" * 35, unlike=a2)]
        work.write("users.bbs", b"".join(users))
        self.expect_run(work, ["a2", "on", "Q" * 35],
                        ["Changing " + "Q" * 35 + "'s a2 flag to on", THANKS])
        self.assertEqual(records(work.read("users.bbs")), [flagged(users[0], "a2", True), users[1]])

    def test_flag_already_set_leaves_the_bytes(self):
        rng = random.Random(3)
        work = Work(self)
        users = [flagged(user(rng, "Joe User"), "c3", True)]
        work.write("users.bbs", users[0])
        self.expect_run(work, ["c3", "on", "Joe_User"], ["Changing Joe User's c3 flag to on", THANKS])
        self.assertEqual(work.read("users.bbs"), users[0])

    def test_not_found_changes_nothing(self):
        cases = [
            (["a5", "on", "Joe_User"], [], "Joe User"),
            (["a5", "on", "Joe_User"], ["Joe User ", "Joe", "JoeUser", "Joe_User"], "Joe User"),
            (["a5", "on", "Joe_User_"], ["Joe User"], "Joe User "),
        ]
        for args, names, shown in cases:
            with self.subTest(args=args, names=names):
                rng = random.Random(4)
                work = Work(self)
                work.write("users.bbs", b"".join(user(rng, name, unlike=("a5", True)) for name in names))
                before = work.snapshot()
                self.expect_run(work, args,
                                ["Changing " + shown + "'s a5 flag to on", not_found(shown)])
                self.assertEqual(work.snapshot(), before)

    def test_short_trailing_record(self):
        rng = random.Random(5)
        work = Work(self)
        users = [user(rng, "Ann", unlike=("a5", True)), user(rng, "Joe User", unlike=("a5", True))]
        tail = rng.randbytes(100)
        work.write("users.bbs", b"".join(users) + tail)
        # Not found among the whole records: the short one fails the read.
        self.expect_run(work, ["a5", "on", "Bob"],
                        ["Changing Bob's a5 flag to on", "Runtime error 100 at 0005:0040."], 100,
                        explained("users.bbs", SHORT_READ))
        self.assertEqual(work.read("users.bbs"), b"".join(users) + tail)
        # Found before it: a normal run.
        self.expect_run(work, ["a5", "on", "joe_user"], ["Changing joe user's a5 flag to on", THANKS])
        self.assertEqual(work.read("users.bbs"),
                         users[0] + flagged(users[1], "a5", True) + tail)

    def test_upper_case_file_name_on_disk(self):
        rng = random.Random(6)
        work = Work(self)
        users = [user(rng, "Joe User", unlike=("a5", False))]
        work.write("USERS.BBS", users[0])
        self.expect_run(work, ["a5", "off", "Joe_User"], ["Changing Joe User's a5 flag to off", THANKS])
        self.assertEqual(work.names(), ["USERS.BBS"])
        self.assertEqual(work.read("USERS.BBS"), flagged(users[0], "a5", False))


# --- every user -------------------------------------------------------------


class AllUsersTest(Case):
    def test_changes_every_record(self):
        for args in (["b3", "On", "all"], ["d8", "OFF", "ALL"], ["a1", "on", "All"]):
            with self.subTest(args=args):
                rng = random.Random(7)
                work = Work(self)
                on = args[1].upper() == "ON"
                users = [user(rng, "User %d" % i, unlike=(args[0], on) if i % 2 else None)
                         for i in range(9)]
                work.write("users.bbs", b"".join(users))
                self.expect_run(work, args,
                                ["Changing ALL users %s flag to %s" % (args[0], args[1]), THANKS])
                want = [flagged(u, args[0], on) for u in users]
                self.assertEqual(records(work.read("users.bbs")), want)

    def test_empty_users_file(self):
        work = Work(self)
        work.write("users.bbs", b"")
        self.expect_run(work, ["a1", "on", "ALL"], ["Changing ALL users a1 flag to on", THANKS])
        self.assertEqual(work.read("users.bbs"), b"")

    def test_short_last_record(self):
        rng = random.Random(8)
        work = Work(self)
        users = [user(rng, "User %d" % i, unlike=("c7", True)) for i in range(3)]
        tail = rng.randbytes(157)
        work.write("users.bbs", b"".join(users) + tail)
        self.expect_run(work, ["c7", "on", "ALL"],
                        ["Changing ALL users c7 flag to on", "Runtime error 100 at 0006:0040."], 100,
                        explained("users.bbs", SHORT_READ))
        want = b"".join(flagged(u, "c7", True) for u in users) + tail
        self.assertEqual(work.read("users.bbs"), want)

    def test_more_records_than_16_bits_count(self):
        # Record 65,536 must go back to its own place, not over record 0.
        rng = random.Random(9)
        work = Work(self)
        count = 65536 + 2
        data = bytearray(rng.randbytes(USER_SIZE * count))
        want = bytearray(data)
        for i in range(count):
            want[i * USER_SIZE + FLAGS + 1] |= 0x10  # B5
        work.write("users.bbs", bytes(data))
        self.expect_run(work, ["b5", "on", "ALL"], ["Changing ALL users b5 flag to on", THANKS])
        self.assertTrue(work.read("users.bbs") == bytes(want))

    def test_name_found_past_record_65535(self):
        rng = random.Random(10)
        work = Work(self)
        count = 65536 + 2
        data = bytearray(rng.randbytes(USER_SIZE * count))
        for i in range(count):
            data[i * USER_SIZE] = 0  # nobody has a name ...
        last = user(rng, "Last One", unlike=("a3", True))
        data[(count - 1) * USER_SIZE :] = last  # ... but the last record
        work.write("users.bbs", bytes(data))
        self.expect_run(work, ["a3", "on", "last_one"], ["Changing last one's a3 flag to on", THANKS])
        data[(count - 1) * USER_SIZE :] = flagged(last, "a3", True)
        self.assertTrue(work.read("users.bbs") == bytes(data))


# --- the caller on line -----------------------------------------------------


class ExitTest(Case):
    def test_changes_exchange_record_then_user_at_its_number(self):
        # (arguments, name in the exchange record, record number, progress line)
        cases = [
            (["c5", "oN", "EXIT"], "Joe User", 2, "Changing Joe User's c5 flag to oN"),
            (["a1", "off", "exit"], "Ann Smith", 0, "Changing Ann Smith's a1 flag to off"),
            # The position decides, not the name.
            (["d8", "ON", "Exit"], "Somebody Else", 1, "Changing Somebody Else's d8 flag to ON"),
        ]
        for args, name, number, progress in cases:
            with self.subTest(args=args):
                rng = random.Random(str(args))
                work = Work(self)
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
                self.expect_run(work, args, [progress, THANKS])
                self.assertEqual(work.names(), ["ExitInfo.Bbs", "Users.BBS", "sysinfo.bbs"])
                self.assertEqual(work.read("ExitInfo.Bbs"),
                                 flagged(exit_file[:EXIT_SIZE], args[0], on, base=EXIT_USER))
                users[number] = flagged(users[number], args[0], on)
                self.assertEqual(records(work.read("Users.BBS")), users)
                self.assertEqual(work.read("sysinfo.bbs"), sys_file)

    def test_record_number_past_the_end(self):
        for number in (3, 65535):
            with self.subTest(number=number):
                rng = random.Random(11)
                work = Work(self)
                a5 = ("a5", True)
                users = b"".join(user(rng, n, unlike=a5) for n in ("Ann", "Bob", "Joe User"))
                exit_file = exit_info(rng, user(rng, "Joe User", unlike=a5), number)
                work.write("exitinfo.bbs", exit_file)
                work.write("users.bbs", users)
                self.expect_run(work, ["a5", "on", "EXIT"],
                                ["Changing Joe User's a5 flag to on",
                                 "Runtime error 100 at 0004:0040."], 100,
                                explained("users.bbs", SHORT_READ))
                self.assertEqual(work.read("exitinfo.bbs"),
                                 flagged(exit_file, "a5", True, base=EXIT_USER))
                self.assertEqual(work.read("users.bbs"), users)

    def test_missing_exchange_file(self):
        rng = random.Random(12)
        work = Work(self)
        work.write("users.bbs", user(rng, "Joe User"))
        before = work.snapshot()
        self.expect_run(work, ["a5", "on", "EXIT"], [NO_EXITINFO])
        self.assertEqual(work.snapshot(), before)

    def test_short_exchange_file(self):
        rng = random.Random(13)
        work = Work(self)
        work.write("users.bbs", user(rng, "Joe User"))
        work.write("exitinfo.bbs", exit_info(rng, user(rng, "Joe User"), 0)[:452])
        before = work.snapshot()
        self.expect_run(work, ["a5", "on", "EXIT"], ["Runtime error 100 at 0002:0020."], 100,
                        explained("exitinfo.bbs", SHORT_READ))
        self.assertEqual(work.snapshot(), before)

    def test_missing_users_file_after_the_exchange_file_changed(self):
        rng = random.Random(14)
        work = Work(self)
        exit_file = exit_info(rng, user(rng, "Joe User", unlike=("b2", False)), 0)
        work.write("exitinfo.bbs", exit_file)
        self.expect_run(work, ["b2", "off", "EXIT"],
                        ["Changing Joe User's b2 flag to off", "Runtime error 002 at 0004:0020."], 2,
                        explained("users.bbs", NOT_FOUND))
        self.assertEqual(work.read("exitinfo.bbs"), flagged(exit_file, "b2", False, base=EXIT_USER))
        self.assertEqual(work.names(), ["exitinfo.bbs"])


# --- the last caller --------------------------------------------------------


class AfterTest(Case):
    def test_changes_the_last_caller(self):
        # (name in sysinfo.bbs, names in users.bbs, index that changes)
        cases = [
            ("Joe User", ["Ann", "JOE USER", "Joe User"], 1),
            ("", ["Ann", "", "Bob", ""], 1),  # an empty name matches an empty one
        ]
        for caller, names, index in cases:
            with self.subTest(caller=caller):
                rng = random.Random(15)
                work = Work(self)
                a4 = ("a4", True)
                users = [user(rng, n, unlike=a4) for n in names]
                sys_file = sys_info(rng, caller)
                exit_file = exit_info(rng, user(rng, "Other", unlike=a4), 0)
                work.write("users.bbs", b"".join(users))
                work.write("SYSINFO.BBS", sys_file)
                work.write("exitinfo.bbs", exit_file)
                self.expect_run(work, ["a4", "on", "after"],
                                ["Changing " + caller + "'s a4 flag to on", THANKS])
                users[index] = flagged(users[index], "a4", True)
                self.assertEqual(records(work.read("users.bbs")), users)
                self.assertEqual(work.read("SYSINFO.BBS"), sys_file)
                self.assertEqual(work.read("exitinfo.bbs"), exit_file)

    def test_last_caller_not_in_users_file(self):
        rng = random.Random(16)
        work = Work(self)
        work.write("users.bbs", user(rng, "Ann", unlike=("a4", True)))
        work.write("sysinfo.bbs", sys_info(rng, "Gone Away"))
        before = work.snapshot()
        self.expect_run(work, ["a4", "on", "AFTER"],
                        ["Changing Gone Away's a4 flag to on", not_found("Gone Away")])
        self.assertEqual(work.snapshot(), before)

    def test_missing_or_short_system_file(self):
        rng = random.Random(17)
        work = Work(self)
        work.write("users.bbs", user(rng, "Joe User"))
        before = work.snapshot()
        self.expect_run(work, ["a4", "on", "AFTER"], [NO_SYSINFO])
        self.assertEqual(work.snapshot(), before)
        work.write("sysinfo.bbs", sys_info(rng, "Joe User")[:167])
        before = work.snapshot()
        self.expect_run(work, ["a4", "on", "AFTER"], ["Runtime error 100 at 0003:0020."], 100,
                        explained("sysinfo.bbs", SHORT_READ))
        self.assertEqual(work.snapshot(), before)


# --- failures ---------------------------------------------------------------


class HostileNameTest(Case):
    """A caller who signed up with terminal controls in his name: the lines
    that name him show each control byte as \\xHH, and every other byte
    (a backslash, the upper half) as it is; the name is still matched
    byte for byte."""

    NAMES = [
        ("\x1b]2;OWNED\x07\x1b[2J", "\\x1B]2;OWNED\\x07\\x1B[2J"),
        ("Jo\re\n\\x1B\x8e\xff\x7f\x00", "Jo\\x0De\\x0A\\x1B\x8e\xff\\x7F\\x00"),
    ]

    def expect_only_visible(self, result):
        for line in result.stdout.split(b"\r\n"):
            self.assertFalse(any(byte < 0x20 or byte == 0x7F for byte in line), result.stdout)

    def test_exit_and_after_show_the_name_escaped(self):
        for name, shown in self.NAMES:
            with self.subTest(name=name):
                rng = random.Random(name)
                a2 = ("a2", True)
                users = [user(rng, n, unlike=a2) for n in ("Ann", name, "Bob")]
                work = Work(self)
                work.write("users.bbs", b"".join(users))
                exit_file = exit_info(rng, user(rng, name, unlike=a2), 1)
                work.write("exitinfo.bbs", exit_file)
                work.write("sysinfo.bbs", sys_info(rng, name))
                self.expect_only_visible(self.expect_run(
                    work, ["a2", "on", "EXIT"], ["Changing %s's a2 flag to on" % shown, THANKS]))
                users[1] = flagged(users[1], "a2", True)
                self.assertEqual(records(work.read("users.bbs")), users)
                # AFTER finds the record whose name is the same bytes.
                self.expect_only_visible(self.expect_run(
                    work, ["a2", "off", "AFTER"], ["Changing %s's a2 flag to off" % shown, THANKS]))
                users[1] = flagged(users[1], "a2", False)
                self.assertEqual(records(work.read("users.bbs")), users)
                # And says so, escaped, when there is none.
                work.write("users.bbs", b"".join(users[:1]))
                self.expect_only_visible(self.expect_run(
                    work, ["a2", "on", "AFTER"],
                    ["Changing %s's a2 flag to on" % shown, not_found(shown)]))
                self.assertEqual(records(work.read("users.bbs")), users[:1])


class FailureTest(Case):
    def test_missing_users_file(self):
        for args, progress, where in (
            (["a5", "on", "Joe_User"], "Changing Joe User's a5 flag to on", "0005:0020"),
            (["a5", "on", "ALL"], "Changing ALL users a5 flag to on", "0006:0020"),
        ):
            with self.subTest(args=args):
                work = Work(self)
                self.expect_run(work, args, [progress, "Runtime error 002 at %s." % where], 2,
                                explained("users.bbs", NOT_FOUND))
                self.assertEqual(work.names(), [])

    def unprivileged(self, work):
        """A command prefix under which the files of `work` (a Work for other
        users) that are mode 0644 cannot be written, checked before it is
        relied on, and the program where that user can surely run it."""
        return as_unprivileged(), copy_for_other_users(BITLATCH)

    def assert_write_refused(self, prefix, path):
        if not prefix:
            os.chmod(path, 0o444)
        probe = subprocess.run(
            prefix + [sys.executable, "-c", "import sys; open(sys.argv[1], 'r+b')", path],
            capture_output=True, timeout=60)
        self.assertNotEqual(probe.returncode, 0, "the write test file is writable: " + path)
        self.assertIn(b"PermissionError", probe.stderr)

    def test_read_only_files(self):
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
            with self.subTest(args=args):
                work = Work(self, other_users=True)
                a5 = ("a5", True)
                files = {
                    "users.bbs": user(rng, "Joe User", unlike=a5),
                    "exitinfo.bbs": exit_info(rng, user(rng, "Joe User", unlike=a5), 0),
                    "sysinfo.bbs": sys_info(rng, "Joe User"),
                }
                for name, data in files.items():
                    work.write(name, data, mode=0o644 if name == read_only else 0o666)
                prefix, program = self.unprivileged(work)
                self.assert_write_refused(prefix, work.file(read_only))
                self.expect_run(work, args, want, code, error, prefix=prefix, program=program)
                self.assertEqual(work.snapshot(), files)

    def test_full_disk_in_the_middle_of_all(self):
        rng = random.Random(19)
        work = Work(self)
        users = [user(rng, "User %d" % i, unlike=("a1", True)) for i in range(5)]
        work.write("users.bbs", b"".join(users))
        # Writes stop part-way through record 2, before its flag byte.
        self.expect_run(work, ["a1", "on", "ALL"],
                        ["Changing ALL users a1 flag to on", "Runtime error 101 at 0006:0060."], 101,
                        explained("users.bbs", "File too large"),
                        preexec_fn=file_size_limit(2 * USER_SIZE + 79))
        want = [flagged(u, "a1", True) for u in users[:2]] + users[2:]
        self.assertEqual(records(work.read("users.bbs")), want)

    def test_full_disk_while_rewriting_the_exchange_file(self):
        rng = random.Random(20)
        work = Work(self)
        a1 = ("a1", True)
        files = {"users.bbs": user(rng, "Joe User", unlike=a1),
                 "exitinfo.bbs": exit_info(rng, user(rng, "Joe User", unlike=a1), 0)}
        for name, data in files.items():
            work.write(name, data)
        self.expect_run(work, ["a1", "on", "EXIT"], ["Runtime error 101 at 0002:0030."], 101,
                        explained("exitinfo.bbs", "File too large"),
                        preexec_fn=file_size_limit(300))
        self.assertEqual(work.snapshot(), files)  # old file whole, no new file left

    def test_output_that_cannot_be_written(self):
        rng = random.Random(21)
        work = Work(self)
        users = user(rng, "Joe User", unlike=("a1", True))
        work.write("users.bbs", users)
        with open("/dev/full", "wb") as full:
            result = run(work, ["a1", "on", "Joe_User"], stdout=full)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"Runtime error 101 at 0001:0010.\r\n")
        self.assertEqual(work.read("users.bbs"), users)
        # A redirected output that fills up after the banner.
        out = os.path.join(tempfile.mkdtemp(prefix="bitlatch-out."), "out")
        self.addCleanup(shutil.rmtree, os.path.dirname(out), ignore_errors=True)
        with open(out, "wb") as f:
            result = run(work, ["a1", "on", "all"], stdout=f,
                         preexec_fn=file_size_limit(len(BANNER) + 2 + 5))
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"Runtime error 101 at 0006:0010.\r\n")
        self.assertEqual(work.read("users.bbs"), users)
        # An output pipe that nobody reads any more.
        r, w = os.pipe()
        os.close(r)
        result = run(work, ["a1", "on", "all"], stdout=w)
        os.close(w)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr, b"Runtime error 101 at 0001:0010.\r\n")


# --- Ctrl-C -----------------------------------------------------------------

F_SETPIPE_SZ = 1031
PAGE = 4096


def pipe_bytes(fd):
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


class InterruptTest(Case):
    def start_blocking_after(self, work, args, free):
        """Starts the program with an output pipe of one page that has `free`
        bytes of room left: its first line that does not fit blocks it."""
        r, w = os.pipe()
        fcntl.fcntl(w, F_SETPIPE_SZ, PAGE)
        os.write(w, b"\0" * (PAGE - free))
        proc = subprocess.Popen(wrapped(BITLATCH, *args), cwd=work.path, stdout=w,
                                stderr=subprocess.PIPE)
        os.close(w)
        self.addCleanup(os.close, r)
        return proc, r

    def wait_for_output(self, proc, r, count):
        deadline = time.monotonic() + 60
        while pipe_bytes(r) < count:
            self.assertIsNone(proc.poll(), "the program ended early")
            self.assertLess(time.monotonic(), deadline, "no output from the program")
            time.sleep(0.001)

    def interrupt(self, proc, r):
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 255)
        self.assertEqual(err, b"")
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

    def test_interrupt_during_all_leaves_whole_records(self):
        rng = random.Random(22)
        work = Work(self)
        count = 65535
        data = rng.randbytes(USER_SIZE * count)
        work.write("users.bbs", data)
        banner = (BANNER + "\r\n").encode()
        progress = b"Changing ALL users a1 flag to on\r\n"
        # Room for the banner and the progress line, not for the last line: the
        # program either is interrupted in the scan or waits at its end.
        proc, r = self.start_blocking_after(work, ["a1", "on", "ALL"],
                                            len(banner) + len(progress) + 5)
        self.wait_for_output(proc, r, PAGE - 5)
        self.assertEqual(self.interrupt(proc, r), banner + progress)
        after = work.read("users.bbs")
        self.assertEqual(len(after), len(data))
        self.assertEqual(work.names(), ["users.bbs"])
        # Every record is the old one or the changed one, and the changed ones
        # come first.
        old, new = records(data), records(after)
        changed = True
        for i, (o, n) in enumerate(zip(old, new)):
            want = flagged(o, "a1", True)
            if o == want:
                self.assertEqual(n, o, i)
                continue
            if n != want:
                self.assertEqual(n, o, "record %d is neither the old nor the new one" % i)
                changed = False
            else:
                self.assertTrue(changed, "record %d changed after one that did not" % i)

    def test_interrupt_during_exit_leaves_a_whole_exchange_file(self):
        rng = random.Random(23)
        work = Work(self)
        users = user(rng, "Joe User", unlike=("a1", False))
        exit_file = exit_info(rng, users, 0)
        work.write("users.bbs", users)
        work.write("exitinfo.bbs", exit_file)
        banner = (BANNER + "\r\n").encode()
        # Room for the banner only: the program rewrites exitinfo.bbs and then
        # waits at its progress line, unless interrupted before.
        proc, r = self.start_blocking_after(work, ["a1", "off", "EXIT"], len(banner) + 5)
        self.wait_for_output(proc, r, PAGE - 5)
        self.assertEqual(self.interrupt(proc, r), banner)
        self.assertEqual(work.names(), ["exitinfo.bbs", "users.bbs"])
        self.assertIn(work.read("exitinfo.bbs"),
                      (exit_file, flagged(exit_file, "a1", False, base=EXIT_USER)))
        self.assertEqual(work.read("users.bbs"), users)


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        sys.exit(list_test_groups(globals()))
    BITLATCH = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=1)
