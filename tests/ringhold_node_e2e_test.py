#!/usr/bin/python3
"""The built ringhold as it runs on a real node, over RFC 2217 to the
simulated modem (and once over a pseudo-terminal): a host that starts the
door with arguments, the wall clock stepped under a running call, a modem
that does not hang up, two nodes validating two accounts on one number at
the same moment, phone fields that hold modem commands, and local callbacks
dialled in ten digits.

    ringhold_node_e2e_test.py CASE RINGHOLD RINGHOLD-DIR

The clock cases step the wall clock with libfaketime (Debian package
faketime), the monotonic clock left real. libfaketime cannot be preloaded
into a program built with AddressSanitizer: in that build those cases say
so and end with exit code 77, which CTest reports as skipped; they run in
the normal build.
"""

import functools
import glob
import grp
import os
import pwd
import re
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (Failure, Sim, as_unprivileged, built_with_address_sanitizer,  # noqa: E402
                         check, copy_for_other_users, machine_lock_directory, private_locks,
                         run_cases, wrapped)
from ringhold_line_e2e_test import (STAMP, TO_THE_CALLBACK, answer, base_settings,  # noqa: E402
                                    exit_info, password, with_setting)

SKIPPED = 77
GOOD = "Welcome aboard!\r\n"


def write_node(directory, settings, exitinfo):
    os.makedirs(directory, exist_ok=True)
    for name, text in (("good.txt", GOOD), ("bad.txt", "Sorry.\r\n")):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text.encode())
    with open(os.path.join(directory, "rv.cfg"), "wb") as f:
        f.write("".join("%s %s\r\n" % pair for pair in settings).encode("latin-1"))
    with open(os.path.join(directory, "exitinfo.bbs"), "wb") as f:
        f.write(exitinfo)


class Door:
    """ringhold started in `directory` as a BBS starts a door, running."""

    def __init__(self, ringhold, directory, args=(), env=None, prefix=()):
        self.directory = directory
        self.proc = subprocess.Popen(list(prefix) + wrapped(ringhold, *args), cwd=directory,
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, timeout=120):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise Failure("ringhold did not end within %d s; out %r" % (timeout, out[-400:]))
        self.code, self.out, self.err = self.proc.returncode, out, err
        return self

    def log_lines(self, name="rh.log"):
        with open(os.path.join(self.directory, name), "rb") as f:
            return [line for line in f.read().split(b"\r\n")
                    if line and not line.startswith(b"%")]

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def run_door(ringhold, workdir, scenario, settings_changes=(), args=(), exitinfo=None,
             pty=False):
    sim = Sim(workdir, scenario, pty=pty)
    settings = base_settings(sim.device)
    for key, value in settings_changes:
        # None drops the key.
        settings = with_setting(settings, key, value) if value is not None else \
            [(k, v) for k, v in settings if k != key]
    write_node(workdir, settings, exitinfo if exitinfo is not None else exit_info())
    # A pseudo-terminal is a device: its lock goes in a lock directory of
    # the test's own.
    door = Door(ringhold, workdir, args, prefix=private_locks([]) if pty else ())
    try:
        door.finish()
    finally:
        door.kill()
        sim.stop()
    return door, sim


def commands(sim):
    return [e["text"] for e in sim.events() if e["event"] == "command"]


def check_validated(door, sim, number=b"5551234"):
    check(door.code == 0, "exit code %d; out %r; err %r" % (door.code, door.out[-400:],
                                                            door.err[-400:]))
    lines = door.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"\\+ " + STAMP + b" - VALIDATED     - John Doe at " +
                                           number, lines[0]) is not None, "log %r" % lines)
    check(GOOD.encode() in sim.to_caller(), "the caller heard the goodbye")


VALIDATING_CALLER = {"5551234": {"answer": "connect", "delay": 0.5,
                                 "caller": password("secret")}}

# --- 1. Door arguments -----------------------------------------------------


def door_arguments_are_ignored(workdir, ringhold, _ringhold_dir):
    """A host that passes a node number, a port and a drop file gets a door
    run as usual; only the exact sysop options act."""
    scenario = {"carrier": True, "caller": TO_THE_CALLBACK, "numbers": VALIDATING_CALLER}
    door, sim = run_door(ringhold, workdir, scenario, args=["1", "/dev/ttyS0", "DOOR.SYS",
                                                             "--frobnicate"])
    check_validated(door, sim)
    check(b"Usage" not in door.out + door.err, "no usage text: %r" % door.err)


# --- 2. Clock steps --------------------------------------------------------


def faketime_library():
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
    if not found:
        raise Failure("libfaketime is not installed (Debian package faketime); "
                      "scripts/lib.sh's RINGHOLD_PACKAGES lists it")
    return found[0]


class SteppedClock:
    """The environment that starts a program under libfaketime with a wall
    clock the test can step while the program runs (the monotonic clock
    stays real), and the stepping itself."""

    def __init__(self, workdir):
        self.rc = os.path.join(workdir, "faketime.rc")
        self.offset = 0
        self.set(0)
        self.env = dict(os.environ, LD_PRELOAD=faketime_library(),
                        FAKETIME_TIMESTAMP_FILE=self.rc, FAKETIME_NO_CACHE="1",
                        FAKETIME_DONT_FAKE_MONOTONIC="1")

    def set(self, offset):
        self.offset = offset
        # Replaced whole, so the library never reads a half-written file.
        with open(self.rc + ".new", "w") as f:
            f.write("%+d\n" % offset)
        os.replace(self.rc + ".new", self.rc)


def stamp_matches_offset(line, offset):
    """Whether the log line's date and time (MM-DD HH:MM) is the wall clock
    moved by `offset` seconds, within a few minutes."""
    match = re.match(rb". (\d\d)-(\d\d) (\d\d):(\d\d) ", line)
    if match is None:
        return False
    month, day, hour, minute = (int(g) for g in match.groups())
    for slack in range(-180, 181, 30):
        t = time.localtime(time.time() + offset + slack)
        if (t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min) == (month, day, hour, minute):
            return True
    return False


def clock_step(workdir, ringhold, offset, at):
    """A whole validating run with the wall clock stepped by `offset`
    seconds `at` "menu" (while the caller reads the first question) or
    "carrier" (while the door waits for the callback's carrier)."""
    if built_with_address_sanitizer(ringhold):
        print("SKIP: %s is built with AddressSanitizer, under which libfaketime cannot be "
              "preloaded; the clock-step cases run in the normal build" % ringhold)
        sys.exit(SKIPPED)
    clock = SteppedClock(workdir)
    gate = os.path.join(workdir, "stepped")
    menu = "Which number is your modem connected to now: "
    if at == "menu":
        caller = [{"wait_for": menu}, {"wait_for_purge": True}, {"wait_for_file": gate},
                  {"sleep": 3}, {"type": "1\r", "echoed": True}] + TO_THE_CALLBACK[3:]
        numbers = VALIDATING_CALLER
    else:
        caller = TO_THE_CALLBACK
        numbers = {"5551234": dict(VALIDATING_CALLER["5551234"], wait_for_file=gate, delay=3)}
    sim = Sim(workdir, {"carrier": True, "caller": caller, "numbers": numbers})
    write_node(workdir, with_setting(with_setting(base_settings(sim.url), "MODEMTIMEOUT", "20"),
                                     "MAXATTEMPTS", "1"), exit_info())
    door = Door(ringhold, workdir, env=clock.env)
    try:
        if at == "menu":
            sim.wait_for(lambda e: e["event"] == "purge", "the door reading the first answer")
        else:
            sim.wait_for(lambda e: e["event"] == "dial", "the dial command")
        clock.set(offset)
        open(gate, "w").close()
        door.finish()
    finally:
        door.kill()
        sim.stop()
    check_validated(door, sim)
    line = door.log_lines()[0]
    check(stamp_matches_offset(line, offset),
          "the log line's time follows the stepped wall clock (%+d s): %r" % (offset, line))


def clock_back_at_menu(workdir, ringhold, _ringhold_dir):
    clock_step(workdir, ringhold, -3600, "menu")


def clock_forward_at_menu(workdir, ringhold, _ringhold_dir):
    clock_step(workdir, ringhold, 3600, "menu")


def clock_back_in_carrier_wait(workdir, ringhold, _ringhold_dir):
    clock_step(workdir, ringhold, -3600, "carrier")


def clock_forward_in_carrier_wait(workdir, ringhold, _ringhold_dir):
    clock_step(workdir, ringhold, 3600, "carrier")


# --- 3. A line that does not hang up --------------------------------------

ABORT_MESSAGE = b"\a\r\nRinghold is aborting... Please notify the Sysop.\r\n"


def check_no_hangup(door, sim, device):
    """The run ended as the no-hang-up abort: the caller, who stayed on the
    first call and would have typed the password, is still on line and hears
    the abort message; nothing was dialled and nobody registered."""
    check(door.code == 1, "exit code %d; out %r; err %r" % (door.code, door.out[-600:],
                                                            door.err[-400:]))
    lines = door.log_lines()
    check(len(lines) == 2 and re.fullmatch(b"! " + STAMP + b" - ABORTED       - ", lines[0]) and
          re.fullmatch(b"  " + STAMP + b" - ERR : NO HANGUP", lines[1]), "log %r" % lines)
    check(b"The line did not hang up" in door.out and b"&D2" in door.out and
          device.encode() in door.out, "the local lines say what to check: %r" % door.out[-500:])
    check(device.encode() in door.err and b"&D2" in door.err, "standard error %r" % door.err)
    heard = sim.to_caller()
    check(heard.endswith(ABORT_MESSAGE), "the caller heard %r" % heard[-200:])
    check(b"ATDT" not in heard and b"Please enter your password" not in heard,
          "no dial command, no password prompt: %r" % heard[-300:])
    with open(os.path.join(door.directory, "rh.dat"), "rb") as f:
        check(f.read() == b"", "nobody registered")


def no_hangup_modem_ignores_dtr(workdir, ringhold, _ringhold_dir):
    """A modem set to ignore DTR (&D0): the carrier never drops."""
    scenario = {"carrier": True, "ignore_dtr": True,
                "caller": TO_THE_CALLBACK + password("secret"), "numbers": VALIDATING_CALLER}
    door, sim = run_door(ringhold, workdir, scenario)
    check_no_hangup(door, sim, sim.url)
    dtr = [e["value"] for e in sim.events() if e["event"] == "dtr"]
    check(dtr[:2] == [False, True], "the door dropped DTR: %r" % dtr)
    check(not [e for e in sim.events() if e["event"] == "carrier" and not e["value"]],
          "the carrier never dropped")


def no_hangup_on_a_pseudo_terminal(workdir, ringhold, _ringhold_dir):
    """DEVICE a pseudo-terminal: a device path, with no modem lines at all."""
    scenario = {"carrier": True, "caller": TO_THE_CALLBACK + password("secret"),
                "numbers": VALIDATING_CALLER}
    door, sim = run_door(ringhold, workdir, scenario, pty=True)
    check_no_hangup(door, sim, sim.pty)


# --- 4. Two accounts, one number, two nodes at once ------------------------


def two_accounts_on_one_number_at_once(workdir, ringhold, ringhold_dir):
    """Two nodes validate two accounts on one number at the same moment:
    both pass the duplicate check before either registers, and both are
    registered, each with its own record."""
    gate = os.path.join(workdir, "both-dialled")
    log, directory = os.path.join(workdir, "rh.log"), os.path.join(workdir, "rh.dat")
    callers = (("John Doe", 7), ("Jane Roe", 8))
    sims, doors = [], []
    try:
        for index, (name, record_number) in enumerate(callers):
            numbers = {"5551234": dict(VALIDATING_CALLER["5551234"], wait_for_file=gate)}
            sim = Sim(workdir, {"carrier": True, "caller": TO_THE_CALLBACK, "numbers": numbers},
                      name="sim%d" % index)
            sims.append(sim)
            node = os.path.join(workdir, "node%d" % index)
            settings = with_setting(with_setting(base_settings(sim.url), "LOGPATH", log),
                                    "USERDIR", directory)
            write_node(node, settings, exit_info(name=name, record_number=record_number))
            doors.append(Door(ringhold, node))
        for sim in sims:
            sim.wait_for(lambda e: e["event"] == "dial", "the dial command")
        open(gate, "w").close()
        for door in doors:
            door.finish()
    finally:
        for door in doors:
            door.kill()
        for sim in sims:
            sim.stop()
    for door in doors:
        check(door.code == 0, "exit code %d; out %r" % (door.code, door.out[-300:]))
    with open(directory, "rb") as f:
        data = f.read()
    check(len(data) == 2 * 58, "two records: %d bytes" % len(data))
    records = sorted((data[i + 13:i + 13 + data[i + 12]],
                      struct.unpack("<H", data[i + 56:i + 58])[0], data[i:i + 12])
                     for i in (0, 58))
    check(records == [(b"Jane Roe", 8, b"703-555-1234"), (b"John Doe", 7, b"703-555-1234")],
          "each account's record, whole: %r" % records)
    found = subprocess.run(wrapped(ringhold_dir, "--file", directory, "find", "--phone",
                                   "703-555-1234"), capture_output=True, timeout=60)
    check(found.returncode == 0 and b"John Doe" in found.stdout and b"Jane Roe" in found.stdout,
          "ringhold-dir find shows both: %r %r" % (found.stdout, found.stderr))


# --- 5. Modem commands in a phone field ------------------------------------


def hostile_phone_field(workdir, ringhold, _ringhold_dir):
    """A phone field that would send the modem back to command mode and
    store a new profile: only the digits reach the dial command, and the
    log and the progress line name that number."""
    scenario = {"carrier": True, "caller": TO_THE_CALLBACK, "numbers": {}}
    door, sim = run_door(ringhold, workdir, scenario,
                         settings_changes=[("MAXATTEMPTS", "1"), ("MODEMTIMEOUT", "1")],
                         exitinfo=exit_info(phone1="703-5;S0=1&W"))
    sent = commands(sim)
    check(sent == ["ATH1", "ATH0", "ATZ", "ATE0", "ATDT703501", "ATH1", "ATH0"],
          "the modem's commands %r" % sent)
    check(door.code == 2, "nobody answers 703501: exit code %d" % door.code)
    lines = door.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"  " + STAMP + b" - NO CONNECT    - John Doe at "
                                           b"703501", lines[0]) is not None, "log %r" % lines)
    check(b"Calling John Doe at 703501\n" in door.out, door.out[-300:])


def phone_field_without_a_digit(workdir, ringhold, _ringhold_dir):
    """Nothing of the field is a dial string: no dial command at all (a
    bare ATDT would take the line off hook), NO CONNECT with no number to
    name, and a local line that names the field."""
    caller = answer("Which number is your modem connected to now: ", "2\r") + \
        answer("Press <ENTER>.", "\r")
    scenario = {"carrier": True, "caller": caller, "numbers": {}}
    door, sim = run_door(ringhold, workdir, scenario, settings_changes=[("AREACODE", None)],
                         exitinfo=exit_info(phone2="&F&W;ATH;&W"))
    sent = commands(sim)
    check(sent == ["ATH1", "ATH0", "ATZ", "ATE0"], "the modem's commands %r" % sent)
    check(door.code == 2, "exit code %d; out %r" % (door.code, door.out[-300:]))
    lines = door.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"  " + STAMP + b" - NO CONNECT    - John Doe",
                                           lines[0]) is not None, "log %r" % lines)
    check(b"No digit to dial in the caller's phone 2 field - not dialled.\n" in door.out,
          door.out[-300:])
    check(b"Attempt #" not in door.out, "no attempt: %r" % door.out[-300:])


# --- 6. Local callbacks in ten digits (LOCALDIAL) ---------------------------


def local_dial(workdir, ringhold, value, dialled):
    """The caller's first number, 703-555-1234, in the board's area code 703,
    answered as a local call: the modem is sent `dialled`, the log names it,
    and the directory keeps the field as the BBS wrote it. (Without the key
    it is dialled 5551234, as the other callbacks here show.)"""
    numbers = {dialled: {"answer": "connect", "delay": 0.2, "caller": password("secret")}}
    scenario = {"carrier": True, "caller": TO_THE_CALLBACK, "numbers": numbers}
    door, sim = run_door(ringhold, workdir, scenario, settings_changes=[("LOCALDIAL", value)])
    sent = commands(sim)
    check(sent == ["ATH1", "ATH0", "ATZ", "ATE0", "ATDT" + dialled],
          "LOCALDIAL %r: the modem's commands %r" % (value, sent))
    check_validated(door, sim, number=dialled.encode())
    with open(os.path.join(workdir, "rh.dat"), "rb") as f:
        check(f.read()[:12] == b"703-555-1234", "the directory keeps the field")


def local_dial_10(workdir, ringhold, _ringhold_dir):
    local_dial(workdir, ringhold, "10", "7035551234")


def local_dial_11(workdir, ringhold, _ringhold_dir):
    local_dial(workdir, ringhold, "11", "17035551234")


def local_dial_unknown(workdir, ringhold, _ringhold_dir):
    """LOCALDIAL "10 " (a trailing blank): the run aborts before the banner,
    the line left up, nothing dialled."""
    scenario = {"carrier": True, "caller": TO_THE_CALLBACK, "numbers": {}}
    door, sim = run_door(ringhold, workdir, scenario, settings_changes=[("LOCALDIAL", "10 ")])
    check(door.code == 1, "exit code %d; out %r" % (door.code, door.out[-300:]))
    check(b'\nLOCALDIAL "10 " is neither 10 nor 11 - aborting run.\n' in door.out,
          door.out[-300:])
    lines = door.log_lines()
    check(len(lines) == 2 and re.fullmatch(b"! " + STAMP + b" - ABORTED       - ", lines[0])
          and re.fullmatch(b"  " + STAMP + b" - ERR : LOCALDIAL", lines[1]), "log %r" % lines)
    check(commands(sim) == [], "the modem's commands %r" % commands(sim))
    heard = sim.to_caller()
    check(heard == b"\a\r\nRinghold is aborting... Please notify the Sysop.\r\n",
          "the caller heard %r" % heard[-200:])
    dtr = [e["value"] for e in sim.events() if e["event"] == "dtr"]
    check(False not in dtr, "the line was dropped: DTR %r" % dtr)


# --- --check on the device -------------------------------------------------


def check_on_a_pseudo_terminal(workdir, ringhold, _ringhold_dir):
    """--check finds a pseudo-terminal a problem (no caller can be verified
    on it); run as a user who may not open it (the BBS's user, not in the
    device's group), the refusal is real and the advice names the device's
    real owner, group and mode. A stale lock of root's for the device in the
    machine's lock directory (a namespace standing in for it) is not seen
    with a lock directory of the test's own, and is without one."""
    if os.geteuid() != 0:
        raise Failure("this case needs root: it runs ringhold --check as nobody (setpriv) "
                      "on a pseudo-terminal that nobody may not open")
    master, slave = os.openpty()
    try:
        device = os.ttyname(slave)
        dead = subprocess.Popen(["true"])
        dead.wait()
        lock_name = "LCK.." + os.path.basename(device)
        machine = functools.partial(machine_lock_directory, lock_name, "%10d\n" % dead.pid)
        os.chmod(workdir, 0o755)
        write_node(workdir, with_setting(base_settings(device), "LDGOODBYE", "bad.txt"),
                   exit_info())
        result = subprocess.run(machine(private_locks([]) + wrapped(ringhold, "--check")),
                                cwd=workdir, capture_output=True, timeout=60)
        out = result.stdout.decode("utf-8", "replace")
        check(result.returncode == 1, "the door would not work: %d %s" % (result.returncode, out))
        check('problem: "%s" is a pseudo-terminal: it has no modem lines' % device in out, out)
        check("The door would not work: 1 problem" in out, out)
        nobody_ringhold = copy_for_other_users(ringhold)
        result = subprocess.run(
            machine(private_locks(as_unprivileged()) + wrapped(nobody_ringhold, "--check")),
            cwd=workdir, capture_output=True, timeout=60)
        out = result.stdout.decode("utf-8", "replace")
        check(result.returncode == 1, "nobody cannot open it: %d %s" % (result.returncode, out))
        check('problem: "%s" does not open (Permission denied)' % device in out, out)
        st = os.stat(device)
        owner = "%s:%s" % (pwd.getpwuid(st.st_uid).pw_name, grp.getgrgid(st.st_gid).gr_name)
        check('warning: "%s" belongs to %s with mode %04o: ' % (device, owner, st.st_mode & 0o7777)
              in out, out)
        check("(adduser USER " in out, out)
        # Without a lock directory of its own, the stand-in's lock is what
        # the check meets.
        result = subprocess.run(machine(as_unprivileged() + wrapped(nobody_ringhold, "--check")),
                                cwd=workdir, capture_output=True, timeout=60)
        out = result.stdout.decode("utf-8", "replace")
        check('problem: "%s" does not open (/var/lock/%s was left by process %d, which is no '
              "longer running, and cannot be removed by this user)" % (device, lock_name, dead.pid)
              in out, out)
    finally:
        os.close(slave)
        os.close(master)


# What --check --modem makes of the simulated modem's profiles, over RFC
# 2217 (a pseudo-terminal has no modem lines): the scenario, the exit code,
# the lines the report must hold, and the commands the modem must have
# seen, in order.
INIT = "AT S2=128 &C1 &D2"
MODEM_PROFILES = [
    ("answers",
     {"carrier": False, "modem": {"ati": "SimModem 2400\r\n",
                                  "at_v": "ACTIVE PROFILE:\r\nE1 Q0 V1 &C1 &D2 S02:128\r\n"}},
     0, ['\nModem:\n  the port is opened as the door opens it, at the rate it has (LOCKBAUD 0)\n'
         '  MODEMRESET sends "ATZ\\x0D", answered "ATZ" "OK"\n',
         '  MODEMINIT sends "AT S2=128 &C1 &D2\\x0D", answered "AT S2=128 &C1 &D2" "OK"\n',
         '  "AT\\x0D" is answered OK: the modem hears the port\n',
         '  "ATI\\x0D": "SimModem 2400"\n',
         '  "AT&V\\x0D": "ACTIVE PROFILE:"\n  "AT&V\\x0D": "E1 Q0 V1 &C1 &D2 S02:128"\n'],
     ["ATZ", INIT, "AT", "ATI", "AT&V"]),
    ("silent", {"carrier": False, "modem": {"silent": True}},
     0, ['  MODEMRESET sends "ATZ\\x0D", answered nothing\n',
         '  warning: "AT\\x0D" had no answer in 2 s: usually the port\'s rate is not one the modem '
         'takes (LOCKBAUD)'],
     []),
    ("echo", {"carrier": False, "modem": {"quiet": True}},
     0, ['  MODEMRESET sends "ATZ\\x0D", answered "ATZ"\n',
         '  warning: "AT\\x0D" came back as its own echo only, with no OK in 2 s: the modem is in '
         'quiet mode (Q1)'],
     ["ATZ", INIT, "AT"]),
    ("carrier held high", {"carrier": False, "modem": {"dcd_always": True}},
     1, ['  problem: the carrier is up before anything is sent: a caller is on line, or the modem '
         'is not at &C1; nothing is sent to it\n'],
     []),
    ("carrier comes up after ATZ", {"carrier": False, "modem": {"carrier_after": "ATZ"}},
     1, ['  problem: the carrier came up after "ATZ\\x0D" was sent: a call has come in, or the '
         'modem raises the carrier by itself (not at &C1); nothing more is sent to it\n'],
     ["ATZ"]),
    ("ERROR to AT&V", {"carrier": False, "modem": {"ati": "1.0\r\n", "at_v": None}},
     0, ['  "ATI\\x0D": "1.0"\n',
         '  "AT&V\\x0D" is answered ERROR: the modem has no such command\n'],
     ["ATZ", INIT, "AT", "ATI", "AT&V"]),
]


def check_asks_the_modem(workdir, ringhold, _ringhold_dir):
    """--check --modem on the simulated modem's profiles: what each answers,
    shown after the node's checks; nothing sent while the carrier is up;
    the port's flow control put back as found. Without --modem nothing is
    sent at all."""
    for name, scenario, code, wanted, commands in MODEM_PROFILES:
        node = os.path.join(workdir, name.replace(" ", "-"))
        os.makedirs(node)
        sim = Sim(node, scenario)
        try:
            settings = base_settings(sim.url)
            for key, value in (("LDGOODBYE", "bad.txt"), ("FLOWCONTROL", "RtsCts"),
                               ("MODEMINIT", INIT)):
                settings = with_setting(settings, key, value)
            write_node(node, settings, exit_info())
            plain = subprocess.run(private_locks(wrapped(ringhold, "--check")), cwd=node,
                                   capture_output=True, timeout=60)
            check(b"\nModem:\n" not in plain.stdout and
                  not [e for e in sim.events() if e["event"] in ("command", "to_dte")],
                  "%s: --check alone talks to nobody: %s" % (name, sim.dump()))
            result = subprocess.run(private_locks(wrapped(ringhold, "--check", "--modem")),
                                    cwd=node, capture_output=True, timeout=60)
        finally:
            sim.stop()
        out = result.stdout.decode("utf-8", "replace")
        check(result.returncode == code, "%s: exit %d, not %d:\n%s" % (name, result.returncode,
                                                                        code, out))
        modem = out.find("\nModem:\n")
        check(modem > out.find("\nDevice:\n") > 0, "%s: the modem after the node:\n%s"
              % (name, out))
        for line in wanted:
            check(line in out[modem:], "%s: %r not in:\n%s" % (name, line, out[modem:]))
        seen = [e["text"] for e in sim.events() if e["event"] == "command"]
        check(seen == commands, "%s: commands %r, not %r" % (name, seen, commands))
        if not commands:
            check(not [e for e in sim.events() if e["event"] == "to_dte"],
                  "%s: nothing came back: %s" % (name, sim.dump()))
        flows = [(e["rtscts"], e["xonxoff"]) for e in sim.events() if e["event"] == "flow"]
        check(flows and flows[-1] == (False, False), "%s: flow control put back: %r"
              % (name, flows))


CASES = {f.__name__: f for f in [door_arguments_are_ignored, clock_back_at_menu,
                                  clock_forward_at_menu, clock_back_in_carrier_wait,
                                  clock_forward_in_carrier_wait, no_hangup_modem_ignores_dtr,
                                  no_hangup_on_a_pseudo_terminal,
                                  two_accounts_on_one_number_at_once, hostile_phone_field,
                                  phone_field_without_a_digit, local_dial_10, local_dial_11,
                                  local_dial_unknown, check_on_a_pseudo_terminal,
                                  check_asks_the_modem]}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv, other_users={"check_on_a_pseudo_terminal"}))
