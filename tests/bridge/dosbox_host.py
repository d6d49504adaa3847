"""A DOS BBS host under Debian's DOSBox for the tests and the demo of
ringhold-bridge, with the agent beside it.

The node's directory is DOSBox's drive C: and the current directory; the
door's DOS files (RINGHOLD.BAT, RHWAIT.COM and any tools) are drive D:, on
the PATH. COM1 is `directserial` on the simulated modem's pseudo-terminal,
as a sysop maps a modem (serial1=directserial realport:ttyUSB0). DOSBox runs
headless (SDL's dummy drivers: no display, no sound device needed) and
carries out HOST.BAT, the host's door step, then ends.

The waits here only keep a broken run from hanging."""

import os
import pwd
import shlex
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import Failure  # noqa: E402
from e2e_support import NOBODY, WRAPPER, copy_for_other_users, private_locks, wrapped  # noqa: E402

DOSBOX = "/usr/bin/dosbox"
RUN_LIMIT = 180.0  # a whole DOSBox run at most
WAIT_LIMIT = 30.0  # one event at most


def errorlevel_lines(target):
    """DOS batch lines that write the errorlevel, 0 to 255, into `target`
    (IF ERRORLEVEL N is true for N and above, so the test runs from 255
    down)."""
    lines = ["IF ERRORLEVEL %d GOTO LEVEL%d" % (n, n) for n in range(255, 0, -1)]
    lines += ["ECHO 0> %s" % target, "GOTO LEVELEND"]
    for n in range(255, 0, -1):
        lines += [":LEVEL%d" % n, "ECHO %d> %s" % (n, target), "GOTO LEVELEND"]
    return lines + [":LEVELEND"]


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return None


def process_state(pid):
    """The state letter of /proc/PID/stat (R, S, T ...), None when gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except FileNotFoundError:
        return None
    return stat[stat.rindex(")") + 2]


def holds(pid, device):
    """Whether the process has `device` open."""
    wanted = os.stat(device).st_rdev
    try:
        names = os.listdir("/proc/%d/fd" % pid)
    except FileNotFoundError:
        return False
    for name in names:
        try:
            if os.stat("/proc/%d/fd/%s" % (pid, name)).st_rdev == wanted:
                return True
        except OSError:
            pass
    return False


def wait_until(predicate, what, limit=WAIT_LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    raise Failure("never saw %s" % what)


class HostUser:
    """The BBS's user, as whom the bridge and DOSBox run and who owns the node
    directories (the bridge refuses root and serves only its own user's
    nodes). Run as root, the programs are started through setpriv as `uid`
    (nobody unless told), from copies that user can reach, and the bridge
    with a lock directory of its own (private_locks); run as another user,
    as that user."""

    def __init__(self, uid=NOBODY):
        self.root = os.geteuid() == 0
        entry = pwd.getpwuid(uid if self.root else os.getuid())
        self.uid, self.gid, self.name = entry.pw_uid, entry.pw_gid, entry.pw_name
        self.prefix = []
        if self.root:
            setpriv = shutil.which("setpriv")
            if setpriv is None:
                raise Failure("running as root, and setpriv is not there to run the bridge as "
                              "the BBS's user")
            self.prefix = [setpriv, "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                           "--clear-groups"]

    def program(self, path):
        """`path`, or a copy of it the user can run."""
        return copy_for_other_users(path) if self.root else path

    def give(self, *paths):
        """Makes the paths (directories with all they hold) the user's."""
        if not self.root:
            return
        for top in paths:
            os.chown(top, self.uid, self.gid)
            for base, dirs, files in os.walk(top):
                for name in dirs + files:
                    os.chown(os.path.join(base, name), self.uid, self.gid, follow_symlinks=False)

    def bridge_prefix(self):
        """The prefix of the bridge's command line."""
        return private_locks(self.prefix) if self.root else []


class DosboxHost:
    """DOSBox on `device` with drive C: `node_dir` and drive D: `door_dir`,
    running `host_lines` as HOST.BAT in C:."""

    def __init__(self, workdir, node_dir, door_dir, device, host_lines, name="dosbox",
                 user=None):
        self.workdir = workdir
        self.device = device
        self.output_path = os.path.join(workdir, name + "-output.txt")
        home = os.path.join(workdir, name + "-home")  # DOSBox keeps nothing in the real one
        os.makedirs(home, exist_ok=True)
        if user is not None:
            user.give(home)
        with open(os.path.join(door_dir, "HOST.BAT"), "wb") as f:
            f.write(("\r\n".join(["@ECHO OFF"] + host_lines) + "\r\n").encode("latin-1"))
        if not device.startswith("/dev/"):
            raise Failure("DOSBox takes ports under /dev only, not %s" % device)
        self.conf_path = os.path.join(workdir, name + ".conf")
        with open(self.conf_path, "w", encoding="latin-1") as f:
            f.write("\n".join([
                "[sdl]", "output=surface",
                "[cpu]", "core=normal", "cycles=fixed 20000",
                "[mixer]", "nosound=true",
                "[speaker]", "pcspeaker=false", "tandy=off", "disney=false",
                "[sblaster]", "sbtype=none", "[gus]", "gus=false", "[midi]", "mpu401=none",
                "[serial]", "serial1=directserial realport:%s" % device[len("/dev/"):],
                "serial2=disabled",
                "[autoexec]",
                'mount c "%s"' % node_dir, 'mount d "%s"' % door_dir,
                "SET PATH=D:\\;Z:\\", "C:", "CALL D:\\HOST.BAT", "EXIT", ""]))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=home)
        self.output = open(self.output_path, "wb")
        prefix = user.prefix if user is not None else []
        self.proc = subprocess.Popen(prefix + [DOSBOX, "-conf", self.conf_path], env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.output,
                                     stderr=subprocess.STDOUT, cwd=workdir)

    @property
    def pid(self):
        return self.proc.pid

    def state(self):
        return process_state(self.proc.pid)

    def wait_holding_port(self):
        wait_until(lambda: holds(self.proc.pid, self.device) or self.proc.poll() is not None,
                   "DOSBox open %s" % self.device)
        # A short HOST.BAT may be over between two looks (a loaded machine):
        # that DOSBox had the port open shows in its output.
        opened = "Serial1: Opening %s\n" % self.device[len("/dev/"):]
        if self.proc.poll() is not None and (self.proc.returncode != 0 or
                                             opened not in (read_text(self.output_path) or "")):
            raise Failure("DOSBox ended at once (%d):\n%s" % (self.proc.returncode,
                                                               self.dump()))

    def wait(self, limit=RUN_LIMIT):
        """Waits for DOSBox to end (HOST.BAT done); its exit code."""
        try:
            return self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise Failure("DOSBox did not end within %d s (state %s)" % (limit, self.state()))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)  # a stopped process cannot end
            self.proc.kill()
            self.proc.wait()
        self.output.close()

    def dump(self):
        text = read_text(self.output_path) or ""
        return "\n".join(line for line in text.splitlines() if "ALSA" not in line)[-3000:]


def door_program(workdir, ringhold):
    """The program the agent runs as the door: ringhold itself, or, under
    RINGHOLD_TEST_WRAPPER, a script that runs it under the wrapper (the agent
    runs its door with no arguments). The script execs, so the door keeps
    the process id the agent started."""
    if not WRAPPER:
        return ringhold
    path = os.path.join(workdir, "wrapped-ringhold")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec %s\n" % " ".join(shlex.quote(a) for a in wrapped(ringhold)))
    os.chmod(path, 0o755)
    return path


class Agent:
    """ringhold-bridge for `dirs` as `user` (a HostUser), its journal in a
    file; the agent and the door it runs are under RINGHOLD_TEST_WRAPPER
    when it is set. `args`: more options. `started` False: it is not waited
    for (a start it refuses). `wrap_door` False: the door (a test's script)
    runs as it is; `wrap` False: the agent too."""

    def __init__(self, workdir, agent, ringhold, dirs, name="agent", user=None, args=(),
                 started=True, wrap_door=True, wrap=True):
        self.user = user or HostUser()
        self.journal_path = os.path.join(workdir, name + "-journal.txt")
        self.journal_file = open(self.journal_path, "wb")
        door = self.user.program(ringhold)
        if wrap_door:
            door = door_program(workdir, door)
        command = [self.user.program(agent), "--ringhold", door] + list(args) + list(dirs)
        self.proc = subprocess.Popen(
            self.user.bridge_prefix() + (wrapped(*command) if wrap else command),
            stdin=subprocess.DEVNULL, stdout=self.journal_file, stderr=subprocess.STDOUT)
        if not started:
            return
        self.wait_for("ringhold-bridge: running ")
        for d in dirs:
            self.wait_for(d + ": watching for RINGHOLD.REQ")

    def lock_directory(self):
        """The bridge's /var/lock, as this process reaches it."""
        # On Debian /var/lock is a link to /run/lock, which a link under
        # /proc/PID/root would take from this process's root: resolve it here.
        if self.user.root:
            return "/proc/%d/root%s" % (self.proc.pid, os.path.realpath("/var/lock"))
        return "/var/lock"

    def journal(self):
        return read_text(self.journal_path) or ""

    def lines(self):
        return self.journal().splitlines()

    def wait_for(self, text, limit=WAIT_LIMIT):
        """Waits for a journal line holding `text`; that line."""
        def found():
            for line in self.lines():
                if text in line:
                    return line
            if self.proc.poll() is not None:
                raise Failure("ringhold-bridge ended (%s) before %r:\n%s"
                              % (self.proc.returncode, text, self.journal()))
            return None
        try:
            return wait_until(found, "%r in the journal" % text, limit)
        except Failure:
            raise Failure("the journal never said %r:\n%s" % (text, self.journal()))

    def terminate(self, limit=WAIT_LIMIT):
        """SIGTERM; its exit code."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise Failure("ringhold-bridge did not end within %d s of SIGTERM" % limit)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=WAIT_LIMIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.journal_file.close()


def door_files(door_dir, dos_dir, extra=()):
    """Copies the door's DOS files (and test tools) into `door_dir`."""
    os.makedirs(door_dir, exist_ok=True)
    for path in [os.path.join(dos_dir, "RINGHOLD.BAT"), os.path.join(dos_dir, "RHWAIT.COM")] + \
            list(extra):
        shutil.copy(path, os.path.join(door_dir, os.path.basename(path)))
