#!/usr/bin/python3
"""The built ringhold over a real line: RFC 2217 to the simulated modem.

    ringhold_line_e2e_test.py CASE RINGHOLD
"""

import os
import re
import struct
import subprocess
import sys

from e2e_support import Sim, check, free_refusing_port, run_cases

BANNER_TO_CALLER = b"\r\nRinghold v0.50b\r\n\r\n"
STAMP = rb"\d\d-\d\d \d\d:\d\d"


def counted(text, room):
    data = text.encode("latin-1")[:room]
    return bytes([len(data)]) + data + bytes(room - len(data))


def exit_info(baud=2400, name="John Doe", password="SECRET", phone1="703-555-1234",
              phone2="202-555-9876", record_number=7):
    user = bytearray(158)
    user[0:36] = counted(name, 35)
    user[62:78] = counted(password, 15)
    user[78:91] = counted(phone1, 12)
    user[91:104] = counted(phone2, 12)
    record = bytearray(453)
    record[0:2] = struct.pack("<h", baud)
    record[241:241 + 158] = user
    record[445:447] = struct.pack("<H", record_number)
    return bytes(record)


class Run:
    """One ringhold run in its own directory."""

    def __init__(self, ringhold, workdir, settings, exitinfo=None):
        self.workdir = workdir
        with open(os.path.join(workdir, "rv.cfg"), "wb") as f:
            f.write("".join("%s %s\r\n" % pair for pair in settings).encode("latin-1"))
        if exitinfo is not None:
            with open(os.path.join(workdir, "exitinfo.bbs"), "wb") as f:
                f.write(exitinfo)
        result = subprocess.run([ringhold], cwd=workdir, capture_output=True, timeout=120)
        self.code = result.returncode
        self.out = result.stdout
        self.err = result.stderr

    def log(self):
        with open(os.path.join(self.workdir, "rh.log"), "rb") as f:
            return f.read()

    def log_lines(self):
        return [line for line in self.log().split(b"\r\n") if line and not line.startswith(b"%")]


def base_settings(device):
    return [("SYSNAME1", "The Test Board"), ("SYSNAME2", "in Testville"), ("PORT", "0"),
            ("DEVICE", device), ("LOGPATH", "rh.log"), ("USERDIR", "rh.dat"),
            ("USERTIMEOUT", "60"), ("MODEMTIMEOUT", "5"), ("MAXATTEMPTS", "2"),
            ("WAITTIME", "1"), ("MODEMINIT", "ATE0"), ("MODEMRESET", "ATZ"),
            ("DIALPREFIX", "ATDT"), ("OFFHOOK", "ATH1"), ("ONHOOK", "ATH0"),
            ("AREACODE", "703"), ("LONGDISTANCE", "NOLDCALL"), ("YOURCITYST", "Testville, VA")]


def no_fossil_nothing_listening(workdir, ringhold):
    holder, port = free_refusing_port()
    try:
        device = "rfc2217://127.0.0.1:%d" % port
        run = Run(ringhold, workdir, base_settings(device), exit_info())
    finally:
        holder.close()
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
    scenario = {"carrier": True}
    sim = Sim(workdir, scenario)
    try:
        run = Run(ringhold, workdir, base_settings(sim.url), exit_info())
    finally:
        sim.stop()
    heard = sim.to_caller()
    check(heard.startswith(BANNER_TO_CALLER), "the caller heard %r" % heard[:80])
    check(run.code == 3, "exit code %d; out %r" % (run.code, run.out))
    check([e for e in sim.events() if e["event"] == "client" and e["state"] == "closed"],
          "the driver released the port")


CASES = {f.__name__: f for f in [no_fossil_nothing_listening, carrier_down_at_banner,
                                  banner_reaches_caller]}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
