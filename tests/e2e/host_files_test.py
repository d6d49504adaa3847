#!/usr/bin/python3
"""Host files, locks and signals, tried on the built programs the way a
hostile local user and a careless sysop would: nothing hangs, nothing
leaks, nothing is torn.

    host_files_test.py CASE BUILD_DIR

BUILD_DIR is the build tree: door/ringhold, tools/ringhold-dir,
flagsetter/bitlatch and tests/faults/libfault_shim.so are taken from it.
The programs run under RINGHOLD_TEST_WRAPPER when it is set (valgrind in
the memcheck pass), after any prefix that changes the user or the mounts.
The door runs over RFC 2217 (or a pseudo-terminal) to the simulated modem
(tests/sim/). Another user is really another user (nobody, started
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import host_records  # noqa: E402
from e2e_cases import (OTHER_USER, Failure, case, cases, check, check_equal, check_in,  # noqa: E402
                       check_match, clean_up_after, directory_for_other_users, run_cases, subcase)
from e2e_support import (WRAPPER, Sim, SystemLog, copy_for_other_users, private_locks,  # noqa: E402
                         wrapped)
from host_records import EXIT_USER, FLAGS, USER_SIZE  # noqa: E402
from door_runs import (TO_THE_CALLBACK, answer, base_settings, exit_info,  # noqa: E402
                       password)

BUILD = None  # the build tree, from the command line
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

    def __init__(self, caller=(), numbers=None, settings=(), record=None, pty_line=False):
        self.path = directory_for_other_users("ringhold-host.")  # the other user's files
        clean_up_after(shutil.rmtree, self.path, ignore_errors=True)
        self.sim = Sim(self.path, {"carrier": True, "caller": list(caller),
                                   "numbers": numbers or {}}, pty=pty_line)
        clean_up_after(self.sim.stop)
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
            clean_up_after(holder.close)
        elif kind == "directory":
            os.mkdir(path)
        elif kind == "block device":
            try:
                os.mknod(path, 0o644 | stat.S_IFBLK, os.makedev(7, 250))
            except OSError as e:
                raise Failure("cannot make a block device node (needs root): %s" % e)

    def own_system_log(self):
        """Runs the door with a system log of the node's own: a run that
        cannot read rv.cfg knows no SYSLOG NO."""
        self.system_log = SystemLog(self.path)
        self.prefix = self.system_log.prefix(self.prefix)

    def start(self, preexec_fn=None, stdout=subprocess.PIPE, args=()):
        return subprocess.Popen(self.prefix + wrapped(ringhold(), *args), cwd=self.path,
                                stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec_fn)

    def run(self, preexec_fn=None, args=()):
        return finish(self.start(preexec_fn, args=args))

    def log(self, name="rh.log"):
        return entries(self.read(name)) if os.path.exists(self.file(name)) else []


class Result:
    def __init__(self, code, out, err, seconds):
        self.code, self.out, self.err, self.seconds = code, out, err, seconds


def finish(proc, limit=RUN_LIMIT):
    start = time.monotonic()
    try:
        out, err = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        raise Failure("%s did not end within %d s (it hangs); output %r" % (" ".join(proc.args),
                                                                            limit, out[-300:]))
    return Result(proc.returncode, out or b"", err or b"", time.monotonic() - start)


def bitlatch(path, *args, prefix=(), env=None):
    program = tool("flagsetter", "bitlatch")
    if prefix:  # another user runs it: a copy that user can reach
        program = copy_for_other_users(program)
    proc = subprocess.Popen(list(prefix) + wrapped(program, *args),
                            cwd=path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    return finish(proc)


def in_parallel(cases, run):
    """Runs `run(case)` for every case at once (most of them wait out a
    bound); returns the results in order."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(cases)) as pool:
        return list(pool.map(run, cases))


# --- 1. FIFOs and other non-files ------------------------------------------
def the_door_refuses_them_by_the_failure_path_of_each_file(workdir, _build):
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
        with subcase(name=name, kind=kind):
            node = Node(caller=caller, settings=settings)
            node.replace(name, kind)
            if name == "rv.cfg":
                node.own_system_log()
            result = node.run()
            check_equal(result.code, code, result.out[-300:])
            if line:
                check_in(b"\n" + line + b"\n", result.out)
            if log is not None:
                lines = node.log()
                check_equal(len(lines), len(log), lines)
                for want, got in zip(log, lines):
                    check_match(got, b"^" + want + b"$")
            check_in(err, result.err)


def bitlatch_refuses_them_by_the_failure_path_of_each_file(workdir, _build):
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
        with subcase(name=name):
            path = tempfile.mkdtemp(prefix="ringhold-host.")
            clean_up_after(shutil.rmtree, path, ignore_errors=True)
            if name != "users.bbs":
                with open(os.path.join(path, "users.bbs"), "wb") as f:
                    f.write(users_file([b"Joe User"]))
            os.mkfifo(os.path.join(path, name))
            result = bitlatch(path, *args)
            check_equal(result.out, BANNER + printed)
            check_equal(result.code, code)
            check_in(b"bitlatch: ", result.err)
            check_in(b"it is a FIFO (named pipe), not a regular file", result.err)


def the_sysop_tools_do_not_hang_on_them(workdir, _build):
    node = Node()
    node.replace("rh.dat", "fifo")
    check = node.run(args=["--check"])
    check_equal(check.code, 1, check.out)
    check_in(b'USERDIR "rh.dat" cannot be used', check.out)
    listing = finish(subprocess.Popen(ringhold_dir("list"),
                                            cwd=node.path, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE))
    check_equal(listing.code, 2)
    check_in(b"rh.dat: cannot be opened: it is a FIFO", listing.err)
    node.replace("rv.cfg", "fifo")
    check = node.run(args=["--check"])
    check_equal(check.code, 1)
    check_in(b"rv.cfg cannot be opened (it is a FIFO", check.out)
    listing = finish(subprocess.Popen(ringhold_dir("list"),
                                            cwd=node.path, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE))
    check_equal(listing.code, 2)
    check_in(b"no rv.cfg here to take USERDIR from (it is a FIFO", listing.err)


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

    def __init__(self, path, kind):
        self.proc = subprocess.Popen(NOBODY + ["/usr/bin/python3", "-c", HOLDER, path, kind],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else b""
        if not line.startswith(b"locked 65534"):
            self.close()
            raise Failure("user nobody could not take a %s lock on %s: %r %r" %
                          (kind, path, line, self.proc.stderr.read()))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.proc.stderr.close()


# Files that any local user may read (mode 0644, as made before), and
# that user holding a read lock on them. Each file is locked with its own
# kind of lock (flock on the directory, record locks on the rest), so a
# lock of the other kind holds nothing up.
def door_case(name, kind, caller):
    node = Node(caller=caller)
    node.write(name, b"" if name == "rh.dat" else
               b"\r\n" + b"%" * 48 + b"\r\nold header\r\n" + b"%" * 48 + b"\r\n\r\n", 0o644)
    before = node.read(name)
    holder = OtherUsersLock(node.file(name), kind)
    try:
        result = node.run()
    finally:
        holder.close()
    return node, before, result


def door_under_another_users_lock(workdir, _build):
    cases = [
        # (file, lock kind, caller, held up)
        ("rh.dat", "flock", LONG_DISTANCE, True),
        ("rh.dat", "posix", LONG_DISTANCE, False),
        ("rh.log", "posix", USER_ABORT, True),
        ("rh.log", "ofd", USER_ABORT, True),
        ("rh.log", "flock", USER_ABORT, False),
    ]
    results = in_parallel(cases, lambda c: door_case(*c[:3]))
    for (name, kind, caller, held), (node, before, result) in zip(cases, results):
        with subcase(name=name, kind=kind):
            lock_reason = b"another program has held a lock on it for 10 seconds"
            if name == "rh.dat" and held:
                check_equal(result.code, 1, result.out[-300:])
                check_in(b"\nCould not open rh.dat - aborting run.\n", result.out)
                check_in(lock_reason, result.err)
                lines = node.log()
                check_equal(len(lines), 2, lines)
                check_match(lines[1], b"^  " + STAMP + b" - ERR : rh.dat$")
                check(result.seconds >= 9.5, "it waited its bound")
                events = node.sim.events()
                check(not [e for e in events if e["event"] == "dtr"], "the line is left up")
            elif name == "rh.log" and held:
                check_equal(result.code, 5)
                check_equal(node.read(name), before)
                check_match(result.err, b"log entry not written to rh.log \\(" +
                            lock_reason + b"\\): \\* " + STAMP +
                            b" - USER ABORT    - John Doe\n")
                check(result.seconds >= 9.5, "it waited its bound")
            elif name == "rh.dat":
                check_equal(result.code, 7, result.err)
            else:
                check_equal(result.code, 5)
                check_match(node.log()[-1], b"^\\* " + STAMP +
                            b" - USER ABORT    - John Doe$")
                check_equal(result.err, b"")


def bitlatch_case(row):
    name, kind, args = row[:3]
    path = directory_for_other_users("ringhold-host.")
    clean_up_after(shutil.rmtree, path, ignore_errors=True)
    users = users_file([b"Ann Other", b"Joe User"])
    record = bytearray(exit_info(name="Joe User", record_number=1))
    files = {"users.bbs": users, "exitinfo.bbs": bytes(record)}
    for file_name, data in files.items():
        with open(os.path.join(path, file_name), "wb") as f:
            f.write(data)
        os.chmod(os.path.join(path, file_name), 0o644)
    holder = OtherUsersLock(os.path.join(path, name), kind)
    try:
        result = bitlatch(path, *args)
    finally:
        holder.close()
    after = {n: read_file(os.path.join(path, n)) for n in files}
    return files, after, result


def bitlatch_under_another_users_lock(workdir, _build):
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
    results = in_parallel(cases, bitlatch_case)
    for row, (before, after, result) in zip(cases, results):
        name, kind, args, printed, code = row
        with subcase(name=name, kind=kind, args=args):
            check_equal(result.out, BANNER + printed)
            check_equal(result.code, code)
            if code == 33:
                check_in(b"bitlatch: " + name.encode() + b": another program has held "
                         b"a lock on it for 10 seconds", result.err)
                check_equal(after["users.bbs"], before["users.bbs"])
                check(result.seconds >= 9.5, "it waited its bound")
            else:
                check_equal(after["users.bbs"], bytes(changed_users))
            if args[2] == "EXIT" and name == "users.bbs":
                # The step before stays done: the exchange record changed.
                want = bytearray(before["exitinfo.bbs"])
                want[EXIT_USER + FLAGS] |= 1
                check_equal(after["exitinfo.bbs"], bytes(want))
            else:
                check_equal(after["exitinfo.bbs"], before["exitinfo.bbs"])


def ringhold_dir_under_another_users_lock(workdir, _build):
    node = Node()
    node.write("rh.dat", b"", 0o644)
    holder = OtherUsersLock(node.file("rh.dat"), "flock")
    try:
        result = finish(subprocess.Popen(ringhold_dir("list"),
                                               cwd=node.path, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE))
    finally:
        holder.close()
    check_equal(result.code, 2)
    check_in(b"rh.dat: cannot be locked: another program has held a lock on it for 10 "
             b"seconds", result.err)


# --- 3. Created modes ----------------------------------------------------
def the_log_and_the_directory_are_for_user_and_group_only(workdir, _build):
    for mask, mode in ((0o022, 0o640), (0o002, 0o660), (0o077, 0o600)):
        with subcase(umask=oct(mask)):
            node = Node(caller=LONG_DISTANCE)
            result = node.run(preexec_fn=lambda: os.umask(mask))
            check_equal(result.code, 7, result.err)
            for name in ("rh.log", "rh.dat"):
                check_equal(stat.S_IMODE(os.stat(node.file(name)).st_mode), mode, name)


# --- 4. Shared directories -------------------------------------------------


# LOGPATH and USERDIR in a sticky, world-writable directory (as /tmp),
# where user nobody got there first.
def sticky_node(caller):
    node = Node(caller=caller, settings=[("LOGPATH", "shared/rh.log"),
                                               ("USERDIR", "shared/rh.dat")])
    os.mkdir(node.file("shared"))
    os.chmod(node.file("shared"), 0o1777)
    node.write("target", b"the sysop's file\r\n")
    return node


def nobodys_file(node, name, link=False):
    path = node.file("shared/" + name)
    if link:
        os.symlink(node.file("target"), path)
    else:
        with open(path, "wb") as f:
            f.write(b"nobody's file\r\n")
        os.chmod(path, 0o666)
    os.lchown(path, 65534, 65534)
    return path


def another_users_log_or_link_is_not_written(workdir, _build):
    for link in (False, True):
        with subcase(link=link):
            node = sticky_node(USER_ABORT)
            path = nobodys_file(node, "rh.log", link)
            result = node.run()
            check_equal(result.code, 5)
            reason = (b"it is a symbolic link in a shared (sticky, world-writable) directory"
                      if link else b"it belongs to neither this user nor root")
            check_in(b"log entry not written to shared/rh.log (" + reason, result.err)
            check_equal(node.read("target"), b"the sysop's file\r\n")
            if not link:
                check_equal(node.read("shared/rh.log"), b"nobody's file\r\n")
            check(os.path.islink(path) == link, "nobody's file or link was replaced")


def another_users_directory_or_link_is_an_open_failure(workdir, _build):
    for link in (False, True):
        with subcase(link=link):
            node = sticky_node(LONG_DISTANCE)
            nobodys_file(node, "rh.dat", link)
            result = node.run()
            check_equal(result.code, 1, result.err)
            check_in(b"\nCould not open shared/rh.dat - aborting run.\n", result.out)
            check_equal(node.read("target"), b"the sysop's file\r\n")
            lines = node.log("shared/rh.log")
            check_match(lines[-1], b"^  " + STAMP + b" - ERR : shared/rh.dat$")


def the_doors_own_files_are_used(workdir, _build):
    node = sticky_node(LONG_DISTANCE)
    result = node.run()
    check_equal(result.code, 7, result.err)
    check_match(node.log("shared/rh.log")[-1], b"^  " + STAMP +
                b" - LONG DISTANCE - John Doe at 12025559876$")
    check_equal(node.read("shared/rh.dat"), b"")


# --- 5. Bounded reads -----------------------------------------------------
ADDRESS_LIMIT = 512 << 20


# The door reads no more than it needs: 453 bytes of exitinfo.bbs,
# at most 1 MiB of a text file.
#
# The address-space limit (512 MiB) that shows an unbounded read at once
# applies in the normal pass only: AddressSanitizer reserves its shadow
# memory up front, and a wrapper (valgrind) its own, so there the runs go
# without it (and say so on standard output).
def address_limit():
    if under_sanitizer() or WRAPPER:
        print("BoundTest: %s: the runs go without the 512 MiB address-space limit"
              % ("an AddressSanitizer build" if under_sanitizer() else
                 "under " + os.path.basename(WRAPPER[0])))
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))


def a_huge_exchange_file_is_read_to_its_first_record(workdir, _build):
    node = Node(caller=USER_ABORT)
    with open(node.file("exitinfo.bbs"), "r+b") as f:
        f.truncate(1 << 30)  # 1 GiB, sparse after the record
    result = node.run(preexec_fn=address_limit())
    check_equal(result.code, 5, result.err[-300:])
    check_match(node.log()[-1], b"^\\* " + STAMP + b" - USER ABORT    - John Doe$")


def text_files_beyond_the_bound_are_refused(workdir, _build):
    big = b"x" * 79 + b"\r\n"
    cases = [
        # (file, how, caller, code)
        ("ld.txt", "/dev/zero", LONG_DISTANCE, 1),
        ("ld.txt", "1 MiB and one byte", LONG_DISTANCE, 1),
        ("rv.cfg", "1 MiB and one byte", [], 1),
    ]
    for name, how, caller, code in cases:
        with subcase(name=name, how=how):
            node = Node(caller=caller)
            data = node.read("rv.cfg") if name == "rv.cfg" else b""
            os.remove(node.file(name))
            if how == "/dev/zero":
                os.symlink("/dev/zero", node.file(name))
            else:
                data += big * ((1 << 20) // len(big) + 1)
                node.write(name, data[:(1 << 20) + 1])
            if name == "rv.cfg":
                node.own_system_log()
            result = node.run(preexec_fn=address_limit())
            check_equal(result.code, code, result.err[-300:])
            check_in(b"\nCould not open " + name.encode() + b" - aborting run.\n",
                     result.out)
            check_in(b"could not open " + name.encode() + b": it holds more than "
                     b"1048576 bytes (1 MiB), the most a text file may hold", result.err)


def a_goodbye_file_linked_to_dev_zero_after_the_right_password(workdir, _build):
    node = Node(caller=TO_THE_CALLBACK, numbers=CALLBACK_NUMBER)
    os.remove(node.file("good.txt"))
    os.symlink("/dev/zero", node.file("good.txt"))
    result = node.run(preexec_fn=address_limit())
    check_equal(result.code, 1, result.err[-300:])
    lines = node.log()
    check_equal(len(lines), 2, lines)
    check_match(lines[0], b"^! " + STAMP + b" - ABORTED       - John Doe at 5551234$")
    check_match(lines[1], b"^  " + STAMP + b" - ERR : good.txt$")
    check_equal(node.read("rh.dat"), b"", "the number is not registered")


def dev_null_keeps_working_as_a_goodbye_file_and_as_the_log(workdir, _build):
    node = Node(caller=LONG_DISTANCE, settings=[("LDGOODBYE", "/dev/null")])
    result = node.run(preexec_fn=address_limit())
    check_equal(result.code, 7, result.err)
    check(node.sim.to_caller().endswith(b"\r\n\r\n\r\n"),
          "the caller heard %r" % node.sim.to_caller()[-80:])
    node = Node(caller=USER_ABORT, settings=[("LOGPATH", "/dev/null")])
    result = node.run(preexec_fn=address_limit())
    check_equal(result.code, 5)
    check_equal(result.err, b"")


# --- 6. Signals -------------------------------------------------------------
def wait_until(predicate, what, limit=RUN_LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.01)
    raise Failure("never saw " + what)


def signal_case(case):
    sig, when = case
    numbers = CALLBACK_NUMBER
    settings = []
    if when == "callback":
        # The modem dials and waits; the signal comes meanwhile.
        numbers = {"5551234": {"answer": "no carrier", "delay": 60}}
        settings = [("MODEMTIMEOUT", "60"), ("MAXATTEMPTS", "1")]
    node = Node(caller=TO_THE_CALLBACK if when != "menu" else [], numbers=numbers,
                settings=settings)
    lock = None
    if when == "after VALIDATED":
        node.write("rh.dat", b"")
    proc = node.start()
    try:
        if when == "menu":
            wait_until(lambda: node.sim.to_caller().endswith(MENU.encode()), "the menu")
        elif when == "callback":
            wait_until(lambda: any(e["event"] == "dial" for e in node.sim.events()),
                       "the dial")
        else:
            # Past the duplicate check, the test holds the directory, so
            # that the run waits at its append, after the VALIDATED line.
            wait_until(lambda: b"Press <ENTER>." in node.sim.to_caller(),
                       "the Enter prompt")
            lock = os.open(node.file("rh.dat"), os.O_RDONLY)
            fcntl.flock(lock, fcntl.LOCK_SH)
            wait_until(lambda: b"VALIDATED" in node.read("rh.log")
                       if os.path.exists(node.file("rh.log")) else False,
                       "the VALIDATED line")
        proc.send_signal(sig)
        if lock is not None:
            time.sleep(0.5)
            os.close(lock)
        result = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return node, result


def at_the_menu_during_the_callback_and_after_the_validated_line(workdir, _build):
    cases = [(sig, when) for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)
             for when in ("menu", "callback", "after VALIDATED")]
    results = in_parallel(cases, signal_case)
    for (sig, when), (node, result) in zip(cases, results):
        with subcase(signal=sig.name, when=when):
            lines = node.log()
            dtr = [e["value"] for e in node.sim.events() if e["event"] == "dtr"]
            if when == "after VALIDATED":
                check_equal(result.code, 0, result.out[-300:])
                check_equal(len(lines), 1, lines)
                check_match(lines[0], b"^\\+ " + STAMP +
                            b" - VALIDATED     - John Doe at 5551234$")
                check_equal(len(node.read("rh.dat")), 58, "the number is registered")
                continue
            check_equal(len(lines), 2, lines)
            check_match(lines[0], b"^! " + STAMP + b" - ABORTED       - $")
            check_match(lines[1], b"^  " + STAMP + b" - ERR : " + sig.name.encode() +
                        b"$")
            check_in(b"Stopped by " + sig.name.encode() + b" - aborting run.",
                     result.out)
            check_in(b"\nThanks for using Ringhold.\n", result.out)
            check([e for e in node.sim.events()
                   if e["event"] == "client" and e["state"] == "closed"], "the line is released")
            if when == "menu":
                check_equal(result.code, 1)
                check_equal(dtr, [], "the line is left up")
                check(node.sim.to_caller().endswith(
          b"\a\r\nRinghold is aborting... Please notify the Sysop.\r\n"),
                      "the caller heard %r" % node.sim.to_caller()[-80:])
            else:
                check_equal(result.code, 2)
                # The callback's own hang-ups, then the ending's.
                check_equal(dtr[-2:], [False, True], "the ending hangs up")
                check(len(dtr) > 4, "DTR %r: the callback's hang-ups are missing" % dtr)


def a_closed_standard_output_does_not_end_the_run(workdir, _build):
    node = Node(caller=TO_THE_CALLBACK, numbers=CALLBACK_NUMBER)
    r, w = os.pipe()
    proc = node.start(stdout=w)
    os.close(w)
    os.close(r)  # nobody reads the local screen any more
    result = finish(proc)
    check_equal(result.code, 0, result.err)
    check_equal(len(node.read("rh.dat")), 58)
    check_match(node.log()[-1], b"^\\+ " + STAMP + b" - VALIDATED     - John Doe")


def the_terminal_is_given_back(workdir, _build):
    node = Node()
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
    result = finish(proc)
    check_equal(result.code, 1)
    check(out.endswith(b"Thanks for using Ringhold.\r\n\r\n\r\n"
                       b"\x1b[0m\x1b[r\x1b[23;1H\r\n"), out[-80:])


def the_serial_port_is_given_back(workdir, _build):
    node = Node(pty_line=True)
    device = node.sim.device

    def clocal():
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)[2] & termios.CLOCAL
        finally:
            os.close(fd)

    before = clocal()
    proc = node.start()
    wait_until(lambda: node.sim.to_caller().endswith(MENU.encode()), "the menu")
    check(clocal() != before, "the door runs the port with CLOCAL")
    proc.send_signal(signal.SIGHUP)
    result = finish(proc)
    check_equal(result.code, 1, result.err)
    check_equal(clocal(), before, "CLOCAL is put back")


def bitlatch_ends_with_255_on_a_ctrl_c_at_its_start(workdir, _build):
    path = tempfile.mkdtemp(prefix="ringhold-host.")
    clean_up_after(shutil.rmtree, path, ignore_errors=True)
    data = users_file([b"Joe User"])
    with open(os.path.join(path, "users.bbs"), "wb") as f:
        f.write(data)
    env = dict(os.environ, LD_PRELOAD=tool("tests", "faults", "libfault_shim.so"),
               RINGHOLD_START_SIGNAL="%d:bitlatch" % signal.SIGINT)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    result = bitlatch(path, "a1", "on", "ALL", env=env)
    check_in(b"fault injected: a signal at start", result.err)
    check_equal(result.code, 255)
    check_equal(result.out, b"")
    check_equal(read_file(os.path.join(path, "users.bbs")), data)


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


def rewrite_board(root_mode=0o755):
    path = directory_for_other_users("ringhold-host.")
    clean_up_after(shutil.rmtree, path, ignore_errors=True)
    os.chmod(path, root_mode)
    users = users_file([b"Ann Other", b"Joe User"])
    record = exit_info(name="Joe User", record_number=1)
    for name, data in (("users.bbs", users), ("exitinfo.bbs", record)):
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    return path, users, record


def with_a1_on(record):
    record = bytearray(record)
    record[EXIT_USER + FLAGS] |= 1
    return bytes(record)


def a_link_to_a_device_is_not_replaced(workdir, _build):
    path, users, _ = rewrite_board()
    os.remove(os.path.join(path, "exitinfo.bbs"))
    os.mkdir(os.path.join(path, "dev"))
    run = subprocess.run(["unshare", "-m", "sh", "-c", DEVICE_SCRIPT, "sh", path] +
                         wrapped(tool("flagsetter", "bitlatch")),
                         capture_output=True, timeout=RUN_LIMIT)
    if run.returncode != 0:
        raise Failure("a device node in a private mount namespace (unshare -m, needs root): %r"
                      % run.stderr)
    def read(name):
        return read_file(os.path.join(path, name))

    check_equal(read("kind"), b"character special file\n", "the device node stays")
    check_equal(read("out"), BANNER +
                b"Cant find exitinfo.bbs! Exiting without doing anything.\r\n")
    check_equal(read("code"), b"0\n")
    check_in(b"bitlatch: exitinfo.bbs: it is a character device, not a regular file",
             read("err"))
    check_equal(read("users.bbs"), users)


def a_group_members_rewrite_keeps_owner_and_group(workdir, _build):
    path, _, record = rewrite_board()
    dialout = grp.getgrnam("dialout").gr_gid
    daemon = 1
    os.chown(path, daemon, dialout)
    os.chmod(path, 0o775)
    for name in ("users.bbs", "exitinfo.bbs"):
        os.chown(os.path.join(path, name), daemon, dialout)
        os.chmod(os.path.join(path, name), 0o664)
    before = os.stat(os.path.join(path, "exitinfo.bbs"))
    member = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--groups=%d" % dialout]
    result = bitlatch(path, "a1", "on", "EXIT", prefix=member)
    check_equal(result.code, 0, result.out + result.err)
    after = os.stat(os.path.join(path, "exitinfo.bbs"))
    check_equal((after.st_uid, after.st_gid), (daemon, dialout))
    check_equal(after.st_ino, before.st_ino)
    check_equal(stat.S_IMODE(after.st_mode), 0o664)
    check_equal(read_file(os.path.join(path, "exitinfo.bbs")),
                with_a1_on(record))


def a_hard_link_is_not_split(workdir, _build):
    path, _, record = rewrite_board()
    os.link(os.path.join(path, "exitinfo.bbs"), os.path.join(path, "exitinfo.bak"))
    result = bitlatch(path, "a1", "on", "EXIT")
    check_equal(result.code, 0, result.out)
    for name in ("exitinfo.bbs", "exitinfo.bak"):
        check_equal(read_file(os.path.join(path, name)), with_a1_on(record),
                    name)
    check_equal(os.stat(os.path.join(path, "exitinfo.bbs")).st_nlink, 2)


def otherwise_a_new_file_is_renamed_into_place(workdir, _build):
    path, _, record = rewrite_board()
    with open(os.path.join(path, "exitinfo.bbs"), "ab") as f:
        f.write(b"more than one record")
    before = os.stat(os.path.join(path, "exitinfo.bbs"))
    result = bitlatch(path, "a1", "on", "EXIT")
    check_equal(result.code, 0, result.out)
    after = os.stat(os.path.join(path, "exitinfo.bbs"))
    check(after.st_ino != before.st_ino, "exitinfo.bbs was rewritten in place")
    check_equal(read_file(os.path.join(path, "exitinfo.bbs")),
                with_a1_on(record))


# --- 8. Control bytes in the log --------------------------------------------
def no_control_byte_reaches_the_log(workdir, _build):
    forged = "\x1b[G+ 12-22 05:07 - VALIDATED\x07"
    node = Node(caller=LONG_DISTANCE, record=exit_info(name=forged),
                settings=[("LDGOODBYE", "ld\x1b]0;x\x07.txt")])
    result = node.run()
    check_equal(result.code, 1, result.err)
    data = node.read("rh.log")
    check_equal(re.findall(rb"[\x00-\x1f\x7f]", data.replace(b"\r\n", b"")), [])
    lines = entries(data)
    check_match(lines[0], b"^  " + STAMP + rb" - LONG DISTANCE - \\x1B\[G\+ 12-22 05:07 "
                rb"- VALIDATED\\x07 at 12025559876$")
    check_match(lines[-1], b"^  " + STAMP + rb" - ERR : ld\\x1B\]0;x\\x07\.txt$")


# --- 9. CSV export -----------------------------------------------------------
def cells_a_spreadsheet_would_run_are_quoted(workdir, _build):
    path = tempfile.mkdtemp(prefix="ringhold-host.")
    clean_up_after(shutil.rmtree, path, ignore_errors=True)
    rows = [(b"+1-555-0100 ", b'=HYPERLINK("http://x","y")'), (b"-5550199    ", b"@SUM(A1)"),
            (b"703-555-0142", b"Joe User")]
    data = b""
    for phone, name in rows:
        data += phone + bytes([len(name)]) + name + bytes(35 - len(name)) + b"12-21-24" + \
            struct.pack("<H", 7)
    with open(os.path.join(path, "callback.dat"), "wb") as f:
        f.write(data)
    result = finish(subprocess.Popen(
        ringhold_dir("--file", "callback.dat", "export"), cwd=path,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE))
    check_equal(result.code, 0, result.err)
    check_equal(result.out.split(b"\r\n")[1:4], [
   b"1,'+1-555-0100 ,2B312D3535352D3031303020,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","
   b"12-21-24,7",
   b"2,'-5550199    ,2D3535353031393920202020,'@SUM(A1),12-21-24,7",
   b"3,703-555-0142,3730332D3535352D30313432,Joe User,12-21-24,7",
   ])


CASES = cases(
    case([the_door_refuses_them_by_the_failure_path_of_each_file,
          bitlatch_refuses_them_by_the_failure_path_of_each_file,
          the_sysop_tools_do_not_hang_on_them], name="FifoTest", cost=20),
    # Each lock is waited out to its 10 s bound.
    case([door_under_another_users_lock, bitlatch_under_another_users_lock,
          ringhold_dir_under_another_users_lock], name="LockTest", cost=35),
    case([the_log_and_the_directory_are_for_user_and_group_only], name="ModeTest", cost=20),
    case([another_users_log_or_link_is_not_written,
          another_users_directory_or_link_is_an_open_failure, the_doors_own_files_are_used],
         name="StickyTest"),
    case([a_huge_exchange_file_is_read_to_its_first_record, text_files_beyond_the_bound_are_refused,
          a_goodbye_file_linked_to_dev_zero_after_the_right_password,
          dev_null_keeps_working_as_a_goodbye_file_and_as_the_log], name="BoundTest", cost=25),
    case([at_the_menu_during_the_callback_and_after_the_validated_line,
          a_closed_standard_output_does_not_end_the_run, the_terminal_is_given_back,
          the_serial_port_is_given_back, bitlatch_ends_with_255_on_a_ctrl_c_at_its_start],
         name="SignalTest", cost=45),
    case([a_link_to_a_device_is_not_replaced, a_group_members_rewrite_keeps_owner_and_group,
          a_hard_link_is_not_split, otherwise_a_new_file_is_renamed_into_place],
         name="RewriteTest", labels=OTHER_USER),
    case([no_control_byte_reaches_the_log], name="LogEscapeTest"),
    case([cells_a_spreadsheet_would_run_are_quoted], name="CsvTest"),
    timeout=600)

if __name__ == "__main__":
    if len(sys.argv) > 2:
        BUILD = os.path.abspath(sys.argv[2])
    sys.exit(run_cases(CASES, sys.argv))
