#!/usr/bin/python3
"""The built ringhold reading DOOR.SYS (DROPFILE DOOR.SYS) over RFC 2217 to
the simulated modem: the same caller as from exitinfo.bbs, the number to
dial from padded and blank-separated fields, and the DOOR.SYS files that
end the run.

    door_sys_e2e_test.py CASE RINGHOLD
"""

import functools
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import host_records  # noqa: E402
from door_runs import (STAMP, TO_THE_CALLBACK, Run, base_settings, exit_info,  # noqa: E402
                       password, with_setting)
from e2e_cases import case, cases, check, run_cases  # noqa: E402
from e2e_support import Sim  # noqa: E402

# The line tests' caller (see door_runs.exit_info): record 7
# counted from 0 is line 26's 8 counted from 1.
CALLER = {"name": "John Doe", "password": "SECRET", "phone1": "703-555-1234",
          "phone2": "202-555-9876"}
SHAPES = {"52_crlf": (52, "\r\n", "DOOR.SYS"), "31_lf": (31, "\n", "door.sys")}


def door_sys(lines=52, end="\r\n", **changes):
    fields = dict(CALLER, **{k: v for k, v in changes.items() if k in CALLER})
    return host_records.door_sys(fields["name"], fields["password"], fields["phone1"],
                                 fields["phone2"], lines=lines, end=end,
                                 changes=changes.get("at"))


def write(workdir, name, data):
    with open(os.path.join(workdir, name), "wb") as f:
        f.write(data)


def node(workdir, name):
    path = os.path.join(workdir, name)
    os.mkdir(path)
    return path


def run_with(workdir, ringhold, scenario, exitinfo=None, doorsys=None, doorsys_name="DOOR.SYS",
             changes=()):
    """One run in `workdir` from exitinfo.bbs, or from DOOR.SYS with
    DROPFILE DOOR.SYS."""
    sim = Sim(workdir, scenario)
    settings = base_settings(sim.url)
    if doorsys is not None:
        write(workdir, doorsys_name, doorsys)
        settings = with_setting(settings, "DROPFILE", "Door.Sys")
    for key, value in changes:
        settings = with_setting(settings, key, value)
    try:
        run = Run(ringhold, workdir, settings, exitinfo)
    finally:
        sim.stop()
    return run, sim


def unstamped(line):
    return re.sub(b"^(.) " + STAMP, b"\\1 STAMP", line)


def outcome_equals_exitinfo(passwords, code, status):
    def case(workdir, ringhold, shape):
        lines, end, name = SHAPES[shape]
        scenario = {"carrier": True, "caller": TO_THE_CALLBACK,
                    "numbers": {"5551234": {"answer": "connect", "delay": 0.5,
                                            "caller": sum((password(p) for p in passwords), [])}}}
        from_exit, _ = run_with(node(workdir, "exitinfo"), ringhold, scenario, exit_info())
        from_door, sim = run_with(node(workdir, "doorsys"), ringhold, scenario,
                                  doorsys=door_sys(lines, end), doorsys_name=name)
        for run, what in ((from_exit, "exitinfo.bbs"), (from_door, name)):
            check(run.code == code, "%s: exit code %d; out %r" % (what, run.code, run.out[-300:]))
        log = [unstamped(line) for line in from_door.log_lines()]
        check(log == [unstamped(line) for line in from_exit.log_lines()] and
              re.fullmatch(b". STAMP" + status + b"John Doe at 5551234", log[0]) is not None,
              "log %r, from exitinfo.bbs %r" % (log, from_exit.log_lines()))
        check(from_door.directory() == from_exit.directory(),
              "directory %r, from exitinfo.bbs %r" % (from_door.directory(),
                                                       from_exit.directory()))
        check(len(from_door.directory()) == (58 if code == 0 else 0), "registered only if valid")
        commands = [e["text"] for e in sim.events() if e["event"] == "command"]
        check(commands[-1:] == ["ATDT5551234"], "commands %r" % commands)
        # The number registered from one file is a duplicate for the other.
        if code == 0:
            for source, target, kwargs in (
                    (from_door, "dupe_exitinfo", {"exitinfo": exit_info()}),
                    (from_exit, "dupe_doorsys", {"doorsys": door_sys(lines, end),
                                                 "doorsys_name": name})):
                directory = node(workdir, target)
                write(directory, "rh.dat", source.directory())
                dupe, _ = run_with(directory, ringhold,
                                   {"carrier": True, "caller": TO_THE_CALLBACK}, **kwargs)
                check(dupe.code == 4, "%s: a registered number: exit code %d; out %r"
                      % (target, dupe.code, dupe.out[-300:]))
                check(re.fullmatch(b"# " + STAMP + b" - PHONE DUPE    - John Doe at "
                                   b"703-555-1234", dupe.log_lines()[0]) is not None,
                      "log %r" % dupe.log_lines())
    return case


def validated(workdir, ringhold, shape):
    outcome_equals_exitinfo(["guess", "secret"], 0, b" - VALIDATED     - ")(workdir, ringhold,
                                                                            shape)


def three_wrong_passwords(workdir, ringhold, shape):
    outcome_equals_exitinfo(["one", "two", "three"], 2, b" - NOT VALIDATED - ")(
        workdir, ringhold, shape)


def dialled(workdir, ringhold, source, phone):
    """The number to dial from a field padded with zero bytes or written with
    blanks: the modem receives ATDT5550142, and the log names 5550142."""
    phone = {"padded": "7035550142", "blanks": "703 555 0142"}[phone]
    scenario = {"carrier": True, "caller": TO_THE_CALLBACK,
                "numbers": {"5550142": {"answer": "no carrier", "delay": 0.2}}}
    files = ({"exitinfo": exit_info(phone1=phone)} if source == "exitinfo" else
             {"doorsys": door_sys(phone1=phone)})
    run, sim = run_with(workdir, ringhold, scenario,
                        changes=[("MAXATTEMPTS", "1"), ("MODEMTIMEOUT", "1")], **files)
    check(run.code == 2, "exit code %d; out %r" % (run.code, run.out[-300:]))
    commands = [e["text"] for e in sim.events() if e["event"] == "command"]
    check([c for c in commands if c.startswith("ATD")] == ["ATDT5550142"],
          "commands %r" % commands)
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"  " + STAMP + b" - NO CONNECT    - John Doe at "
                                           b"5550142", lines[0]) is not None, "log %r" % lines)
    check(b"Calling John Doe at 5550142\n" in run.out, run.out[-400:])


def phone_that_did_not_fit(workdir, ringhold):
    """A phone line too long for its room even as its dial characters: the
    door offers its first 12 characters and never dials it."""
    scenario = {"carrier": True, "caller": TO_THE_CALLBACK[:3] + TO_THE_CALLBACK[-3:],
                "numbers": {}}
    run, sim = run_with(workdir, ringhold, scenario, changes=[("LONGDISTANCE", "")],
                        doorsys=door_sys(phone1="+44 20 7946 0958 99"))
    check(run.code == 2, "exit code %d; out %r" % (run.code, run.out[-300:]))
    check(b"<1> +44 20 7946 \r\n" in sim.to_caller(), "the menu %r" % sim.to_caller()[:300])
    check(b"The caller's phone 1 did not fit its 12 characters - not dialled.\n" in run.out,
          run.out[-300:])
    commands = [e["text"] for e in sim.events() if e["event"] == "command"]
    check(not [c for c in commands if c.startswith("ATD")], "commands %r" % commands)


# Bad DOOR.SYS files: the local line, the ERR detail, and the reason on the
# error stream where the file could not be read at all.
THIRTEEN = b"".join(b"line %d\r\n" % n for n in range(1, 14))
TOO_LONG = "The password in DOOR.SYS line 14 is longer than 15 characters, which no caller " \
           "can type - aborting run."
BAD = {
    "empty": (b"", "DOOR.SYS: it holds 0 lines, fewer than the 14 the door needs - aborting "
                   "run.", "DOOR.SYS", None),
    "13_lines": (THIRTEEN, "DOOR.SYS: it holds 13 lines, fewer than the 14 the door needs - "
                           "aborting run.", "DOOR.SYS", None),
    "rate": (door_sys(at={2: "fast"}), "DOOR.SYS line 2: not a connection rate (a whole "
                                          "number 0 to 4294967295) - aborting run.",
             "DOOR.SYS", None),
    "control_byte_in_name": (door_sys(name="John\x1b[2JDoe"),
                             "DOOR.SYS line 10: control byte - aborting run.", "DOOR.SYS", None),
    "2_mib": (door_sys(at={30: "x" * (2 << 20)}), "Could not open DOOR.SYS - aborting run.",
              "DOOR.SYS", b"more than 1048576 bytes"),
    "fifo": ("fifo", "Could not open DOOR.SYS - aborting run.", "DOOR.SYS", b"FIFO"),
    "user_number_0": (door_sys(at={26: "0"}), "DOOR.SYS line 26: not a user record number "
                                                 "(1 to 65536) - aborting run.", "DOOR.SYS",
                      None),
    "user_number_70000": (door_sys(at={26: "70000"}), "DOOR.SYS line 26: not a user record "
                                                         "number (1 to 65536) - aborting run.",
                          "DOOR.SYS", None),
    "password_16": (door_sys(password="ABCDEFGHIJKLMNOP"), TOO_LONG, "PASSWORD TOO LONG", None),
    "dropfile_typo": (door_sys(), "DROPFILE DOOR.SIS is neither EXITINFO.BBS nor DOOR.SYS - "
                                  "aborting run.", "DROPFILE", None),
}


def snapshot(workdir):
    found = {}
    for name in sorted(os.listdir(workdir)):
        path = os.path.join(workdir, name)
        st = os.lstat(path)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = (st.st_mode, f.read())
        else:
            found[name] = (st.st_mode, st.st_size)
    return found


def bad_door_sys(workdir, ringhold, which):
    data, local, detail, reason = BAD[which]
    directory = node(workdir, "node")
    if data == "fifo":
        os.mkfifo(os.path.join(directory, "DOOR.SYS"))
    else:
        write(directory, "DOOR.SYS", data)
    settings_changes = [("DROPFILE", "door.sis")] if which == "dropfile_typo" else []
    sim = Sim(workdir, {"carrier": True})
    settings = with_setting(base_settings(sim.url), "DROPFILE", "DOOR.SYS")
    for key, value in settings_changes:
        settings = with_setting(settings, key, value)
    # The files the run finds, written as Run writes them, before it starts.
    for name, text in (("good.txt", b"Welcome aboard!\r\n"), ("bad.txt", b"Sorry.\r\n")):
        write(directory, name, text)
    write(directory, "rv.cfg", "".join("%s %s\r\n" % pair for pair in settings).encode())
    before = snapshot(directory)
    try:
        run = Run(ringhold, directory, settings)
    finally:
        sim.stop()
    check(run.code == 1, "exit code %d; out %r" % (run.code, run.out[-400:]))
    check(("\n" + local + "\n").encode() in run.out, "local lines %r" % run.out[-400:])
    lines = run.log_lines()
    check(len(lines) == 2 and re.fullmatch(b"! " + STAMP + b" - ABORTED       - ", lines[0])
          and re.fullmatch(b"  " + STAMP + b" - ERR : " + detail.encode(), lines[1]),
          "log %r" % lines)
    if reason is not None:
        check(reason in run.err, "stderr %r" % run.err)
    after = snapshot(directory)
    after.pop("rh.log")
    check(after == before, "no file changed but the log: %r, was %r" % (after, before))
    events = sim.events()
    sent = [e for e in events if e["event"] in ("command", "dial", "rate")]
    check(sent == [], "the modem was sent %r" % sent)
    check([e for e in events if e["event"] == "dtr" and not e["value"]] == [], "no hang-up")
    check(b"Ringhold is aborting... Please notify the Sysop." in sim.to_caller(),
          "the caller is told: %r" % sim.to_caller())


CASES = cases(
    *[case(functools.partial(run, shape=shape), name=name % shape, cost=cost)
      for shape in SHAPES
      for run, name, cost in ((validated, "validated_%s", 35),
                              (three_wrong_passwords, "three_wrong_passwords_%s", 30))],
    *[case(functools.partial(dialled, source=source, phone=phone),
           name="dial_%s_%s" % (phone, source), cost=15)
      for source in ("exitinfo", "doorsys") for phone in ("padded", "blanks")],
    phone_that_did_not_fit,
    *[case(functools.partial(bad_door_sys, which=which), name="bad_" + which) for which in BAD],
    timeout=180)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
