"""Shared pieces of the end-to-end tests: the command that starts a
program under test, the simulated modem as a child process, a scratch
directory per test, and bounded waits.

The waits here only keep a broken run from hanging; no test asserts on how
long anything took."""

import atexit
import json
import mmap
import os
import re
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "sim_modem.py")
sys.path.insert(0, HERE)

import sim_modem  # noqa: E402

WAIT_LIMIT = 20.0

# The programs under test (ringhold, ringhold-dir, bitlatch and the C++
# tools of the tests) run under this command when RINGHOLD_TEST_WRAPPER
# names one, split as a shell splits it: scripts/run-tests runs the
# end-to-end, fault and soak tests once more under valgrind's memcheck.
WRAPPER = shlex.split(os.environ.get("RINGHOLD_TEST_WRAPPER", ""))

# Where a test puts what another user must reach (a copy of a program, a
# node directory of the BBS's user), and the TMPDIR of the wrapper, which
# valgrind writes its files in as whichever user runs it: the directory
# RINGHOLD_OTHER_USERS_TMPDIR names, else the test's own TMPDIR (the build
# tree's test-tmp, sticky and writable by all). The build tree may lie where
# only its owner may enter (root's home is 0700): scripts/run-tests names one
# outside it, which other users can reach.
OTHER_USERS_TMPDIR = os.environ.get("RINGHOLD_OTHER_USERS_TMPDIR") or tempfile.gettempdir()


def wrapped(path, *args):
    """The command line that starts the program at `path` with `args`,
    under the wrapper. A prefix that changes the user or the mounts goes
    before it, so that the wrapper runs as that user too."""
    if not WRAPPER:
        return [path] + list(args)
    return ["env", "TMPDIR=" + OTHER_USERS_TMPDIR] + WRAPPER + [path] + list(args)


# The user a test runs a program as when the program must not have root's
# right to pass file modes.
NOBODY = 65534


class Failure(Exception):
    pass


# The activity log: the header block a new log starts with, an entry line
# (mark, status, the text after it) and the mark of each status that has one.
LOG_HEADER = re.compile(rb"\r\n%{48}\r\n%%% Ringhold v0\.50b Log File % \d\d-\d\d % \d\d:\d\d %%%\r\n"
                        rb"%{48}\r\n\r\n")
LOG_ENTRY = re.compile(rb"^([ +*#!]) \d\d-\d\d \d\d:\d\d( - [A-Z ]{13} - | - ERR : )(.*)$")
LOG_MARKS = {b" - VALIDATED     - ": b"+", b" - USER ABORT    - ": b"*", b" - PHONE DUPE    - ": b"#",
             b" - LOST CARRIER  - ": b"!", b" - ABORTED       - ": b"!"}
LOG_ABORTED, LOG_ERR = b" - ABORTED       - ", b" - ERR : "


def log_entries(data, new_file=True):
    """The entry lines of an activity log, checked whole: the header block at
    the start (when the run made the file: `new_file`), no torn last line,
    every line an entry of the log's vocabulary with no lone CR or LF in it,
    the right mark for its status, every ABORTED line right followed by its
    ERR line and every ERR line right after an ABORTED one. Raises
    AssertionError naming the first fault (not an assert: python -O keeps it)."""
    def expect(condition, message):
        if not condition:
            raise AssertionError(message)
    if new_file:
        head = LOG_HEADER.match(data)
        expect(head, "the log does not start with its header block: %r" % data[:120])
        data = data[head.end():]
    expect(not data or data.endswith(b"\r\n"), "the log ends in a torn line: %r" % data[-80:])
    lines = data.split(b"\r\n")[:-1]
    statuses = []
    for i, line in enumerate(lines):
        m = LOG_ENTRY.match(line)
        expect(m and b"\r" not in line and b"\n" not in line,
               "log line %d is not a whole entry (torn or interleaved?): %r" % (i, line))
        expect(m.group(1) == LOG_MARKS.get(m.group(2), b" "), "wrong mark: %r" % line)
        statuses.append(m.group(2))
    for i, status in enumerate(statuses):
        if status == LOG_ABORTED:
            expect(i + 1 < len(lines) and statuses[i + 1] == LOG_ERR,
                   "ABORTED without its ERR line: %r" % lines[i])
        if status == LOG_ERR:
            expect(i > 0 and statuses[i - 1] == LOG_ABORTED,
                   "an ERR line not right after its ABORTED line: %r" % lines[i])
    return lines


def log_callers(lines, caller):
    """{name: [status, ...]} of the entry lines (as log_entries returns them)
    other than ERR lines, the names in the order they first appear; `caller`
    is a pattern (bytes) for the text after the status whose group 1 is the
    caller's name. Raises AssertionError for a line that names no caller."""
    by_name = {}
    for line in lines:
        m = LOG_ENTRY.match(line)
        if m.group(2) == LOG_ERR:
            continue
        name = re.match(caller, m.group(3))
        if not name:
            raise AssertionError("a log line of no run: %r" % line)
        by_name.setdefault(name.group(1).decode("latin-1"), []).append(m.group(2))
    return by_name


def as_unprivileged():
    """The command prefix that runs a program as nobody (setpriv), when the
    tests run as root; [] otherwise, when file modes already deny the
    runner. Put it before wrapped(...)."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        raise Failure("running as root, and setpriv is not there to drop to nobody")
    return [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def private_locks(command):
    """`command` (a list, the prefix of a program's command line: put it
    before as_unprivileged() and wrapped(...)) run in a mount namespace of
    its own with an empty tmpfs over /var/lock (on Debian a link to
    /run/lock), sticky and writable by all as the real one is. Every test
    that opens a device runs its programs so: the UUCP locks other programs
    leave on this machine cannot fail the test, and the test leaves none
    there. Needs root, as the mount tests do; without it the test fails and
    says why."""
    if os.geteuid() != 0:
        raise Failure("a lock directory of the test's own needs root: a private mount namespace "
                      "(unshare -m) with a tmpfs over /var/lock")
    script = 'mount -t tmpfs -o mode=1777 ringhold-locks /var/lock && exec "$@"'
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"] + list(command)


def machine_lock_directory(lock_name, lock_text, command):
    """`command` (a list, put before private_locks(...)) run in a mount
    namespace of its own that stands in for this machine: a tmpfs over
    /var/lock, sticky and writable by all as the real one is, holding the
    lock file `lock_name` with `lock_text`, root's and mode 0644, as another
    program may leave one. So a test shows that private_locks() hides what
    is in the machine's lock directory, and that without it the program
    sees it, and no test writes this machine's /var/lock. Needs root."""
    check(os.geteuid() == 0, "a lock directory standing in for this machine's needs root: a "
          "private mount namespace (unshare -m) with a tmpfs over /var/lock")
    script = ('mount -t tmpfs -o mode=1777 machine-locks /var/lock && '
              'printf %s "$1" > "/var/lock/$2" && chmod 644 "/var/lock/$2" && shift 2 && '
              'exec "$@"')
    return (["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", lock_text,
             lock_name] + list(command))


# A command name any local user may give a process of its own (14 bytes):
# printed raw, it retitles and clears the sysop's terminal. And as the
# programs show it.
HOSTILE_NAME = b"\x1b]2;OWNED\x07\x1b[2J"
HOSTILE_NAME_SHOWN = "\\x1B]2;OWNED\\x07\\x1B[2J"

RENAMED = """import signal, sys
with open("/proc/self/comm", "wb") as comm:
    comm.write(bytes.fromhex(sys.argv[1]))
print("renamed", flush=True)
signal.pause()
"""


def renamed_process(name, prefix=()):
    """A live process (run after `prefix`, setpriv say) that has named
    itself `name` (bytes, at most 15) by writing /proc/self/comm, as any
    local user may; the Popen, once the name is set. Kill it and wait."""
    proc = subprocess.Popen(list(prefix) + ["/usr/bin/python3", "-c", RENAMED, name.hex()],
                            stdout=subprocess.PIPE)
    check(proc.stdout.readline() == b"renamed\n", "the renamed process did not start")
    proc.stdout.close()
    with open("/proc/%d/comm" % proc.pid, "rb") as comm:
        check(comm.read() == name + b"\n", "the process did not take the name")
    return proc


class SystemLog:
    """A system log of the test's own: a datagram socket in `workdir` that
    stands for /dev/log. prefix(command) is `command` (the prefix of a
    program's command line: put it before as_unprivileged() and
    wrapped(...)) run in a mount namespace of its own whose /dev/log is this
    socket (tests/dev_log_of_its_own.py); lines() are the datagrams it has
    received since. Every run of the door that may write a syslog line (one
    that tests the line, one without a readable rv.cfg, which cannot say
    SYSLOG NO) runs so: no test writes to this machine's system log. Needs
    root, as the mount tests do; without it the test fails and says why."""

    HELPER = os.path.join(HERE, "dev_log_of_its_own.py")

    def __init__(self, workdir, name="dev-log"):
        self.path = os.path.join(workdir, name)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        os.chmod(self.path, 0o666)  # as /dev/log: every user may send
        self.socket.setblocking(False)

    def prefix(self, command=()):
        if os.geteuid() != 0:
            raise Failure("a system log of the test's own needs root: a private mount namespace "
                          "(unshare -m) with a /dev of its own")
        return (["unshare", "-m", "--propagation", "private", sys.executable, self.HELPER,
                 self.path] + list(command))

    def lines(self):
        got = []
        while True:
            try:
                got.append(self.socket.recv(65536))
            except BlockingIOError:
                return got

    def close(self):
        self.socket.close()


# One line of the system log as the door sends it: "<PRI>Mmm dd hh:mm:ss
# ringhold[PID]: TEXT"; groups: the priority, the pid, the text.
SYSLOG_LINE = re.compile(rb"<(\d+)>[A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d ringhold\[(\d+)\]: (.*)\Z",
                         re.S)


def unreachable_by_others(path):
    """Why other users cannot enter `path` and write in it, as a sticky
    directory writable by all lets them; None when they can."""
    path = os.path.realpath(path)
    mode = os.stat(path).st_mode
    if mode & 0o1777 != 0o1777:
        return "%s has mode %04o, not 1777" % (path, stat.S_IMODE(mode))
    parent = os.path.dirname(path)
    while True:
        mode = os.stat(parent).st_mode
        if not mode & stat.S_IXOTH:
            return "%s (mode %04o) is closed to other users" % (parent, stat.S_IMODE(mode))
        if parent == "/":
            return None
        parent = os.path.dirname(parent)


def directory_for_other_users(prefix):
    """A new directory (mode 0755) in OTHER_USERS_TMPDIR, which other users
    can reach: what the test hands another user goes there. The caller
    removes it. Run as root (when other users come in), a Failure when they
    could not reach it, saying what to do."""
    if os.geteuid() == 0:
        why = unreachable_by_others(OTHER_USERS_TMPDIR)
        if why:
            raise Failure("other users cannot reach the tests' files: %s; set "
                          "RINGHOLD_OTHER_USERS_TMPDIR to a directory of mode 1777 they can "
                          "reach (scripts/run-tests does)" % why)
    directory = tempfile.mkdtemp(prefix=prefix, dir=OTHER_USERS_TMPDIR)
    os.chmod(directory, 0o755)
    return directory


def copy_for_other_users(program):
    """A copy of the program at `program` that another user can run, in a
    directory of its own (removed when this process ends). The build tree
    may lie where only its owner may enter (root's home is 0700, and so are
    the homes Debian 12 makes), and a program that runs under the wrapper
    is opened by valgrind as that other user."""
    directory = directory_for_other_users("ringhold-bin-")
    atexit.register(shutil.rmtree, directory, True)
    copy = os.path.join(directory, os.path.basename(program))
    shutil.copy(program, copy)
    os.chmod(copy, 0o755)
    return copy


def check(condition, message):
    if not condition:
        raise Failure(message)


class Sim:
    """The simulated modem, serving `scenario` over RFC 2217 or a pty."""

    def __init__(self, workdir, scenario, pty=False, name="sim"):
        self.scenario_path = os.path.join(workdir, name + "-scenario.json")
        self.transcript_path = os.path.join(workdir, name + "-transcript.jsonl")
        with open(self.scenario_path, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        command = [sys.executable, SIM, "--scenario", self.scenario_path,
                   "--transcript", self.transcript_path]
        if pty:
            command.append("--pty")
        # Our end of its standard input: when this process dies, the pipe
        # closes and the simulator ends too.
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     cwd=workdir)
        first = self.proc.stdout.readline().decode().split()
        check(len(first) == 2, "simulator did not start: %r" % first)
        self.port = int(first[1]) if first[0] == "PORT" else None
        self.pty = first[1] if first[0] == "PTY" else None

    @property
    def url(self):
        return "rfc2217://127.0.0.1:%d" % self.port

    @property
    def device(self):
        return self.url if self.port is not None else self.pty

    def events(self):
        try:
            return sim_modem.load_transcript(self.transcript_path)
        except (FileNotFoundError, json.JSONDecodeError):
            return []

    def wait_for(self, predicate, what):
        """Waits until some transcript event satisfies `predicate`."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            for event in self.events():
                if predicate(event):
                    return event
            time.sleep(0.01)
        raise Failure("the modem never saw %s; transcript:\n%s" % (what, self.dump()))

    def wait_for_caller_text(self, wanted):
        """Waits until the bytes that reached the caller end with `wanted`."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            if self.to_caller().endswith(wanted):
                return
            time.sleep(0.01)
        raise Failure("the caller never got %r; transcript:\n%s" % (wanted[-60:], self.dump()))

    def to_caller(self):
        return sim_modem.to_caller_bytes(self.events())

    def tell(self, line):
        """A line on the modem's standard input ("release-slave", "go NAME")."""
        self.proc.stdin.write(line.encode("latin-1") + b"\n")
        self.proc.stdin.flush()

    def release_slave(self):
        """In pty mode: the modem closes its own descriptor of the slave side,
        so that only the processes that open the slave path hold it."""
        self.tell("release-slave")
        self.wait_for(lambda e: e["event"] == "slave", "the slave side released")

    def dump(self):
        return "\n".join(json.dumps(e) for e in self.events()[-60:])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Probe:
    """The line_probe tool: the driver layer over a real line. `prefix` goes
    before the wrapped command (another user, a mount namespace)."""

    def __init__(self, binary, prefix=()):
        self.proc = subprocess.Popen(list(prefix) + wrapped(binary), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)

    def ask(self, command, answers=1):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()
        lines = [self.proc.stdout.readline().decode().rstrip("\n") for _ in range(answers)]
        return lines[0] if answers == 1 else lines

    def open(self, device, lockbaud=0, flow="-", lock_directory=""):
        ax, reason = self.ask("open %s %d %s %s" % (device, lockbaud, flow, lock_directory),
                              answers=2)
        return ax, reason[len("reason "):]

    def notices(self):
        """The lines the driver showed the sysop since the last look."""
        self.proc.stdin.write(b"notices\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline().decode().rstrip("\n")
            if line in ("end", ""):
                return lines
            lines.append(line[len("notice "):])

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.close()
                self.proc.wait(timeout=10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


def listening(port):
    """Whether something listens on loopback TCP `port` (from /proc, so that
    looking does not make a connection)."""
    wanted = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[1].endswith(wanted) and fields[3] == "0A":
                        return True
        except FileNotFoundError:
            pass
    return False


class Ser2net:
    """Debian's ser2net relaying RFC 2217 to the simulated modem's RFC 2217
    port: one instance on a free loopback port of its own, run as an
    ordinary process (no systemd, no UUCP locking, its pid file here)."""

    BINARY = shutil.which("ser2net") or "/usr/sbin/ser2net"

    def __init__(self, workdir, sim, name="ser2net"):
        check(os.path.exists(self.BINARY), "ser2net is not installed (Debian package ser2net; "
              "scripts/lib.sh installs it)")
        self.log_path = os.path.join(workdir, name + ".log")
        self.system_log = SystemLog(workdir, name + "-dev-log")
        config = os.path.join(workdir, name + ".yaml")
        # The free port is found by binding and letting go; another test may
        # take it meanwhile, and ser2net then says so: try another.
        for _ in range(10):
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
            probe.close()
            with open(config, "w") as f:
                f.write("connection: &node\n"
                        "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                        "  connector: telnet(rfc2217),tcp,127.0.0.1,%d\n" % (self.port, sim.port))
            log = open(self.log_path, "w")
            # ser2net writes to syslog too: as root, to a system log of its
            # own (another user cannot make one, and sends where ser2net does).
            command = [self.BINARY, "-n", "-d", "-u", "-c", config, "-P",
                       os.path.join(workdir, name + ".pid")]
            self.proc = subprocess.Popen(
                self.system_log.prefix(command) if os.geteuid() == 0 else command,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            log.close()
            deadline = time.monotonic() + WAIT_LIMIT
            while time.monotonic() < deadline and self.proc.poll() is None:
                if listening(self.port):
                    return
                if "Unable to startup" in self.log():
                    break
                time.sleep(0.02)
            self.stop()
        raise Failure("ser2net did not start; its output:\n" + self.log())

    @property
    def url(self):
        return "rfc2217://127.0.0.1:%d" % self.port

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=2)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def free_refusing_port():
    """A loopback port where nothing listens, held by a bound socket that
    does not listen (connections to it are refused) for as long as the
    returned socket lives."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind(("127.0.0.1", 0))
    return holder, holder.getsockname()[1]


def run_cases(cases, argv, other_users=()):
    """argv: [script, CASE, ARGS...]. Runs the case in a fresh directory,
    one other users can reach (directory_for_other_users) for the cases
    named in `other_users` (or for all, when it is True), which hand it to
    another user. [script, --list] prints the names of the cases, one a line
    (CTest takes its tests from that)."""
    if argv[1:] == ["--list"]:
        print("\n".join(cases))
        return 0
    name = argv[1]
    try:
        if other_users is True or name in other_users:
            workdir = directory_for_other_users("ringhold-e2e-")
        else:
            workdir = tempfile.mkdtemp(prefix="ringhold-e2e-")
    except Failure as failure:
        print("FAIL %s: %s" % (name, failure))
        return 1
    try:
        cases[name](workdir, *argv[2:])
    except Failure as failure:
        print("FAIL %s: %s" % (name, failure))
        print("(work directory kept: %s)" % workdir)
        return 1
    shutil.rmtree(workdir, ignore_errors=True)
    print("PASS %s" % name)
    return 0


def list_test_groups(namespace):
    """For a unittest script's --list: the names of the TestCase classes in
    `namespace` (a module's globals) that hold tests, one a line, in the
    order they are defined (CTest runs each group as a test)."""
    loader = unittest.TestLoader()
    for name, value in list(namespace.items()):
        if (isinstance(value, type) and issubclass(value, unittest.TestCase) and
                loader.getTestCaseNames(value)):
            print(name)
    return 0


class LineSession:
    """A simulated modem and the probe tool with the line open on it."""

    def __init__(self, workdir, probe_binary, scenario, pty=False, lockbaud=0, flow="-"):
        self.sim = Sim(workdir, scenario, pty=pty)
        # A pseudo-terminal is a device: its lock goes in a lock directory of
        # the test's own.
        self.probe = Probe(probe_binary, prefix=private_locks([]) if pty else ())
        self.lockbaud = lockbaud
        self.flow = flow

    def __enter__(self):
        try:
            ax, reason = self.probe.open(self.sim.device, self.lockbaud, self.flow)
            check(ax == "ax 1954", "04h answered %s (%s)" % (ax, reason))
            check(reason == "", "an open line gives no reason, got %r" % reason)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        self.probe.close()
        self.sim.stop()
        return False


# The memory bounds of the tests that measure a program's peak resident
# size (peak_of). In the normal build the peak itself stays under
# PEAK_BOUND. Under AddressSanitizer (its shadow memory and allocator) and
# under a wrapper such as valgrind (its own memory) the base is theirs, so
# there the bound is on the growth alone: the heavy run may not take more
# than GROWTH_BOUND more than a light one.
PEAK_BOUND = 16 << 20
GROWTH_BOUND = 8 << 20


def built_with_address_sanitizer(program):
    """Looked for in a mapping of the file, not read into a copy."""
    with open(program, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as image:
        return image.find(b"__asan_init") >= 0


def measured_under(program):
    """What else counts in a program's peak besides the program: the
    sanitizer or the wrapper's name, or "" for the program alone."""
    if built_with_address_sanitizer(program):
        return "AddressSanitizer"
    return os.path.basename(WRAPPER[0]) if WRAPPER else ""


# Starts a program and writes its peak resident size (ru_maxrss from wait4,
# KiB) to a file: python3 -I -S -c PEAK_LAUNCHER PEAK_FILE PROGRAM ARGS...
# The kernel keeps in a child's peak the memory it had before its exec: a
# child forked by a test would start with all of the test's, one forked
# by this bare interpreter with about 5 MiB, the floor of every figure.
PEAK_LAUNCHER = """
import os, sys
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write("%d" % usage.ru_maxrss)
sys.exit(os.waitstatus_to_exitcode(status))
"""


def peak_of(program, args, cwd, out_path, timeout=900):
    """The exit code and the peak resident size in bytes of one run, its
    output in `out_path` and its errors in `out_path`.err. Under
    AddressSanitizer the quarantine, which keeps freed blocks unused up to
    256 MiB by design, is cut to 1 MiB: it would count freed blocks as the
    program's memory."""
    peak_path = out_path + ".peak"
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1"
    with open(out_path, "wb") as out, open(out_path + ".err", "wb") as errors:
        code = subprocess.run([sys.executable, "-I", "-S", "-c", PEAK_LAUNCHER, peak_path] +
                              wrapped(program, *args), cwd=cwd, stdout=out, stderr=errors,
                              env=env, timeout=timeout).returncode
    with open(peak_path) as f:
        return code, int(f.read()) * 1024
