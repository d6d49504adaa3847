"""Fault, kill and concurrency tests of both programs.

    faults_test.py CASE BUILD_DIR

BUILD_DIR is the build tree: the programs (door/ringhold,
flagsetter/bitlatch) and the test tools (tests/soak/scripted_runs, a board
node that runs whole verifier runs on scripted lines; tests/faults/
read_exitinfo, which reads exitinfo.bbs as the verifier does; tests/faults/
libfault_shim.so, which makes a file vanish or change size just before a
chosen open) are taken from it.

A full disk is a real one (a small tmpfs) or a file size limit; a read-only
medium is a tmpfs mounted read-only; both in a private mount namespace made
with unshare -m, which needs root (as CI runs). Where that is not available
the tests fail and say so: nothing is skipped.
"""
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import host_records  # noqa: E402
from e2e_cases import (Failure, case, cases, check, check_equal, check_in,  # noqa: E402
                       check_match, clean_up_after, run_cases, subcase)
from e2e_support import wrapped  # noqa: E402
from log_checker import log_entries  # noqa: E402
from host_records import EXIT_SIZE, EXIT_USER, FLAGS, USER_SIZE  # noqa: E402
from host_records import with_flag_byte as with_flags  # noqa: E402

BUILD = None  # the build tree, from the command line
RECORD = 58
BANNER = b"Bitlatch v1.0 - user flag setter for users.bbs\r\n"
THANKS = b"Thanks for using Bitlatch...\r\n"

# Roads of scripted_runs (its enum order) and the exit code of each.
VALIDATED, NOT_VALIDATED, NO_CONNECT, USER_ABORT, LONG_DISTANCE = 0, 1, 2, 3, 4
INACTIVITY, LOST_CARRIER, ABORT, PHONE_DUPE = 5, 6, 7, 8


def tool(*parts):
    return os.path.join(BUILD, *parts)


def user_record(rng, name):
    """Random host bytes, the name counted in its NUL-filled room."""
    return host_records.user_record(name=name, base=rng.randbytes(USER_SIZE))


def exit_record(rng, user, number):
    return host_records.exit_info(user, record_number=number, base=rng.randbytes(EXIT_SIZE))


class Board:
    """A scratch board: a node directory for scripted runs, the shared log
    and callback directory, and host files for bitlatch."""

    def __init__(self, root=None):
        self.path = tempfile.mkdtemp(prefix="ringhold-faults.", dir=root)
        clean_up_after(shutil.rmtree, self.path, ignore_errors=True)
        os.chmod(self.path, 0o755)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def names(self):
        return sorted(os.listdir(self.path))


def run_nodes(board, road=-1, runs=1, node=1, log=None, directory=None, env=None, prefix=(),
              seed=7):
    """One scripted node: `runs` runs of `road` (-1: mixed). Returns the
    completed process; its stdout lines are "run N code C name ... phone ..."."""
    node_dir = board.file("node%02d" % node)
    os.makedirs(node_dir, exist_ok=True)
    args = list(prefix) + wrapped(tool("tests", "soak", "scripted_runs"), node_dir,
                                  log or board.file("ringhold.log"),
                                  directory or board.file("callback.dir"),
                                  str(node), str(seed), "600", str(runs), str(road))
    return subprocess.run(args, capture_output=True, timeout=600, env=env)


def codes(result):
    return [int(m.group(1)) for m in re.finditer(rb"code (\d+)", result.stdout)]


def bitlatch_command(*args):
    return wrapped(tool("flagsetter", "bitlatch"), *args)


def bitlatch(board, *args, env=None, prefix=()):
    return subprocess.run(list(prefix) + bitlatch_command(*args),
                          cwd=board.path, capture_output=True, timeout=120, env=env)


def shim_env(fault=None, write_fault=None):
    env = dict(os.environ)
    env["LD_PRELOAD"] = tool("tests", "faults", "libfault_shim.so")
    if fault:
        env["RINGHOLD_FAULT"] = fault
    if write_fault:
        env["RINGHOLD_WRITE_FAULT"] = write_fault
    # The sanitizer runtime is content not to come first in the list.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def namespace_prefix(script):
    """A command prefix that runs the program in a private mount namespace
    after `script` (sh) has set up its mounts."""
    probe = subprocess.run(["unshare", "-m", "sh", "-c",
                            "mount -t tmpfs -o size=4k tmpfs /mnt && umount /mnt"],
                           capture_output=True)
    if probe.returncode != 0:
        raise Failure("a private mount namespace is needed (unshare -m and mount, as root): %s"
                      % probe.stderr.decode())
    return ["unshare", "-m", "--propagation", "private", "sh", "-ec", script + '\nexec "$@"', "sh"]


# --- concurrency ------------------------------------------------------------
def two_all_runs_on_different_flags_lose_no_change(workdir, _build):
    rng = random.Random(31)
    board = Board()
    count = 20000
    users = [with_flags(user_record(rng, b"User %d" % i), 0, 0, 0) for i in range(count)]
    users = [with_flags(u, 0, 1, 0) for u in users]
    board.write("users.bbs", b"".join(users))
    for rnd, (a, b, value) in enumerate((("on", "on", 3), ("off", "on", 2), ("on", "off", 1))):
        # a1 (byte A, 01h) and a2 (byte A, 02h): the same byte of every
        # record, changed by two programs at once.
        first = subprocess.Popen(bitlatch_command("a1", a, "ALL"),
                                 cwd=board.path, stdout=subprocess.PIPE)
        second = subprocess.Popen(bitlatch_command("a2", b, "ALL"),
                                  cwd=board.path, stdout=subprocess.PIPE)
        first.communicate(timeout=120)
        second.communicate(timeout=120)
        check_equal((first.returncode, second.returncode), (0, 0))
        data = board.read("users.bbs")
        check_equal(len(data), count * USER_SIZE)
        for i in range(count):
            rec = data[i * USER_SIZE:(i + 1) * USER_SIZE]
            want = with_flags(users[i], 0, 0, value)
            if rec != want:
                raise Failure("round %d: record %d lost a change: flag byte A %02x, not %02x"
                              % (rnd, i, rec[FLAGS], value))


def exit_runs_at_once_lose_no_change(workdir, _build):
    rng = random.Random(32)
    board = Board()
    caller = with_flags(user_record(rng, b"Joe User"), 0, 3, 0)
    others = [user_record(rng, b"Other %d" % i) for i in range(5)]
    users = others[:3] + [caller] + others[3:]
    board.write("users.bbs", b"".join(users))
    board.write("exitinfo.bbs", exit_record(rng, caller, 3))
    before = board.read("exitinfo.bbs")
    procs = [subprocess.Popen(bitlatch_command("d%d" % n, "on", "EXIT"),
                              cwd=board.path, stdout=subprocess.PIPE) for n in range(1, 9)]
    for proc in procs:
        proc.communicate(timeout=120)
        check_equal(proc.returncode, 0)
    check_equal(board.read("exitinfo.bbs"), with_flags(before, EXIT_USER, 3, 0xFF))
    check_equal(board.read("users.bbs"),
                b"".join(users[:3] + [with_flags(caller, 0, 3, 0xFF)] + users[4:]))
    check_equal(board.names(), ["exitinfo.bbs", "users.bbs"])


def the_verifier_reads_whole_records_while_bitlatch_changes_them(workdir, _build):
    rng = random.Random(33)
    board = Board()
    caller = with_flags(user_record(rng, b"Joe User"), 0, 0, 0)
    board.write("users.bbs", caller)
    base = exit_record(rng, caller, 0)
    board.write("exitinfo.bbs", base)
    stop = board.file("stop")
    reader = subprocess.Popen(
        wrapped(tool("tests", "faults", "read_exitinfo"), board.path, stop),
        stdout=subprocess.PIPE)
    final = base
    for change in range(32):
        flag = change % 8
        on = change % 16 < 8
        result = bitlatch(board, "a%d" % (flag + 1), "on" if on else "off", "EXIT")
        check_equal(result.returncode, 0, result.stdout)
        final = with_flags(final, EXIT_USER, 0, final[EXIT_USER + FLAGS] ^ (1 << flag))
    open(stop, "w").close()
    out, _ = reader.communicate(timeout=300)
    check_equal(reader.returncode, 0)
    last = None
    for line in out.decode().splitlines():
        number, state, data = line.split(" ", 2)
        check_equal(state, "ok", "read %s failed while the file was changed" % number)
        record = bytes.fromhex(data)
        # Only the caller's flag byte A may differ from the record first written.
        check_equal(with_flags(record, EXIT_USER, 0, 0), base, "read %s is torn" % number)
        last = record
    check_equal(last, final)  # the last read came after the last change


# --- a process killed at any point -----------------------------------------
def kill_after(args, cwd, delay):
    proc = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(delay)
    proc.send_signal(signal.SIGKILL)
    proc.wait(timeout=60)
    return proc.returncode


def bitlatch_killed_during_all_leaves_whole_records(workdir, _build):
    rng = random.Random(41)
    board = Board()
    count = 65535
    data = bytearray(rng.randbytes(USER_SIZE * count))
    for i in range(count):
        data[i * USER_SIZE + FLAGS] &= 0xFE
    data = bytes(data)
    board.write("users.bbs", data)
    killed = 0
    for attempt in range(12):
        board.write("users.bbs", data)
        if kill_after(bitlatch_command("a1", "on", "ALL"), board.path,
                      rng.uniform(0.001, 0.05)) == -signal.SIGKILL:
            killed += 1
        after = board.read("users.bbs")
        check_equal(len(after), len(data))
        for i in range(count):
            old = data[i * USER_SIZE:(i + 1) * USER_SIZE]
            new = after[i * USER_SIZE:(i + 1) * USER_SIZE]
            if new != old:
                check_equal(new, with_flags(old, 0, 0, old[FLAGS] | 1),
                            "record %d is neither old nor new" % i)
    check(killed > 0, "no run was killed in its scan")


def bitlatch_killed_during_exit_leaves_the_old_or_the_new_record(workdir, _build):
    rng = random.Random(42)
    board = Board()
    caller = with_flags(user_record(rng, b"Joe User"), 0, 0, 0)
    old = exit_record(rng, caller, 0)
    new = with_flags(old, EXIT_USER, 0, 1)
    for attempt in range(40):
        board.write("users.bbs", caller)
        board.write("exitinfo.bbs", old)
        kill_after(bitlatch_command("a1", "on", "EXIT"), board.path,
                   rng.uniform(0, 0.004))
        after = board.read("exitinfo.bbs")
        check_in(after, (old, new))
        # A kill between the new file's making and its rename can leave
        # that file behind (it is never the exchange file itself).
        for name in board.names():
            check(name in ("users.bbs", "exitinfo.bbs")
                  or name.startswith(".exitinfo.bbs."), name)
            if name.startswith("."):
                os.unlink(board.file(name))


def verifier_nodes_killed_at_any_point_leave_whole_lines_and_records(workdir, _build):
    rng = random.Random(43)
    board = Board()
    log, directory = board.file("ringhold.log"), board.file("callback.dir")
    kills = 0
    for attempt in range(30):
        procs = []
        for node in range(1, 5):
            node_dir = board.file("node%02d" % node)
            os.makedirs(node_dir, exist_ok=True)
            procs.append(subprocess.Popen(
                wrapped(tool("tests", "soak", "scripted_runs"), node_dir, log, directory,
                        str(node), str(attempt * 10 + node), "60"),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # Once the first run of this round has ended somewhere (however
        # slowly the nodes start, under valgrind say), a while later.
        start = board.file("ringhold.log")
        size = os.path.getsize(start) if os.path.exists(start) else 0
        deadline = time.monotonic() + 120
        while (not os.path.exists(start) or os.path.getsize(start) == size) \
                and time.monotonic() < deadline:
            time.sleep(0.001)
        time.sleep(rng.uniform(0, 0.1))
        for proc in procs:
            proc.send_signal(signal.SIGKILL)
        for proc in procs:
            proc.wait(timeout=60)
            kills += proc.returncode == -signal.SIGKILL
    lines = log_entries(board.read("ringhold.log"))
    data = board.read("callback.dir")
    check_equal(len(data) % RECORD, 0, "half a record in the directory")
    phones = [data[i:i + 12] for i in range(0, len(data), RECORD)]
    check_equal(len(phones), len(set(phones)), "a number registered twice")
    check(len(lines) >= 30, "%d log lines: a round was killed before it wrote" % len(lines))
    check_equal(kills, 30 * 4)  # every node died in the middle of its work


# --- files that vanish or change size between the test and the open --------
def expect_fault(result):
    check_in(b"fault injected", result.stderr)


def bitlatch_with_files_that_vanish_or_shrink(workdir, _build):
    rng = random.Random(51)
    caller = with_flags(user_record(rng, b"Joe User"), 0, 0, 0)
    others = [user_record(rng, b"User %d" % i) for i in range(4)]
    exit_data = exit_record(rng, caller, 0)
    sys_data = bytearray(rng.randbytes(168))
    sys_data[4:13] = b"\x08Joe User"
    # (arguments, fault, printed lines after the banner, exit code)
    # bitlatch opens exitinfo.bbs to test it (1), to lock it (2) and to
    # read it (3); sysinfo.bbs to test it (1) and read it (2); users.bbs
    # to lock it (1) and to use it (2).
    cases = [
        (["a1", "on", "EXIT"], "exitinfo.bbs:2:vanish", [b"Runtime error 002 at 0002:0020."], 2),
        (["a1", "on", "EXIT"], "exitinfo.bbs:3:vanish", [b"Runtime error 002 at 0002:0020."], 2),
        (["a1", "on", "EXIT"], "exitinfo.bbs:3:size=452", [b"Runtime error 100 at 0002:0020."],
         100),
        (["a1", "on", "AFTER"], "sysinfo.bbs:2:vanish", [b"Runtime error 002 at 0003:0020."], 2),
        (["a1", "on", "AFTER"], "sysinfo.bbs:2:size=100", [b"Runtime error 100 at 0003:0020."],
         100),
        (["a1", "on", "Joe_User"], "users.bbs:2:vanish",
         [b"Changing Joe User's a1 flag to on", b"Runtime error 002 at 0005:0020."], 2),
        (["a1", "on", "Joe_User"], "users.bbs:2:size=316",
         [b"Changing Joe User's a1 flag to on",
          b"'Joe User' not found in users.bbs. Exiting without doing anything."], 0),
        (["a1", "on", "ALL"], "users.bbs:2:size=400",
         [b"Changing ALL users a1 flag to on", b"Runtime error 100 at 0006:0040."], 100),
    ]
    for args, fault, lines, code in cases:
        with subcase(fault=fault, args=args):
            board = Board()
            users = others[:2] + [caller] + others[2:]
            board.write("users.bbs", b"".join(users))
            board.write("exitinfo.bbs", exit_data)
            board.write("sysinfo.bbs", bytes(sys_data))
            result = bitlatch(board, *args, env=shim_env(fault))
            expect_fault(result)
            check_equal(result.stdout, BANNER + b"".join(l + b"\r\n" for l in lines))
            check_equal(result.returncode, code)
            # Nothing half-done: the files hold what they held, as the
            # fault left them, or the whole change.
            name, _, action = fault.split(":")
            if name != "users.bbs":
                check_equal(board.read("users.bbs"), b"".join(users))
            elif action == "size=400":
                changed = [with_flags(u, 0, 0, u[FLAGS] | 1) for u in users[:2]]
                check_equal(board.read("users.bbs"),
                            b"".join(changed) + users[2][:400 - 2 * USER_SIZE])
            if name == "exitinfo.bbs" and action == "vanish":
                check("exitinfo.bbs" not in board.names(), "exitinfo.bbs is back after it vanished")


def verifier_with_files_that_vanish_or_shrink(workdir, _build):
    # The verifier opens exitinfo.bbs once, to read its first record
    # (that open is its test); it tests the directory (1) and opens it
    # (2); it opens the log once.
    cases = [
        ("exitinfo.bbs:1:vanish", 1, [b"! ", b"  "], "exitinfo.bbs"),
        ("exitinfo.bbs:1:size=452", 1, [b"! ", b"  "], "exitinfo.bbs"),
        ("callback.dir:2:vanish", 0, [b"+ "], None),
        ("ringhold.log:1:vanish", 0, [b"+ "], None),
    ]
    for fault, code, marks, err in cases:
        with subcase(fault=fault):
            board = Board()
            rng = random.Random(52)
            seed = b"".join(rng.randbytes(12) + bytes(46) for _ in range(3))
            board.write("callback.dir", seed)
            board.write("ringhold.log", b"\r\n" + b"%" * 48 + b"\r\n%%% Ringhold v0.50b Log "
                        b"File % 12-20 % 10:00 %%%\r\n" + b"%" * 48 + b"\r\n\r\n")
            result = run_nodes(board, road=VALIDATED, env=shim_env(fault))
            expect_fault(result)
            check_equal(codes(result), [code], result.stderr)
            lines = log_entries(board.read("ringhold.log"))
            check_equal([l[:2] for l in lines], marks)
            if err:
                check_equal(lines[-1][13:], b" - ERR : " + err.encode())
            directory = board.read("callback.dir")
            if fault.startswith("callback.dir"):
                check_equal(len(directory), RECORD)  # made anew, one record
            else:
                check_equal(directory, seed + (directory[len(seed):] if code == 0 else b""))
                check_equal(len(directory), len(seed) + (RECORD if code == 0 else 0))


# --- write errors -------------------------------------------------------------


# A device that fails a write part-way (EIO).
def bitlatch_users_file(workdir, _build):
    rng = random.Random(91)
    board = Board()
    users = [with_flags(user_record(rng, b"User %d" % i), 0, 0, 0) for i in range(5)]
    board.write("users.bbs", b"".join(users))
    # The third record's write stops after 79 bytes, before its flag byte.
    result = bitlatch(board, "a1", "on", "ALL", env=shim_env(write_fault="users.bbs:3:79"))
    check_in(b"fault injected", result.stderr)
    check_equal(result.stdout, BANNER + b"Changing ALL users a1 flag to on\r\n"
                b"Runtime error 160 at 0006:0060.\r\n")
    check_equal(result.returncode, 160)  # a write fault
    want = [with_flags(u, 0, 0, 1) for u in users[:2]] + users[2:]
    check_equal(board.read("users.bbs"), b"".join(want))


def verifier_log_and_directory(workdir, _build):
    for fault, code, marks in (("ringhold.log:1:10", 0, []),
                               ("callback.dir:1:20", 1, [b"+ ", b"! ", b"  "])):
        with subcase(fault=fault):
            board = Board()
            old_dir = bytes(RECORD)
            board.write("callback.dir", old_dir)
            old_log = b"\r\n" + b"%" * 48 + b"\r\n%%% Ringhold v0.50b Log File % 12-20 % " \
                b"10:00 %%%\r\n" + b"%" * 48 + b"\r\n\r\n"
            board.write("ringhold.log", old_log)
            result = run_nodes(board, road=VALIDATED, env=shim_env(write_fault=fault))
            check_in(b"fault injected", result.stderr)
            check_equal(codes(result), [code], result.stderr)
            check_in(b"Input/output error", result.stderr)
            lines = log_entries(board.read("ringhold.log"))
            check_equal([l[:2] for l in lines], marks)
            directory = board.read("callback.dir")
            if code == 0:
                check_equal(len(directory), 2 * RECORD)  # registered; only the log failed
            else:
                check_equal(directory, old_dir)  # no half record


# --- a read-only medium -----------------------------------------------------
def read_only_prefix(board, medium):
    """A prefix that runs the program with `medium` (a directory of
    `board`) mounted read-only, holding what it holds now (copied aside
    in the board while the mount covers it)."""
    src = board.file(medium)
    return namespace_prefix((
        "mkdir '%s.held.'$$ && cp -a '%s/.' '%s.held.'$$/\n"
        "mount -t tmpfs -o size=1m tmpfs '%s'\n"
        "cp -a '%s.held.'$$/. '%s/' && rm -rf '%s.held.'$$\n"
        "mount -o remount,ro '%s'\n"
        "if touch '%s/.probe' 2>/dev/null; then echo 'medium is writable' >&2; exit 99; fi\n"
        "cd \"$PWD\"")
        % ((src,) * 9))


def bitlatch_on_a_read_only_medium(workdir, _build):
    rng = random.Random(61)
    caller = with_flags(user_record(rng, b"Joe User"), 0, 0, 0)
    cases = [
        (["a1", "on", "EXIT"], [b"Cant find exitinfo.bbs! Exiting without doing anything."], 0),
        (["a1", "on", "Joe_User"],
         [b"Changing Joe User's a1 flag to on", b"Runtime error 150 at 0005:0020."], 150),
        (["a1", "on", "ALL"],
         [b"Changing ALL users a1 flag to on", b"Runtime error 150 at 0006:0020."], 150),
    ]
    for args, lines, code in cases:
        with subcase(args=args):
            board = Board()
            os.mkdir(board.file("bbs"))
            files = {"users.bbs": caller, "exitinfo.bbs": exit_record(rng, caller, 0)}
            for name, data in files.items():
                board.write("bbs/" + name, data)
            prefix = read_only_prefix(board, "bbs")
            result = subprocess.run(prefix + bitlatch_command(*args),
                                    cwd=board.file("bbs"), capture_output=True, timeout=120)
            check_equal(result.stdout, BANNER + b"".join(l + b"\r\n" for l in lines),
                        result.stderr)
            check_equal(result.returncode, code)


def verifier_with_its_log_or_directory_on_a_read_only_medium(workdir, _build):
    for medium, code, log_marks in (("logs", 0, None), ("dirs", 1, [b"! ", b"  "])):
        with subcase(medium=medium):
            board = Board()
            os.mkdir(board.file("logs"))
            os.mkdir(board.file("dirs"))
            board.write("logs/ringhold.log", b"")
            board.write("dirs/callback.dir", bytes(RECORD))
            log = board.file("logs/ringhold.log")
            directory = board.file("dirs/callback.dir")
            result = run_nodes(board, road=VALIDATED, log=log, directory=directory,
                               prefix=read_only_prefix(board, medium))
            check_equal(codes(result), [code], result.stderr)
            if medium == "logs":
                # The entry went to the error stream, with the reason.
                check_match(result.stderr, rb"log entry not written to .*ringhold\.log "
                            rb"\(Read-only file system\): \+ \d\d-\d\d \d\d:\d\d - VALIDATED")
                check_equal(len(board.read("dirs/callback.dir")), 2 * RECORD)
            else:
                check_in(b"Read-only file system", result.stderr)
                lines = log_entries(board.read("logs/ringhold.log"), new_file=False)
                check_equal([l[:2] for l in lines], log_marks)
                check_equal(lines[-1][13:], b" - ERR : " + directory.encode())
                check_equal(board.read("dirs/callback.dir"), bytes(RECORD))


# --- a full disk --------------------------------------------------------------
def full_disk_prefix(board, medium, fill_to):
    """A prefix that runs the program with `medium` on a 16 KB tmpfs
    holding what it holds now plus a filler that takes every free page,
    so a write that needs a new page fails (ENOSPC) part-way."""
    src = board.file(medium)
    return namespace_prefix((
        "mkdir '%s.held.'$$ && cp -a '%s/.' '%s.held.'$$/\n"
        "mount -t tmpfs -o size=16k tmpfs '%s'\n"
        "cp -a '%s.held.'$$/. '%s/' && rm -rf '%s.held.'$$\n"
        "dd if=/dev/zero of='%s/filler' bs=512 2>/dev/null || true\n"
        "test \"$(df --output=avail '%s' | tail -1)\" -eq 0\n"
        "cd \"$PWD\"")
        % ((src,) * 9))


def log_on_a_full_disk_gains_no_partial_line(workdir, _build):
    # The log's last page has 30 bytes free: an entry starts to fit.
    old = b"x" * 8160 + b"\r\n"
    for road, code in ((VALIDATED, 0), (ABORT, 1), (USER_ABORT, 5)):
        with subcase(road=road):
            board = Board()
            os.mkdir(board.file("logs"))
            board.write("logs/ringhold.log", old)
            log = board.file("logs/ringhold.log")
            result = run_nodes(board, road=road, log=log,
                               prefix=full_disk_prefix(board, "logs", 8162))
            check_equal(codes(result), [code], result.stderr)
            check_in(b"(No space left on device)", result.stderr)
            check_equal(board.read("logs/ringhold.log"), old)


def directory_on_a_full_disk_gains_no_half_record(workdir, _build):
    board = Board()
    os.mkdir(board.file("dirs"))
    # 141 records: 8178 bytes, 14 free in the last page.
    old = b"".join(b"%012d" % i + bytes(46) for i in range(141))
    board.write("dirs/callback.dir", old)
    directory = board.file("dirs/callback.dir")
    result = run_nodes(board, road=VALIDATED, directory=directory,
                       prefix=full_disk_prefix(board, "dirs", len(old)))
    # The caller was validated (its line is written before the number is
    # registered), but the number could not be registered: then an abort
    # that names the caller, and exit code 1, not a success.
    check_equal(codes(result), [1], result.stderr)
    check_in(b"the number was not registered: No space left on device", result.stderr)
    check_equal(board.read("dirs/callback.dir"), old)
    lines = log_entries(board.read("ringhold.log"))
    check_equal([l[:2] for l in lines], [b"+ ", b"! ", b"  "])
    check_in(b" - ABORTED       - Node 01 Caller 0000000 at ", lines[1])


def bitlatch_exit_on_a_full_disk_keeps_the_old_exchange_file(workdir, _build):
    rng = random.Random(71)
    board = Board()
    os.mkdir(board.file("bbs"))
    caller = with_flags(user_record(rng, b"Joe User"), 0, 0, 0)
    board.write("bbs/users.bbs", caller)
    board.write("bbs/exitinfo.bbs", exit_record(rng, caller, 0))
    before = {n: board.read("bbs/" + n) for n in ("users.bbs", "exitinfo.bbs")}
    result = subprocess.run(
        full_disk_prefix(board, "bbs", 0) + bitlatch_command("a1", "on", "EXIT"),
        cwd=board.file("bbs"), capture_output=True, timeout=120)
    check_equal(result.stdout, BANNER + b"Runtime error 101 at 0002:0030.\r\n",
                result.stderr)
    check_equal(result.returncode, 101)
    check_equal({n: board.read("bbs/" + n) for n in before}, before)


def file_size_limit_on_the_log_and_directory(workdir, _build):
    board = Board()
    limit = 100000
    old_log = b"x" * (limit - 12) + b"\r\n"  # 10 bytes of room: no entry fits
    old_dir = b"".join(b"%012d" % i + bytes(46) for i in range(limit // RECORD))
    board.write("ringhold.log", old_log)
    board.write("callback.dir", old_dir)

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # the program itself ignores it
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    node_dir = board.file("node01")
    os.makedirs(node_dir)
    result = subprocess.run(wrapped(tool("tests", "soak", "scripted_runs"), node_dir,
                                    board.file("ringhold.log"), board.file("callback.dir"),
                                    "1", "7", "600", "1", str(VALIDATED)),
                            capture_output=True, timeout=120, preexec_fn=limited)
    # Validated, but neither the log line nor the number could be
    # written: an abort, every entry on the error stream, nothing torn.
    check_equal(codes(result), [1], result.stderr)
    check_equal(board.read("ringhold.log"), old_log)
    check_equal(board.read("callback.dir"), old_dir)
    check_in(b"the number was not registered: File too large", result.stderr)
    for status in (b"VALIDATED", b"ABORTED", b"ERR : "):
        check_match(result.stderr, rb"log entry not written to .* \(File too large\): "
                    rb"[ +!] \d\d-\d\d \d\d:\d\d - " + status)


CASES = cases(
    case([two_all_runs_on_different_flags_lose_no_change, exit_runs_at_once_lose_no_change,
          the_verifier_reads_whole_records_while_bitlatch_changes_them],
         name="ConcurrencyTest", cost=60),
    case([bitlatch_killed_during_all_leaves_whole_records,
          bitlatch_killed_during_exit_leaves_the_old_or_the_new_record,
          verifier_nodes_killed_at_any_point_leave_whole_lines_and_records],
         name="KillTest", cost=100),
    case([bitlatch_with_files_that_vanish_or_shrink, verifier_with_files_that_vanish_or_shrink],
         name="VanishTest"),
    case([bitlatch_users_file, verifier_log_and_directory], name="WriteErrorTest"),
    case([bitlatch_on_a_read_only_medium,
          verifier_with_its_log_or_directory_on_a_read_only_medium], name="ReadOnlyMediumTest"),
    case([log_on_a_full_disk_gains_no_partial_line, directory_on_a_full_disk_gains_no_half_record,
          bitlatch_exit_on_a_full_disk_keeps_the_old_exchange_file,
          file_size_limit_on_the_log_and_directory], name="DiskFullTest"),
    timeout=900)

if __name__ == "__main__":
    if len(sys.argv) > 2:
        BUILD = os.path.abspath(sys.argv[2])
    sys.exit(run_cases(CASES, sys.argv))
