#!/usr/bin/python3
"""Host files, locks and signals, tried on the built programs the way a
hostile local user and a careless sysop would: nothing hangs, nothing
leaks, nothing is torn.

Usage: host_files_test.py BUILD_DIR [unittest arguments, e.g. a group name]
       host_files_test.py --list   (the groups, one a line, for CTest)

BUILD_DIR is the build tree: door/ringhold, tools/ringhold-dir,
flagsetter/bitlatch and tests/faults/libfault_shim.so are taken from it.
The programs run under RINGHOLD_TEST_WRAPPER when it is set (valgrind in
the memcheck pass), after any prefix that changes the user or the mounts.
The door runs over RFC 2217 (or a pseudo-terminal) to the simulated modem
(tests/sim_modem.py). Another user is really another user (nobody, started
with setpriv), a device node is made in a private mount namespace (unshare
-m); both need root, as CI runs. A test that cannot set up its condition
fails and says why: nothing is skipped.

Every run has a bound (RUN_LIMIT): a program that hangs fails its test
instead of holding the suite.
"""
import concurrent.futures
import fcntl
import grp
import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import host_records  # noqa: E402
from e2e_support import (WRAPPER, Sim, SystemLog, copy_for_other_users,  # noqa: E402
                         directory_for_other_users, list_test_groups, private_locks, wrapped)
from host_records import EXIT_USER, FLAGS, USER_SIZE  # noqa: E402
from ringhold_line_e2e_test import (TO_THE_CALLBACK, answer, base_settings, exit_info,  # noqa: E402
                                    password)

BUILD = None
RUN_LIMIT = 90  # seconds; the lock tests wait the real 10 s bound inside it
STAMP = rb"\d\d-\d\d \d\d:\d\d"
MENU = "Which number is your modem connected to now: "
BANNER = b"Bitlatch v1.0 - user flag setter for users.bbs\r\n"
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

# The caller's roads to a quick ending.
USER_ABORT = answer(MENU, "A\r")                # exit 5, before the directory
LONG_DISTANCE = answer(MENU, "2\r")             # 202-555-9876: refused, exit 7,
                                                # after the duplicate check
CALLBACK_NUMBER = {"5551234": {"answer": "connect", "delay": 0.5,
                               "caller": password("secret")}}


def tool(*parts):
    return os.path.join(BUILD, *parts)


def ringhold():
    return tool("door", "ringhold")


def ringhold_dir(*args):
    return wrapped(tool("tools", "ringhold-dir"), *args)


def under_sanitizer():
    with open(ringhold(), "rb") as f:
        return b"__asan_init" in f.read()


def entries(data):
    """The entry lines of a log, after its header block."""
    return [line for line in data.split(b"\r\n") if line and not line.startswith(b"%")]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def users_file(names):
    """users.bbs of these names, every other byte set (flag byte A clear)."""
    records = []
    for i, name in enumerate(names):
        base = bytes([(i * 7 + j) % 251 for j in range(USER_SIZE)])
        record = host_records.user_record(name=name, base=base)
        records.append(host_records.with_flag_byte(record, 0, 0, 0))
    return b"".join(records)


class Node:
    """A node directory (rv.cfg, exitinfo.bbs, the goodbye files) and the
    simulated modem with its caller."""

    def __init__(self, test, caller=(), numbers=None, settings=(), record=None, pty_line=False):
        self.test = test
        self.path = directory_for_other_users("ringhold-host.")  # the other user's files
        test.addCleanup(shutil.rmtree, self.path, ignore_errors=True)
        self.sim = Sim(self.path, {"carrier": True, "caller": list(caller),
                                   "numbers": numbers or {}}, pty=pty_line)
        test.addCleanup(self.sim.stop)
        # A pseudo-terminal is a device: its lock goes in a lock directory
        # of the test's own.
        self.prefix = private_locks([]) if pty_line else []
        base = base_settings(self.sim.device) + [("LDGOODBYE", "ld.txt")]
        self.settings = [(k, v) for k, v in base if k not in dict(settings)] + list(settings)
        for name, text in (("good.txt", b"Welcome aboard!\r\n"), ("bad.txt", b"Sorry.\r\n"),
                           ("ld.txt", b"No long distance.\r\n")):
            self.write(name, text)
        self.write("rv.cfg", b"".join(b"%s %s\r\n" % (k.encode(), v.encode("latin-1"))
                                      for k, v in self.settings))
        self.write("exitinfo.bbs", record if record is not None else exit_info())

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data, mode=None):
        with open(self.file(name), "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(self.file(name), mode)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def replace(self, name, kind):
        """Puts a FIFO, a socket, a directory or a block device at `name`."""
        path = self.file(name)
        if os.path.lexists(path):
            os.remove(path)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "socket":
            holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            holder.bind(path)
            self.test.addCleanup(holder.close)
        elif kind == "directory":
            os.mkdir(path)
        elif kind == "block device":
            try:
                os.mknod(path, 0o644 | stat.S_IFBLK, os.makedev(7, 250))
            except OSError as e:
                self.test.fail("cannot make a block device node (needs root): %s" % e)

    def own_system_log(self):
        """Runs the door with a system log of the node's own: a run that
        cannot read rv.cfg knows no SYSLOG NO."""
        self.system_log = SystemLog(self.path)
        self.prefix = self.system_log.prefix(self.prefix)

    def start(self, preexec_fn=None, stdout=subprocess.PIPE, args=()):
        return subprocess.Popen(self.prefix + wrapped(ringhold(), *args), cwd=self.path,
                                stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec_fn)

    def run(self, preexec_fn=None, args=()):
        return finish(self.test, self.start(preexec_fn, args=args))

    def log(self, name="rh.log"):
        return entries(self.read(name)) if os.path.exists(self.file(name)) else []


class Result:
    def __init__(self, code, out, err, seconds):
        self.code, self.out, self.err, self.seconds = code, out, err, seconds


def finish(test, proc, limit=RUN_LIMIT):
    start = time.monotonic()
    try:
        out, err = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        test.fail("%s did not end within %d s (it hangs); output %r" % (" ".join(proc.args),
                                                                        limit, out[-300:]))
    return Result(proc.returncode, out or b"", err or b"", time.monotonic() - start)


def bitlatch(test, path, *args, prefix=(), env=None):
    program = tool("flagsetter", "bitlatch")
    if prefix:  # another user runs it: a copy that user can reach
        program = copy_for_other_users(program)
    proc = subprocess.Popen(list(prefix) + wrapped(program, *args),
                            cwd=path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    return finish(test, proc)


def in_parallel(cases, run):
    """Runs `run(case)` for every case at once (most of them wait out a
    bound); returns the results in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(cases)) as pool:
        return list(pool.map(run, cases))


# --- 1. FIFOs and other non-files ------------------------------------------


class FifoTest(unittest.TestCase):
    def test_the_door_refuses_them_by_the_failure_path_of_each_file(self):
        aborted = [b"! " + STAMP + b" - ABORTED       - "]
        # (name, kind, settings, caller, exit code, screen line, log entries, stderr)
        cases = [
            ("rv.cfg", "fifo", [], [], 1, b"Could not open rv.cfg - aborting run.", None,
             b"could not open rv.cfg: it is a FIFO (named pipe)"),
            ("exitinfo.bbs", "fifo", [], [], 1, b"Could not open exitinfo.bbs - aborting run.",
             aborted + [b"  " + STAMP + b" - ERR : exitinfo.bbs"], b"it is a FIFO"),
            ("exitinfo.bbs", "socket", [], [], 1, b"Could not open exitinfo.bbs - aborting run.",
             aborted + [b"  " + STAMP + b" - ERR : exitinfo.bbs"], b"it is a socket"),
            ("exitinfo.bbs", "directory", [], [], 1,
             b"Could not open exitinfo.bbs - aborting run.",
             aborted + [b"  " + STAMP + b" - ERR : exitinfo.bbs"], b"it is a directory"),
            ("exitinfo.bbs", "block device", [], [], 1,
             b"Could not open exitinfo.bbs - aborting run.",
             aborted + [b"  " + STAMP + b" - ERR : exitinfo.bbs"], b"it is a block device"),
            ("ld.txt", "fifo", [], LONG_DISTANCE, 1, b"Could not open ld.txt - aborting run.",
             [b"  " + STAMP + b" - LONG DISTANCE - John Doe at 12025559876"] + aborted +
             [b"  " + STAMP + b" - ERR : ld.txt"], b"could not open ld.txt: it is a FIFO"),
            ("rh.dat", "fifo", [], LONG_DISTANCE, 1, b"Could not open rh.dat - aborting run.",
             aborted + [b"  " + STAMP + b" - ERR : rh.dat"], b"it is a FIFO"),
            ("rh.log", "fifo", [], USER_ABORT, 5, None, None,
             b"log entry not written to rh.log (it is a FIFO (named pipe), not a regular file): "
             b"* "),
        ]
        for name, kind, settings, caller, code, line, log, err in cases:
            with self.subTest(name=name, kind=kind):
                node = Node(self, caller=caller, settings=settings)
                node.replace(name, kind)
                if name == "rv.cfg":
                    node.own_system_log()
                result = node.run()
                self.assertEqual(result.code, code, result.out[-300:])
                if line:
                    self.assertIn(b"\n" + line + b"\n", result.out)
                if log is not None:
                    lines = node.log()
                    self.assertEqual(len(lines), len(log), lines)
                    for want, got in zip(log, lines):
                        self.assertRegex(got, b"^" + want + b"$")
                self.assertIn(err, result.err)

    def test_bitlatch_refuses_them_by_the_failure_path_of_each_file(self):
        # (name, arguments, printed after the banner, exit code)
        cases = [
            ("users.bbs", ["a1", "on", "ALL"],
             b"Changing ALL users a1 flag to on\r\nRuntime error 005 at 0006:0020.\r\n", 5),
            ("sysinfo.bbs", ["a1", "on", "AFTER"],
             b"Cant find sysinfo.bbs! Exiting without doing anything.\r\n", 0),
            ("exitinfo.bbs", ["a1", "on", "EXIT"],
             b"Cant find exitinfo.bbs! Exiting without doing anything.\r\n", 0),
        ]
        for name, args, printed, code in cases:
            with self.subTest(name=name):
                path = tempfile.mkdtemp(prefix="ringhold-host.")
                self.addCleanup(shutil.rmtree, path, ignore_errors=True)
                if name != "users.bbs":
                    with open(os.path.join(path, "users.bbs"), "wb") as f:
                        f.write(users_file([b"Joe User"]))
                os.mkfifo(os.path.join(path, name))
                result = bitlatch(self, path, *args)
                self.assertEqual(result.out, BANNER + printed)
                self.assertEqual(result.code, code)
                self.assertIn(b"bitlatch: ", result.err)
                self.assertIn(b"it is a FIFO (named pipe), not a regular file", result.err)

    def test_the_sysop_tools_do_not_hang_on_them(self):
        node = Node(self)
        node.replace("rh.dat", "fifo")
        check = node.run(args=["--check"])
        self.assertEqual(check.code, 1, check.out)
        self.assertIn(b'USERDIR "rh.dat" cannot be used', check.out)
        listing = finish(self, subprocess.Popen(ringhold_dir("list"),
                                                cwd=node.path, stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE))
        self.assertEqual(listing.code, 2)
        self.assertIn(b"rh.dat: cannot be opened: it is a FIFO", listing.err)
        node.replace("rv.cfg", "fifo")
        check = node.run(args=["--check"])
        self.assertEqual(check.code, 1)
        self.assertIn(b"rv.cfg cannot be opened (it is a FIFO", check.out)
        listing = finish(self, subprocess.Popen(ringhold_dir("list"),
                                                cwd=node.path, stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE))
        self.assertEqual(listing.code, 2)
        self.assertIn(b"no rv.cfg here to take USERDIR from (it is a FIFO", listing.err)


# --- 2. Another user's read lock ------------------------------------------

HOLDER = r"""
import fcntl, os, struct, sys
path, kind = sys.argv[1], sys.argv[2]
fd = os.open(path, os.O_RDONLY)
if kind == "flock":
    fcntl.flock(fd, fcntl.LOCK_SH)
else:
    # struct flock: type, whence, start, length, pid; a read lock on all of it.
    lock = struct.pack("hhqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 0, 0, 0)
    fcntl.fcntl(fd, fcntl.F_SETLK if kind == "posix" else 37, lock)  # 37: F_OFD_SETLK
print("locked", os.getuid(), flush=True)
sys.stdin.read()
"""


class OtherUsersLock:
    """A process of user nobody holding a read lock (`kind`: flock, posix or
    ofd) on `path` until closed."""

    def __init__(self, test, path, kind):
        self.proc = subprocess.Popen(NOBODY + ["/usr/bin/python3", "-c", HOLDER, path, kind],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else b""
        if not line.startswith(b"locked 65534"):
            self.close()
            test.fail("user nobody could not take a %s lock on %s: %r %r" %
                      (kind, path, line, self.proc.stderr.read()))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.proc.stderr.close()


class LockTest(unittest.TestCase):
    """Files that any local user may read (mode 0644, as made before), and
    that user holding a read lock on them. Each file is locked with its own
    kind of lock (flock on the directory, record locks on the rest), so a
    lock of the other kind holds nothing up."""

    def door_case(self, name, kind, caller):
        node = Node(self, caller=caller)
        node.write(name, b"" if name == "rh.dat" else
                   b"\r\n" + b"%" * 48 + b"\r\nold header\r\n" + b"%" * 48 + b"\r\n\r\n", 0o644)
        before = node.read(name)
        holder = OtherUsersLock(self, node.file(name), kind)
        try:
            result = node.run()
        finally:
            holder.close()
        return node, before, result

    def test_the_door(self):
        cases = [
            # (file, lock kind, caller, held up)
            ("rh.dat", "flock", LONG_DISTANCE, True),
            ("rh.dat", "posix", LONG_DISTANCE, False),
            ("rh.log", "posix", USER_ABORT, True),
            ("rh.log", "ofd", USER_ABORT, True),
            ("rh.log", "flock", USER_ABORT, False),
        ]
        results = in_parallel(cases, lambda c: self.door_case(*c[:3]))
        for (name, kind, caller, held), (node, before, result) in zip(cases, results):
            with self.subTest(name=name, kind=kind):
                lock_reason = b"another program has held a lock on it for 10 seconds"
                if name == "rh.dat" and held:
                    self.assertEqual(result.code, 1, result.out[-300:])
                    self.assertIn(b"\nCould not open rh.dat - aborting run.\n", result.out)
                    self.assertIn(lock_reason, result.err)
                    lines = node.log()
                    self.assertEqual(len(lines), 2, lines)
                    self.assertRegex(lines[1], b"^  " + STAMP + b" - ERR : rh.dat$")
                    self.assertGreaterEqual(result.seconds, 9.5, "it waited its bound")
                    events = node.sim.events()
                    self.assertFalse([e for e in events if e["event"] == "dtr"],
                                     "the line is left up")
                elif name == "rh.log" and held:
                    self.assertEqual(result.code, 5)
                    self.assertEqual(node.read(name), before)
                    self.assertRegex(result.err, b"log entry not written to rh.log \\(" +
                                     lock_reason + b"\\): \\* " + STAMP +
                                     b" - USER ABORT    - John Doe\n")
                    self.assertGreaterEqual(result.seconds, 9.5, "it waited its bound")
                elif name == "rh.dat":
                    self.assertEqual(result.code, 7, result.err)
                else:
                    self.assertEqual(result.code, 5)
                    self.assertRegex(node.log()[-1], b"^\\* " + STAMP +
                                     b" - USER ABORT    - John Doe$")
                    self.assertEqual(result.err, b"")

    def bitlatch_case(self, case):
        name, kind, args = case[:3]
        path = directory_for_other_users("ringhold-host.")
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        users = users_file([b"Ann Other", b"Joe User"])
        record = bytearray(exit_info(name="Joe User", record_number=1))
        files = {"users.bbs": users, "exitinfo.bbs": bytes(record)}
        for file_name, data in files.items():
            with open(os.path.join(path, file_name), "wb") as f:
                f.write(data)
            os.chmod(os.path.join(path, file_name), 0o644)
        holder = OtherUsersLock(self, os.path.join(path, name), kind)
        try:
            result = bitlatch(self, path, *args)
        finally:
            holder.close()
        after = {n: read_file(os.path.join(path, n)) for n in files}
        return files, after, result

    def test_bitlatch(self):
        changed_users = bytearray(users_file([b"Ann Other", b"Joe User"]))
        changed_users[FLAGS] |= 1
        changed_users[USER_SIZE + FLAGS] |= 1
        cases = [
            # (file, lock kind, arguments, printed after the banner, code)
            ("users.bbs", "posix", ["a1", "on", "ALL"],
             b"Changing ALL users a1 flag to on\r\nRuntime error 033 at 0006:0015.\r\n", 33),
            ("users.bbs", "ofd", ["a1", "on", "Joe_User"],
             b"Changing Joe User's a1 flag to on\r\nRuntime error 033 at 0005:0015.\r\n", 33),
            ("users.bbs", "flock", ["a1", "on", "ALL"],
             b"Changing ALL users a1 flag to on\r\nThanks for using Bitlatch...\r\n", 0),
            ("exitinfo.bbs", "posix", ["a1", "on", "EXIT"],
             b"Runtime error 033 at 0002:0015.\r\n", 33),
            ("users.bbs", "ofd", ["a1", "on", "EXIT"],
             b"Changing Joe User's a1 flag to on\r\nRuntime error 033 at 0004:0015.\r\n", 33),
        ]
        results = in_parallel(cases, self.bitlatch_case)
        for case, (before, after, result) in zip(cases, results):
            name, kind, args, printed, code = case
            with self.subTest(name=name, kind=kind, args=args):
                self.assertEqual(result.out, BANNER + printed)
                self.assertEqual(result.code, code)
                if code == 33:
                    self.assertIn(b"bitlatch: " + name.encode() + b": another program has held "
                                  b"a lock on it for 10 seconds", result.err)
                    self.assertEqual(after["users.bbs"], before["users.bbs"])
                    self.assertGreaterEqual(result.seconds, 9.5, "it waited its bound")
                else:
                    self.assertEqual(after["users.bbs"], bytes(changed_users))
                if args[2] == "EXIT" and name == "users.bbs":
                    # The step before stays done: the exchange record changed.
                    want = bytearray(before["exitinfo.bbs"])
                    want[EXIT_USER + FLAGS] |= 1
                    self.assertEqual(after["exitinfo.bbs"], bytes(want))
                else:
                    self.assertEqual(after["exitinfo.bbs"], before["exitinfo.bbs"])

    def test_ringhold_dir(self):
        node = Node(self)
        node.write("rh.dat", b"", 0o644)
        holder = OtherUsersLock(self, node.file("rh.dat"), "flock")
        try:
            result = finish(self, subprocess.Popen(ringhold_dir("list"),
                                                   cwd=node.path, stdout=subprocess.PIPE,
                                                   stderr=subprocess.PIPE))
        finally:
            holder.close()
        self.assertEqual(result.code, 2)
        self.assertIn(b"rh.dat: cannot be locked: another program has held a lock on it for 10 "
                      b"seconds", result.err)


# --- 3. Created modes ----------------------------------------------------


class ModeTest(unittest.TestCase):
    def test_the_log_and_the_directory_are_for_user_and_group_only(self):
        for mask, mode in ((0o022, 0o640), (0o002, 0o660), (0o077, 0o600)):
            with self.subTest(umask=oct(mask)):
                node = Node(self, caller=LONG_DISTANCE)
                result = node.run(preexec_fn=lambda: os.umask(mask))
                self.assertEqual(result.code, 7, result.err)
                for name in ("rh.log", "rh.dat"):
                    self.assertEqual(stat.S_IMODE(os.stat(node.file(name)).st_mode), mode, name)


# --- 4. Shared directories -------------------------------------------------


class StickyTest(unittest.TestCase):
    """LOGPATH and USERDIR in a sticky, world-writable directory (as /tmp),
    where user nobody got there first."""

    def node(self, caller):
        node = Node(self, caller=caller, settings=[("LOGPATH", "shared/rh.log"),
                                                   ("USERDIR", "shared/rh.dat")])
        os.mkdir(node.file("shared"))
        os.chmod(node.file("shared"), 0o1777)
        node.write("target", b"the sysop's file\r\n")
        return node

    def nobodys(self, node, name, link=False):
        path = node.file("shared/" + name)
        if link:
            os.symlink(node.file("target"), path)
        else:
            with open(path, "wb") as f:
                f.write(b"nobody's file\r\n")
            os.chmod(path, 0o666)
        os.lchown(path, 65534, 65534)
        return path

    def test_another_users_log_or_link_is_not_written(self):
        for link in (False, True):
            with self.subTest(link=link):
                node = self.node(USER_ABORT)
                path = self.nobodys(node, "rh.log", link)
                result = node.run()
                self.assertEqual(result.code, 5)
                reason = (b"it is a symbolic link in a shared (sticky, world-writable) directory"
                          if link else b"it belongs to neither this user nor root")
                self.assertIn(b"log entry not written to shared/rh.log (" + reason, result.err)
                self.assertEqual(node.read("target"), b"the sysop's file\r\n")
                if not link:
                    self.assertEqual(node.read("shared/rh.log"), b"nobody's file\r\n")
                self.assertTrue(os.path.islink(path) == link)

    def test_another_users_directory_or_link_is_an_open_failure(self):
        for link in (False, True):
            with self.subTest(link=link):
                node = self.node(LONG_DISTANCE)
                self.nobodys(node, "rh.dat", link)
                result = node.run()
                self.assertEqual(result.code, 1, result.err)
                self.assertIn(b"\nCould not open shared/rh.dat - aborting run.\n", result.out)
                self.assertEqual(node.read("target"), b"the sysop's file\r\n")
                lines = node.log("shared/rh.log")
                self.assertRegex(lines[-1], b"^  " + STAMP + b" - ERR : shared/rh.dat$")

    def test_the_doors_own_files_are_used(self):
        node = self.node(LONG_DISTANCE)
        result = node.run()
        self.assertEqual(result.code, 7, result.err)
        self.assertRegex(node.log("shared/rh.log")[-1], b"^  " + STAMP +
                         b" - LONG DISTANCE - John Doe at 12025559876$")
        self.assertEqual(node.read("shared/rh.dat"), b"")


# --- 5. Bounded reads -----------------------------------------------------

ADDRESS_LIMIT = 512 << 20


class BoundTest(unittest.TestCase):
    """The door reads no more than it needs: 453 bytes of exitinfo.bbs,
    at most 1 MiB of a text file.

    The address-space limit (512 MiB) that shows an unbounded read at once
    applies in the normal pass only: AddressSanitizer reserves its shadow
    memory up front, and a wrapper (valgrind) its own, so there the runs go
    without it (and say so on standard output)."""

    def limit(self):
        if under_sanitizer() or WRAPPER:
            print("BoundTest: %s: the runs go without the 512 MiB address-space limit"
                  % ("an AddressSanitizer build" if under_sanitizer() else
                     "under " + os.path.basename(WRAPPER[0])))
            return None
        return lambda: resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))

    def test_a_huge_exchange_file_is_read_to_its_first_record(self):
        node = Node(self, caller=USER_ABORT)
        with open(node.file("exitinfo.bbs"), "r+b") as f:
            f.truncate(1 << 30)  # 1 GiB, sparse after the record
        result = node.run(preexec_fn=self.limit())
        self.assertEqual(result.code, 5, result.err[-300:])
        self.assertRegex(node.log()[-1], b"^\\* " + STAMP + b" - USER ABORT    - John Doe$")

    def test_text_files_beyond_the_bound_are_refused(self):
        big = b"x" * 79 + b"\r\n"
        cases = [
            # (file, how, caller, code)
            ("ld.txt", "/dev/zero", LONG_DISTANCE, 1),
            ("ld.txt", "1 MiB and one byte", LONG_DISTANCE, 1),
            ("rv.cfg", "1 MiB and one byte", [], 1),
        ]
        for name, how, caller, code in cases:
            with self.subTest(name=name, how=how):
                node = Node(self, caller=caller)
                data = node.read("rv.cfg") if name == "rv.cfg" else b""
                os.remove(node.file(name))
                if how == "/dev/zero":
                    os.symlink("/dev/zero", node.file(name))
                else:
                    data += big * ((1 << 20) // len(big) + 1)
                    node.write(name, data[:(1 << 20) + 1])
                if name == "rv.cfg":
                    node.own_system_log()
                result = node.run(preexec_fn=self.limit())
                self.assertEqual(result.code, code, result.err[-300:])
                self.assertIn(b"\nCould not open " + name.encode() + b" - aborting run.\n",
                              result.out)
                self.assertIn(b"could not open " + name.encode() + b": it holds more than "
                              b"1048576 bytes (1 MiB), the most a text file may hold", result.err)

    def test_a_goodbye_file_linked_to_dev_zero_after_the_right_password(self):
        node = Node(self, caller=TO_THE_CALLBACK, numbers=CALLBACK_NUMBER)
        os.remove(node.file("good.txt"))
        os.symlink("/dev/zero", node.file("good.txt"))
        result = node.run(preexec_fn=self.limit())
        self.assertEqual(result.code, 1, result.err[-300:])
        lines = node.log()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], b"^! " + STAMP + b" - ABORTED       - John Doe at 5551234$")
        self.assertRegex(lines[1], b"^  " + STAMP + b" - ERR : good.txt$")
        self.assertEqual(node.read("rh.dat"), b"", "the number is not registered")

    def test_dev_null_keeps_working_as_a_goodbye_file_and_as_the_log(self):
        node = Node(self, caller=LONG_DISTANCE, settings=[("LDGOODBYE", "/dev/null")])
        result = node.run(preexec_fn=self.limit())
        self.assertEqual(result.code, 7, result.err)
        self.assertTrue(node.sim.to_caller().endswith(b"\r\n\r\n\r\n"))
        node = Node(self, caller=USER_ABORT, settings=[("LOGPATH", "/dev/null")])
        result = node.run(preexec_fn=self.limit())
        self.assertEqual(result.code, 5)
        self.assertEqual(result.err, b"")


# --- 6. Signals -------------------------------------------------------------


def wait_until(test, predicate, what, limit=RUN_LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.01)
    test.fail("never saw " + what)


class SignalTest(unittest.TestCase):
    def signal_case(self, case):
        sig, when = case
        numbers = CALLBACK_NUMBER
        settings = []
        if when == "callback":
            # The modem dials and waits; the signal comes meanwhile.
            numbers = {"5551234": {"answer": "no carrier", "delay": 60}}
            settings = [("MODEMTIMEOUT", "60"), ("MAXATTEMPTS", "1")]
        node = Node(self, caller=TO_THE_CALLBACK if when != "menu" else [], numbers=numbers,
                    settings=settings)
        lock = None
        if when == "after VALIDATED":
            node.write("rh.dat", b"")
        proc = node.start()
        try:
            if when == "menu":
                wait_until(self, lambda: node.sim.to_caller().endswith(MENU.encode()), "the menu")
            elif when == "callback":
                wait_until(self, lambda: any(e["event"] == "dial" for e in node.sim.events()),
                           "the dial")
            else:
                # Past the duplicate check, the test holds the directory, so
                # that the run waits at its append, after the VALIDATED line.
                wait_until(self, lambda: b"Press <ENTER>." in node.sim.to_caller(),
                           "the Enter prompt")
                lock = os.open(node.file("rh.dat"), os.O_RDONLY)
                fcntl.flock(lock, fcntl.LOCK_SH)
                wait_until(self, lambda: b"VALIDATED" in node.read("rh.log")
                           if os.path.exists(node.file("rh.log")) else False,
                           "the VALIDATED line")
            proc.send_signal(sig)
            if lock is not None:
                time.sleep(0.5)
                os.close(lock)
            result = finish(self, proc)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return node, result

    def test_at_the_menu_during_the_callback_and_after_the_validated_line(self):
        cases = [(sig, when) for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
                 for when in ("menu", "callback", "after VALIDATED")]
        results = in_parallel(cases, self.signal_case)
        for (sig, when), (node, result) in zip(cases, results):
            with self.subTest(signal=sig.name, when=when):
                lines = node.log()
                dtr = [e["value"] for e in node.sim.events() if e["event"] == "dtr"]
                if when == "after VALIDATED":
                    self.assertEqual(result.code, 0, result.out[-300:])
                    self.assertEqual(len(lines), 1, lines)
                    self.assertRegex(lines[0], b"^\\+ " + STAMP +
                                     b" - VALIDATED     - John Doe at 5551234$")
                    self.assertEqual(len(node.read("rh.dat")), 58, "the number is registered")
                    continue
                self.assertEqual(len(lines), 2, lines)
                self.assertRegex(lines[0], b"^! " + STAMP + b" - ABORTED       - $")
                self.assertRegex(lines[1], b"^  " + STAMP + b" - ERR : " + sig.name.encode() +
                                 b"$")
                self.assertIn(b"Stopped by " + sig.name.encode() + b" - aborting run.",
                              result.out)
                self.assertIn(b"\nThanks for using Ringhold.\n", result.out)
                self.assertTrue([e for e in node.sim.events()
                                 if e["event"] == "client" and e["state"] == "closed"],
                                "the line is released")
                if when == "menu":
                    self.assertEqual(result.code, 1)
                    self.assertEqual(dtr, [], "the line is left up")
                    self.assertTrue(node.sim.to_caller().endswith(
                        b"\a\r\nRinghold is aborting... Please notify the Sysop.\r\n"))
                else:
                    self.assertEqual(result.code, 2)
                    # The callback's own hang-ups, then the ending's.
                    self.assertEqual(dtr[-2:], [False, True], "the ending hangs up")
                    self.assertGreater(len(dtr), 4)

    def test_a_closed_standard_output_does_not_end_the_run(self):
        node = Node(self, caller=TO_THE_CALLBACK, numbers=CALLBACK_NUMBER)
        r, w = os.pipe()
        proc = node.start(stdout=w)
        os.close(w)
        os.close(r)  # nobody reads the local screen any more
        result = finish(self, proc)
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(len(node.read("rh.dat")), 58)
        self.assertRegex(node.log()[-1], b"^\\+ " + STAMP + b" - VALIDATED     - John Doe")

    def test_the_terminal_is_given_back(self):
        node = Node(self)
        master, slave = pty.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        proc = node.start(stdout=slave)
        os.close(slave)
        out = b""
        sent = False
        deadline = time.monotonic() + RUN_LIMIT
        while time.monotonic() < deadline:
            if not sent and node.sim.to_caller().endswith(MENU.encode()):
                proc.send_signal(signal.SIGTERM)
                sent = True
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            elif proc.poll() is not None:
                break
        os.close(master)
        result = finish(self, proc)
        self.assertEqual(result.code, 1)
        self.assertTrue(out.endswith(b"Thanks for using Ringhold.\r\n\r\n\r\n"
                                     b"\x1b[0m\x1b[r\x1b[23;1H\r\n"), out[-80:])

    def test_the_serial_port_is_given_back(self):
        node = Node(self, pty_line=True)
        device = node.sim.device

        def clocal():
            fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                return termios.tcgetattr(fd)[2] & termios.CLOCAL
            finally:
                os.close(fd)

        before = clocal()
        proc = node.start()
        wait_until(self, lambda: node.sim.to_caller().endswith(MENU.encode()), "the menu")
        self.assertNotEqual(clocal(), before, "the door runs the port with CLOCAL")
        proc.send_signal(signal.SIGHUP)
        result = finish(self, proc)
        self.assertEqual(result.code, 1, result.err)
        self.assertEqual(clocal(), before, "CLOCAL is put back")

    def test_bitlatch_ends_with_255_on_a_ctrl_c_at_its_start(self):
        path = tempfile.mkdtemp(prefix="ringhold-host.")
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        data = users_file([b"Joe User"])
        with open(os.path.join(path, "users.bbs"), "wb") as f:
            f.write(data)
        env = dict(os.environ, LD_PRELOAD=tool("tests", "faults", "libfault_shim.so"),
                   RINGHOLD_START_SIGNAL="%d:bitlatch" % signal.SIGINT)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        result = bitlatch(self, path, "a1", "on", "ALL", env=env)
        self.assertIn(b"fault injected: a signal at start", result.err)
        self.assertEqual(result.code, 255)
        self.assertEqual(result.out, b"")
        self.assertEqual(read_file(os.path.join(path, "users.bbs")), data)


# --- 7. bitlatch's rewrite of exitinfo.bbs -----------------------------------

# sh -c DEVICE_SCRIPT sh BOARD BITLATCH-COMMAND...
DEVICE_SCRIPT = r"""
set -e
board=$1
shift
mount -t tmpfs tmpfs "$board/dev"
mknod "$board/dev/zero" c 1 5
ln -s "$board/dev/zero" "$board/exitinfo.bbs"
cd "$board"
set +e
"$@" a1 on EXIT >out 2>err
echo $? >code
stat -c %F "$board/dev/zero" >kind
"""


class RewriteTest(unittest.TestCase):
    def board(self, root_mode=0o755):
        path = directory_for_other_users("ringhold-host.")
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        os.chmod(path, root_mode)
        users = users_file([b"Ann Other", b"Joe User"])
        record = exit_info(name="Joe User", record_number=1)
        for name, data in (("users.bbs", users), ("exitinfo.bbs", record)):
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
        return path, users, record

    def changed(self, record):
        record = bytearray(record)
        record[EXIT_USER + FLAGS] |= 1
        return bytes(record)

    def test_a_link_to_a_device_is_not_replaced(self):
        path, users, _ = self.board()
        os.remove(os.path.join(path, "exitinfo.bbs"))
        os.mkdir(os.path.join(path, "dev"))
        run = subprocess.run(["unshare", "-m", "sh", "-c", DEVICE_SCRIPT, "sh", path] +
                             wrapped(tool("flagsetter", "bitlatch")),
                             capture_output=True, timeout=RUN_LIMIT)
        if run.returncode != 0:
            self.fail("a device node in a private mount namespace (unshare -m, needs root): %r"
                      % run.stderr)
        def read(name):
            return read_file(os.path.join(path, name))

        self.assertEqual(read("kind"), b"character special file\n", "the device node stays")
        self.assertEqual(read("out"), BANNER +
                         b"Cant find exitinfo.bbs! Exiting without doing anything.\r\n")
        self.assertEqual(read("code"), b"0\n")
        self.assertIn(b"bitlatch: exitinfo.bbs: it is a character device, not a regular file",
                      read("err"))
        self.assertEqual(read("users.bbs"), users)

    def test_a_group_members_rewrite_keeps_owner_and_group(self):
        path, _, record = self.board()
        dialout = grp.getgrnam("dialout").gr_gid
        daemon = 1
        os.chown(path, daemon, dialout)
        os.chmod(path, 0o775)
        for name in ("users.bbs", "exitinfo.bbs"):
            os.chown(os.path.join(path, name), daemon, dialout)
            os.chmod(os.path.join(path, name), 0o664)
        before = os.stat(os.path.join(path, "exitinfo.bbs"))
        member = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=%d" % dialout]
        result = bitlatch(self, path, "a1", "on", "EXIT", prefix=member)
        self.assertEqual(result.code, 0, result.out + result.err)
        after = os.stat(os.path.join(path, "exitinfo.bbs"))
        self.assertEqual((after.st_uid, after.st_gid), (daemon, dialout))
        self.assertEqual(after.st_ino, before.st_ino)
        self.assertEqual(stat.S_IMODE(after.st_mode), 0o664)
        self.assertEqual(read_file(os.path.join(path, "exitinfo.bbs")),
                         self.changed(record))

    def test_a_hard_link_is_not_split(self):
        path, _, record = self.board()
        os.link(os.path.join(path, "exitinfo.bbs"), os.path.join(path, "exitinfo.bak"))
        result = bitlatch(self, path, "a1", "on", "EXIT")
        self.assertEqual(result.code, 0, result.out)
        for name in ("exitinfo.bbs", "exitinfo.bak"):
            self.assertEqual(read_file(os.path.join(path, name)), self.changed(record),
                             name)
        self.assertEqual(os.stat(os.path.join(path, "exitinfo.bbs")).st_nlink, 2)

    def test_otherwise_a_new_file_is_renamed_into_place(self):
        path, _, record = self.board()
        with open(os.path.join(path, "exitinfo.bbs"), "ab") as f:
            f.write(b"more than one record")
        before = os.stat(os.path.join(path, "exitinfo.bbs"))
        result = bitlatch(self, path, "a1", "on", "EXIT")
        self.assertEqual(result.code, 0, result.out)
        after = os.stat(os.path.join(path, "exitinfo.bbs"))
        self.assertNotEqual(after.st_ino, before.st_ino)
        self.assertEqual(read_file(os.path.join(path, "exitinfo.bbs")),
                         self.changed(record))


# --- 8. Control bytes in the log --------------------------------------------


class LogEscapeTest(unittest.TestCase):
    def test_no_control_byte_reaches_the_log(self):
        forged = "\x1b[G+ 12-22 05:07 - VALIDATED\x07"
        node = Node(self, caller=LONG_DISTANCE, record=exit_info(name=forged),
                    settings=[("LDGOODBYE", "ld\x1b]0;x\x07.txt")])
        result = node.run()
        self.assertEqual(result.code, 1, result.err)
        data = node.read("rh.log")
        self.assertEqual(re.findall(rb"[\x00-\x1f\x7f]", data.replace(b"\r\n", b"")), [])
        lines = entries(data)
        self.assertRegex(lines[0], b"^  " + STAMP + rb" - LONG DISTANCE - \\x1B\[G\+ 12-22 05:07 "
                         rb"- VALIDATED\\x07 at 12025559876$")
        self.assertRegex(lines[-1], b"^  " + STAMP + rb" - ERR : ld\\x1B\]0;x\\x07\.txt$")


# --- 9. CSV export -----------------------------------------------------------


class CsvTest(unittest.TestCase):
    def test_cells_a_spreadsheet_would_run_are_quoted(self):
        path = tempfile.mkdtemp(prefix="ringhold-host.")
        self.addCleanup(shutil.rmtree, path, ignore_errors=True)
        rows = [(b"+1-555-0100 ", b'=HYPERLINK("http://x","y")'), (b"-5550199    ", b"@SUM(A1)"),
                (b"703-555-0142", b"Joe User")]
        data = b""
        for phone, name in rows:
            data += phone + bytes([len(name)]) + name + bytes(35 - len(name)) + b"12-21-24" + \
                struct.pack("<H", 7)
        with open(os.path.join(path, "callback.dat"), "wb") as f:
            f.write(data)
        result = finish(self, subprocess.Popen(
            ringhold_dir("--file", "callback.dat", "export"), cwd=path,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(result.out.split(b"\r\n")[1:4], [
            b"1,'+1-555-0100 ,2B312D3535352D3031303020,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","
            b"12-21-24,7",
            b"2,'-5550199    ,2D3535353031393920202020,'@SUM(A1),12-21-24,7",
            b"3,703-555-0142,3730332D3535352D30313432,Joe User,12-21-24,7",
        ])


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        sys.exit(list_test_groups(globals()))
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
