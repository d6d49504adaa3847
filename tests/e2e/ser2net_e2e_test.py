#!/usr/bin/python3
"""The lines and the built ringhold through Debian's ser2net, which relays
RFC 2217 to the simulated modem's RFC 2217 port, as a board that serves its
modem with ser2net has it.

    ser2net_e2e_test.py CASE LINE_PROBE RINGHOLD
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from door_runs import (STAMP, TO_THE_CALLBACK, Run, base_settings, exit_info,  # noqa: E402
                       password, with_setting)
from e2e_cases import case, cases, check, run_cases  # noqa: E402
from e2e_support import Probe, Ser2net, Sim, wrapped  # noqa: E402


class Relay:
    """The simulated modem and ser2net in front of it."""

    def __init__(self, workdir, scenario):
        # Under load ser2net may pass the driver's purge to the modem ahead
        # of the text written before it.
        self.sim = Sim(workdir, dict(scenario, purges_out_of_order=True))
        try:
            self.ser2net = Ser2net(workdir, self.sim)
        except BaseException:
            self.sim.stop()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.ser2net.stop()
        self.sim.stop()
        return False


def opened(probe_binary, relay, lockbaud=0, flow="-"):
    probe = Probe(probe_binary)
    ax, reason = probe.open(relay.ser2net.url, lockbaud, flow)
    if ax != "ax 1954":
        probe.close()
        raise AssertionError("04h answered %s (%s); ser2net said:\n%s"
                             % (ax, reason, relay.ser2net.log()))
    return probe


def clients_closed(sim, count):
    sim.wait_for(lambda e: len([x for x in sim.events() if x["event"] == "client" and
                                x["state"] == "closed"]) >= count, "%d closed clients" % count)


# ser2net reports the modem state it had cached before it read the device
# ("no carrier") the moment the option is agreed, and the real one a little
# later: the first status after the open must see the caller.
def first_status_sees_the_callers_carrier(workdir, probe_binary, ringhold):
    with Relay(workdir, {"carrier": True}) as relay:
        for attempt in range(3):
            probe = opened(probe_binary, relay)
            try:
                ax = int(probe.ask("call 0300").split()[1], 16)
                check(ax & 0x80, "open %d: the first status says no carrier (%04X)"
                      % (attempt + 1, ax))
            finally:
                probe.close()
            clients_closed(relay.sim, attempt + 1)


# ser2net drops a request sent right after the option is agreed; the rate
# and the flow control of the open must reach the modem on every open, and
# the flow control be put back at the release.
def lockbaud_and_flowcontrol_reach_the_modem(workdir, probe_binary, ringhold):
    with Relay(workdir, {"carrier": True}) as relay:
        for attempt in range(3):
            probe = opened(probe_binary, relay, 115200, "RTSCTS")
            try:
                relay.sim.wait_for(
                    lambda e: len([x for x in relay.sim.events() if x["event"] == "rate"
                                   and x["value"] == 115200]) > attempt, "the rate of open %d"
                    % (attempt + 1))
                check(probe.notices() == [], "the server took both")
            finally:
                probe.close()
            clients_closed(relay.sim, attempt + 1)
        flows = [(e["rtscts"], e["xonxoff"]) for e in relay.sim.events() if e["event"] == "flow"]
        check(flows and flows[-1] == (False, False), "put back at the end: %r" % flows)
        check(flows.count((True, False)) >= 3, "RTS/CTS on each open: %r" % flows)


def a_port_in_use_says_so(workdir, probe_binary, ringhold):
    with Relay(workdir, {"carrier": True}) as relay:
        holder = opened(probe_binary, relay)
        try:
            second = Probe(probe_binary)
            try:
                ax, reason = second.open(relay.ser2net.url)
            finally:
                second.close()
            check(ax != "ax 1954", "the second open must fail")
            check(reason == relay.ser2net.url +
                  ": the server closed the connection: Port already in use", "reason %r" % reason)
            check_run = subprocess.run(wrapped(ringhold, "--check"), cwd=check_node(workdir, relay),
                                       capture_output=True, timeout=120)
            check(b"does not open (the server closed the connection: Port already in use)" in
                  check_run.stdout, check_run.stdout.decode(errors="replace")[-600:])
            # Asked to talk to the modem, the check refuses with the reason.
            check_run = subprocess.run(wrapped(ringhold, "--check", "--modem"),
                                       cwd=check_node(workdir, relay), capture_output=True,
                                       timeout=120)
            out = check_run.stdout.decode(errors="replace")
            check(check_run.returncode == 1 and "Port already in use" in out and
                  "\nModem:\n  not asked: the device does not open (see above)\n" in out,
                  out[-600:])
        finally:
            holder.close()


def check_node(workdir, relay):
    node = os.path.join(workdir, "node")
    os.makedirs(node, exist_ok=True)
    with open(os.path.join(node, "rv.cfg"), "wb") as f:
        f.write("".join("%s %s\r\n" % pair
                        for pair in base_settings(relay.ser2net.url)).encode())
    return node


def callback_run(ringhold, workdir, numbers, settings_changes=()):
    with Relay(workdir, {"carrier": True, "caller": TO_THE_CALLBACK, "numbers": numbers}) as relay:
        settings = base_settings(relay.ser2net.url)
        for key, value in settings_changes:
            settings = with_setting(settings, key, value)
        run = Run(ringhold, workdir, settings, exit_info())
    return run, relay.sim


def validated(workdir, probe_binary, ringhold):
    numbers = {"5551234": {"answer": "connect", "delay": 0.5, "caller": password("secret")}}
    run, sim = callback_run(ringhold, workdir, numbers,
                            [("LOCKBAUD", "115200"), ("FLOWCONTROL", "rtscts")])
    check(run.code == 0, "exit code %d; out %r" % (run.code, run.out[-400:]))
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"\\+ " + STAMP + b" - VALIDATED     - John Doe at "
                                           b"5551234", lines[0]) is not None, "log %r" % lines)
    events = sim.events()
    rates = [e["value"] for e in events if e["event"] == "rate"]
    check(rates == [115200], "the locked rate only: %r" % rates)
    flows = [(e["rtscts"], e["xonxoff"]) for e in events if e["event"] == "flow"]
    check(flows and flows[0] == (True, False), "RTS/CTS at the open: %r" % flows)
    commands = [e["text"] for e in events if e["event"] == "command"]
    check(commands == ["ATH1", "ATH0", "ATZ", "ATE0", "ATDT5551234"], "commands %r" % commands)
    check(b"Welcome aboard!\r\n" in sim.to_caller(), "the goodbye reached the caller")


def lost_carrier(workdir, probe_binary, ringhold):
    scenario = {"carrier": True,
                "caller": [{"wait_for": "Which number is your modem connected to now: "},
                           {"hang_up": True}]}
    with Relay(workdir, scenario) as relay:
        run = Run(ringhold, workdir, base_settings(relay.ser2net.url), exit_info())
    check(run.code == 9, "exit code %d; out %r" % (run.code, run.out[-300:]))
    check(b"Carrier Lost... Aborting." in run.out, run.out[-300:])
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"! " + STAMP + b" - LOST CARRIER  - John Doe",
                                           lines[0]) is not None, "log %r" % lines)


def no_connect(workdir, probe_binary, ringhold):
    run, sim = callback_run(ringhold, workdir,
                            {"5551234": {"answer": "no carrier", "delay": 0.2}},
                            [("MAXATTEMPTS", "2"), ("MODEMTIMEOUT", "1")])
    check(run.code == 2, "exit code %d; out %r" % (run.code, run.out[-300:]))
    lines = run.log_lines()
    check(len(lines) == 1 and re.fullmatch(b"  " + STAMP + b" - NO CONNECT    - John Doe at "
                                           b"5551234", lines[0]) is not None, "log %r" % lines)
    dials = [e["number"] for e in sim.events() if e["event"] == "dial"]
    check(dials == ["5551234", "5551234"], "one dial per attempt: %r" % dials)


CASES = cases(first_status_sees_the_callers_carrier, lockbaud_and_flowcontrol_reach_the_modem,
              a_port_in_use_says_so, case(validated, cost=15), lost_carrier,
              case(no_connect, cost=25), timeout=180)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
