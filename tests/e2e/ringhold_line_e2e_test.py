#!/usr/bin/python3
"""The built ringhold over a real line: RFC 2217 to the simulated modem.

    ringhold_line_e2e_test.py CASE RINGHOLD
"""

import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from door_runs import (STAMP, TO_THE_CALLBACK, Run, base_settings, exit_info,  # noqa: E402
                       password, with_setting)
from e2e_cases import case, cases, check, run_cases  # noqa: E402
from e2e_support import SYSLOG_LINE, Sim, SystemLog, free_refusing_port, wrapped  # noqa: E402

BANNER_TO_CALLER = b"\r\nRinghold v0.50b\r\n\r\n"


def callback_run(ringhold, workdir, numbers, settings_changes=(), prefix=()):
    sim = Sim(workdir, {"carrier": True, "caller": TO_THE_CALLBACK, "numbers": numbers})
    settings = base_settings(sim.url)
    for key, value in settings_changes:
        settings = with_setting(settings, key, value)
    try:
        run = Run(ringhold, workdir, settings, exit_info(), prefix)
    finally:
        sim.stop()
    return run, sim


def no_fossil_nothing_listening(workdir, ringhold):
    # SYSLOG NO: the system log of the run's own gets nothing.
    system_log = SystemLog(workdir)
    holder, port = free_refusing_port()
    try:
        device = "rfc2217://127.0.0.1:%d" % port
        run = Run(ringhold, workdir, with_setting(base_settings(device), "SYSLOG", "no"),
                  exit_info(), system_log.prefix())
    finally:
        holder.close()
    sent = system_log.lines()
    check(sent == [], "SYSLOG no, yet the system log got %r" % sent)
    check(run.code == 1, "exit code %d" % run.code)
    check(b"Ringhold could not Initialize FOSSIL driver.\n" + device.encode() +
          b": Connection refused\n" in run.out, run.out)
    lines = run.log_lines()
    check(len(lines) == 2 and re.fullmatch(b"! " + STAMP + b" - ABORTED       - ", lines[0])
          and re.fullmatch(b"  " + STAMP + b" - ERR : NO FOSSIL", lines[1]),
          "log %r" % lines)


def carrier_down_at_banner(workdir, ringhold):
    sim = Sim(workdir, {"carrier": False})
    try:
        run = Run(ringhold, workdir, base_settings(sim.url), exit_info(baud=0))
    finally:
        sim.stop()
    check(run.code == 9, "exit code %d; out %r" % (run.code, run.out))
    check(b"Carrier Lost... Aborting." in run.out, run.out)
    lines = run.log_lines()
    check(len(lines) == 1 and
          re.fullmatch(b"! " + STAMP + b" - LOST CARRIER  - John Doe", lines[0]) is not None,
          "log %r" % lines)
    events = sim.events()
    dtr = [e["value"] for e in events if e["event"] == "dtr"]
    check(dtr == [False, True], "the lost-carrier ending hangs up: DTR %r" % dtr)
    echoed = "".join(e["data"] for e in events if e["event"] == "to_dte")
    check(echoed.startswith(BANNER_TO_CALLER.decode()), "the banner went to a modem in "
          "command mode, which echoed it: %r" % echoed[:60])
    check(sim.to_caller() == b"", "no caller heard anything")


def banner_reaches_caller(workdir, ringhold):
    sim = Sim(workdir, {"carrier": True})
    try:
        run = Run(ringhold, workdir, with_setting(base_settings(sim.url), "USERTIMEOUT", "1"),
                  exit_info())
    finally:
        sim.stop()
    heard = sim.to_caller()
    check(heard.startswith(BANNER_TO_CALLER + b"\r\nI have two phone numbers for you."),
          "the caller heard %r" % heard[:80])
    check(run.code == 8, "a silent caller ends by inactivity: exit code %d" % run.code)
    check([e for e in sim.events() if e["event"] == "client" and e["state"] == "closed"],
          "the driver released the port")


def validated(workdir, ringhold):
    numbers = {"5551234": {"answer": "connect", "delay": 0.5,
                           "caller": password("guess") + password("secret")}}
    # Without SYSLOG: the ending's line goes to the system log, here one of
    # the run's own.
    system_log = SystemLog(workdir)
    run, sim = callback_run(ringhold, workdir, numbers, [("SYSLOG", None)], system_log.prefix())
    check(run.code == 0, "exit code %d; out %r" % (run.code, run.out[-300:]))
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"\\+ " + STAMP + b" - VALIDATED     - John Doe at "
                                           b"5551234", lines[0]) is not None, "log %r" % lines)
    sent = system_log.lines()
    line = SYSLOG_LINE.match(sent[0]) if len(sent) == 1 else None
    check(line and line.group(1) == b"14" and int(line.group(2)) == run.pid and
          line.group(3) == os.path.realpath(workdir).encode() + b": VALIDATED - John Doe at 5551234",
          "the system log: %r (pid %d)" % (sent, run.pid))
    check(line.group(3) not in run.out + run.err, "the line is the system log's alone")
    record = run.directory()
    check(len(record) == 58, "the directory gains one 58-byte record: %d bytes" % len(record))
    check(record[0:12] == b"703-555-1234" and record[12:21] == b"\x08John Doe" and
          struct.unpack("<H", record[56:58])[0] == 7, "record %r" % record)
    events = sim.events()
    check([e["text"] for e in events if e["event"] == "dial"] == ["T5551234"],
          "dialled %r" % [e for e in events if e["event"] == "dial"])
    commands = [e["text"] for e in events if e["event"] == "command"]
    check(commands == ["ATH1", "ATH0", "ATZ", "ATE0", "ATDT5551234"], "commands %r" % commands)
    check([e["value"] for e in events if e["event"] == "rate"] == [2400], "the callback's rate")
    heard = sim.to_caller()
    check(b"Prepare for an incoming call" in heard and b"Click!" in heard, "before the callback")
    check(b"Ringhold - Automatic Validation System" in heard and
          b"carefully: ******\r\nPlease enter your password carefully: *******\r\n" in heard and
          b"Welcome aboard!\r\n" in heard and b"guess" not in heard and b"secret" not in heard,
          "after the callback the caller heard %r" % heard[-400:])


def three_wrong_passwords(workdir, ringhold):
    numbers = {"5551234": {"answer": "connect", "delay": 0.5,
                           "caller": password("one") + password("two") + password("three")}}
    run, sim = callback_run(ringhold, workdir, numbers)
    check(run.code == 2, "exit code %d; out %r" % (run.code, run.out[-300:]))
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"  " + STAMP + b" - NOT VALIDATED - John Doe at "
                                           b"5551234", lines[0]) is not None, "log %r" % lines)
    check(run.directory() == b"", "nothing registered")
    heard = sim.to_caller()
    check(heard.count(b"Please enter your password carefully: ") == 3, "three tries")
    check(b"Sorry.\r\n" in heard, "the invalid goodbye")


def no_connect(workdir, ringhold):
    run, sim = callback_run(ringhold, workdir, {"5551234": {"answer": "no carrier",
                                                            "delay": 0.2}},
                            [("MAXATTEMPTS", "2"), ("MODEMTIMEOUT", "1")])
    check(run.code == 2, "exit code %d; out %r" % (run.code, run.out[-300:]))
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"  " + STAMP + b" - NO CONNECT    - John Doe at "
                                           b"5551234", lines[0]) is not None, "log %r" % lines)
    dials = [e["number"] for e in sim.events() if e["event"] == "dial"]
    check(dials == ["5551234", "5551234"], "one dial per attempt: %r" % dials)
    check(b"Attempt # 1\n" in run.out and b"Attempt # 2\n" in run.out, run.out[-300:])


def inactivity(workdir, ringhold):
    sim = Sim(workdir, {"carrier": True,
                        "caller": [{"wait_for": "Which number is your modem connected to now: "}]})
    try:
        run = Run(ringhold, workdir, with_setting(base_settings(sim.url), "USERTIMEOUT", "2"),
                  exit_info())
    finally:
        sim.stop()
    check(run.code == 8, "exit code %d; out %r" % (run.code, run.out[-300:]))
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"  " + STAMP + b" - INACTIVITY    - John Doe",
                                           lines[0]) is not None, "log %r" % lines)
    events = sim.events()
    check([e["value"] for e in events if e["event"] == "dtr"] == [False, True],
          "the inactivity ending hangs up")
    check([e["why"] for e in events if e["event"] == "carrier"] == ["start", "dtr"],
          "the caller was dropped by DTR")


def carrier_lost(workdir, ringhold):
    sim = Sim(workdir, {"carrier": True,
                        "caller": [{"wait_for": "Which number is your modem connected to now: "},
                                   {"hang_up": True}]})
    try:
        run = Run(ringhold, workdir, base_settings(sim.url), exit_info())
    finally:
        sim.stop()
    check(run.code == 9, "exit code %d; out %r" % (run.code, run.out[-300:]))
    check(b"Carrier Lost... Aborting." in run.out, run.out[-300:])
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"! " + STAMP + b" - LOST CARRIER  - John Doe",
                                           lines[0]) is not None, "log %r" % lines)


def unanswered_request_is_shown_and_the_run_goes_on(workdir, ringhold):
    sim = Sim(workdir, {"carrier": True, "ignore": ["baudrate"]})
    try:
        run = Run(ringhold, workdir, with_setting(with_setting(
            base_settings(sim.url), "USERTIMEOUT", "1"), "LOCKBAUD", "57600"), exit_info())
    finally:
        sim.stop()
    check((sim.url + ": the server did not answer the request to set the rate to 57600\n")
          .encode() in run.out, run.out[:600])
    check(run.code == 8, "the run goes on to the first question: exit code %d" % run.code)


def check_shows_the_servers_flow_control_and_what_it_did_not_take(workdir, ringhold):
    sim = Sim(workdir, {"carrier": True, "ignore": ["baudrate"]})
    try:
        settings = with_setting(with_setting(base_settings(sim.url), "LOCKBAUD", "57600"),
                                "FLOWCONTROL", "RtsCts")
        with open(os.path.join(workdir, "rv.cfg"), "wb") as f:
            f.write("".join("%s %s\r\n" % pair for pair in settings).encode())
        report = subprocess.run(wrapped(ringhold, "--check"), cwd=workdir, capture_output=True,
                                timeout=120)
    finally:
        sim.stop()
    out = report.stdout.decode(errors="replace")
    device = '"%s"' % sim.url
    check("%s: flow control none at the server; the door sets RTS/CTS while it runs and puts "
          "it back at the end" % device in out, out[-900:])
    check("warning: %s: the server did not answer the request to set the rate to 57600" % device
          in out, out[-900:])
    flows = [(e["rtscts"], e["xonxoff"]) for e in sim.events() if e["event"] == "flow"]
    check(flows and flows[-1] == (False, False), "put back after the check: %r" % flows)


CASES = cases(no_fossil_nothing_listening, carrier_down_at_banner, banner_reaches_caller,
              case(validated, cost=15), case(three_wrong_passwords, cost=15),
              case(no_connect, cost=25), inactivity, carrier_lost,
              unanswered_request_is_shown_and_the_run_goes_on,
              check_shows_the_servers_flow_control_and_what_it_did_not_take, timeout=180)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
