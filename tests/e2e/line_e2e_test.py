#!/usr/bin/python3
"""The real port lines (RFC 2217 and a serial device) driven through the
driver layer against the simulated modem.

    line_e2e_test.py CASE LINE_PROBE
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import cases, check, run_cases  # noqa: E402
from e2e_support import LineSession, Probe, free_refusing_port  # noqa: E402


def calls(session, *axes):
    return [session.probe.ask("call %s" % ax) for ax in axes]


def hex_of(data):
    return data.encode("latin-1").hex()


# Over RFC 2217, to pyserial's PortManager.

def rfc2217_open_and_carrier(workdir, probe):
    scenario = {"carrier": True, "caller": [{"wait_for": "bye"}, {"hang_up": True}]}
    with LineSession(workdir, probe, scenario) as s:
        s.sim.wait_for(lambda e: e["event"] == "client" and e["state"] == "connected",
                       "the driver connect")
        check(s.probe.ask("carrier 1") == "ok", "carrier is up while the caller is on line")
        check(s.probe.ask("send %s" % hex_of("bye")) == "ok", "bytes are taken")
        check(s.probe.ask("carrier 0") == "ok", "the caller hanging up drops carrier")
        check(s.sim.to_caller() == b"bye", "the caller got %r" % s.sim.to_caller())


def rfc2217_ff_both_ways(workdir, probe):
    scenario = {"caller": [{"wait_for": "go"}, {"type_hex": "ff"}, {"wait_for": "\xff"},
                           {"type_hex": "0d"}]}
    with LineSession(workdir, probe, scenario) as s:
        check(s.probe.ask("send %s" % hex_of("go")) == "ok", "send")
        check(s.probe.ask("peek") == "ax 00FF", "a received FFh peeks as 00FFh")
        check(calls(s, "0C00") == ["ax 00FF"], "and stays waiting")
        calls(s, "0A00", "0BFF")
        check(s.probe.ask("peek") == "ax 000D", "the next key came after the echo")
        s.sim.wait_for(lambda e: e["event"] == "from_caller" and e["data"] == "\r",
                       "the caller's Enter")
        check(s.sim.to_caller() == b"go\xff", "the caller got %r" % s.sim.to_caller())


def rfc2217_dtr_hangs_up_and_the_modem_dials(workdir, probe):
    scenario = {"numbers": {"5551234": {"answer": "connect", "delay": 0.2,
                                        "caller": [{"wait_for": "hello"}, {"type": "hi"}]},
                            "5550000": {"answer": "no carrier", "delay": 0.1}}}
    with LineSession(workdir, probe, scenario) as s:
        check(s.probe.ask("carrier 1") == "ok", "carrier at start")
        calls(s, "0600")
        check(s.probe.ask("carrier 0") == "ok", "DTR low hangs up")
        calls(s, "0601")
        s.sim.wait_for(lambda e: e["event"] == "dtr" and e["value"] is True, "DTR raised")
        calls(s, "0A00")
        check(s.probe.ask("send %s" % hex_of("ATDT555-0000\r")) == "ok", "send")
        dial = s.sim.wait_for(lambda e: e["event"] == "dial", "the first dial")
        s.sim.wait_for(lambda e: e["event"] == "to_dte" and "NO CARRIER" in e["data"]
                       and e["t"] > dial["t"], "the failed call")
        check(s.probe.ask("send %s" % hex_of("ATZ\rATDT5551234\r")) == "ok", "send")
        check(s.probe.ask("carrier 1") == "ok", "the call connects")
        check(s.probe.ask("send %s" % hex_of("hello")) == "ok", "send")
        s.sim.wait_for(lambda e: e["event"] == "from_caller" and e["data"] == "hi",
                       "the called caller's answer")
        events = s.sim.events()
        dtr = [e["value"] for e in events if e["event"] == "dtr"]
        check(dtr == [False, True], "DTR changes %r" % dtr)
        dials = [e["number"] for e in events if e["event"] == "dial"]
        check(dials == ["5550000", "5551234"], "dialled %r" % dials)
        commands = [e["text"] for e in events if e["event"] == "command"]
        check(commands == ["ATDT555-0000", "ATZ", "ATDT5551234"], "commands %r" % commands)
        why = [e["why"] for e in events if e["event"] == "carrier"]
        check(why == ["start", "dtr", "5551234"], "carrier changes %r" % why)
        check(s.sim.to_caller() == b"hello", "the called caller got %r" % s.sim.to_caller())


def rfc2217_rate_and_format(workdir, probe):
    with LineSession(workdir, probe, {}) as s:
        calls(s, "00A3", "00BE", "0600")
        s.sim.wait_for(lambda e: e["event"] == "dtr", "the DTR marker")
        events = s.sim.events()
        rates = [e["value"] for e in events if e["event"] == "rate"]
        check(rates == [2400, 2400], "rates %r" % rates)
        last = [e for e in events if e["event"] == "format"][-1]
        check((last["bytesize"], last["parity"], last["stopbits"]) == (7, "E", 2),
              "format %r" % last)


def rfc2217_locked_rate(workdir, probe):
    with LineSession(workdir, probe, {}, lockbaud=115200) as s:
        calls(s, "0043", "0600")
        s.sim.wait_for(lambda e: e["event"] == "dtr", "the DTR marker")
        events = s.sim.events()
        rates = [e["value"] for e in events if e["event"] == "rate"]
        check(rates == [115200], "a locked port is set once and keeps its rate: %r" % rates)
        check(not [e for e in events if e["event"] == "format"], "00h ignored")


def rfc2217_purge(workdir, probe):
    scenario = {"caller": [{"wait_for": "x"}, {"type": "junk"}, {"wait_for": "y"},
                           {"type": "k"}]}
    with LineSession(workdir, probe, scenario) as s:
        check(s.probe.ask("send %s" % hex_of("x")) == "ok", "send")
        check(s.probe.ask("peek") == "ax 006A", "the first key waits")
        calls(s, "0A00")
        s.sim.wait_for(lambda e: e["event"] == "purge", "the purge request")
        check(calls(s, "0C00") == ["ax FFFF"], "purged")
        check(s.probe.ask("send %s" % hex_of("y")) == "ok", "send")
        check(s.probe.ask("peek") == "ax 006B", "a key after the purge is kept")


def rfc2217_output_empty(workdir, probe):
    text = "".join(chr(32 + i % 95) for i in range(20000))
    with LineSession(workdir, probe, {}) as s:
        check(s.probe.ask("send %s" % hex_of(text)) == "ok", "send")
        check(s.probe.ask("empty") == "ok", "the output drains")
        s.sim.wait_for_caller_text(text[-50:].encode())
        check(s.sim.to_caller() == text.encode(), "the caller got the text whole")


def rfc2217_server_goes_away(workdir, probe):
    with LineSession(workdir, probe, {}) as s:
        check(s.probe.ask("carrier 1") == "ok", "carrier at start")
        s.sim.stop()
        check(s.probe.ask("carrier 0") == "ok", "a server gone is a lost carrier")
        check(calls(s, "0B41") == ["ax 0001"], "bytes for nobody are taken")
        check(s.probe.ask("empty") == "ok", "and count as sent")
        check(calls(s, "0C00") == ["ax FFFF"], "nothing arrives")


def rfc2217_flow_control_set_and_put_back(workdir, probe):
    session = LineSession(workdir, probe, {}, flow="xonxoff")
    with session as s:
        s.sim.wait_for(lambda e: e["event"] == "flow" and e["xonxoff"], "XON/XOFF set")
        check(s.probe.notices() == [], "taken")
        s.probe.close()
        s.sim.wait_for(lambda e: e["event"] == "client" and e["state"] == "closed", "the release")
        flows = [(e["rtscts"], e["xonxoff"]) for e in s.sim.events() if e["event"] == "flow"]
        check(flows[-1] == (False, False), "put back as found: %r" % flows)


def rfc2217_unanswered_request_is_sent_again_and_named(workdir, probe):
    with LineSession(workdir, probe, {"ignore": ["baudrate"]}, lockbaud=115200) as s:
        notices = s.probe.notices()
        check(notices == [s.sim.url + ": the server did not answer the request to set the rate "
                          "to 115200"], "notices %r" % notices)
        ignored = [e for e in s.sim.events() if e["event"] == "ignored"]
        check(len(ignored) == 2, "asked twice: %r" % ignored)
        check(s.probe.ask("carrier 1") == "ok", "and the line works on")


def rfc2217_nothing_listening(workdir, probe):
    holder, port = free_refusing_port()
    p = Probe(probe)
    try:
        url = "rfc2217://127.0.0.1:%d" % port
        ax, reason = p.open(url)
        check(ax != "ax 1954", "04h must fail, got %s" % ax)
        check(reason == url + ": Connection refused", "reason %r" % reason)
    finally:
        p.close()
        holder.close()


# Over a pseudo-terminal, through the serial device driver.

def pty_dial_and_ff_both_ways(workdir, probe):
    scenario = {"carrier": False,
                "numbers": {"5551234": {"answer": "connect", "delay": 0.1,
                                        "caller": [{"wait_for": "go"}, {"type_hex": "ff"}]}}}
    with LineSession(workdir, probe, scenario, pty=True) as s:
        check(s.probe.ask("carrier 1") == "ok", "a pseudo-terminal reports carrier")
        check(s.probe.ask("send %s" % hex_of("ATDT5551234\r")) == "ok", "send")
        s.sim.wait_for(lambda e: e["event"] == "carrier" and e["value"], "the connection")
        calls(s, "0A00")
        s.sim.wait_for(lambda e: e["event"] == "purge", "the purge of the modem's answers")
        check(s.probe.ask("send %s" % hex_of("go\xff")) == "ok", "send")
        check(s.probe.ask("peek") == "ax 00FF", "a received FFh peeks as 00FFh")
        s.sim.wait_for(lambda e: e["event"] == "to_caller" and "\xff" in e["data"],
                       "the FFh at the caller")
        check(s.sim.to_caller() == b"go\xff", "the caller got %r" % s.sim.to_caller())


def pty_rate(workdir, probe):
    with LineSession(workdir, probe, {}, pty=True) as s:
        calls(s, "0043")
        s.sim.wait_for(lambda e: e["event"] == "rate" and e["value"] == 300, "300 baud")
        calls(s, "00E3")
        s.sim.wait_for(lambda e: e["event"] == "rate" and e["value"] == 9600, "9600 baud")


def pty_locked_rate(workdir, probe):
    with LineSession(workdir, probe, {"carrier": False}, pty=True, lockbaud=115200) as s:
        s.sim.wait_for(lambda e: e["event"] == "rate" and e["value"] == 115200, "115200 baud")
        calls(s, "0043")
        check(s.probe.ask("send %s" % hex_of("ATZ\r")) == "ok", "send")
        s.sim.wait_for(lambda e: e["event"] == "command", "a command after 00h")
        rates = [e["value"] for e in s.sim.events() if e["event"] == "rate"]
        check(rates == [115200], "rates %r" % rates)


def pty_flow_control_set_and_put_back(workdir, probe):
    with LineSession(workdir, probe, {}, pty=True, flow="RTSCTS") as s:
        s.sim.wait_for(lambda e: e["event"] == "flow" and e["rtscts"], "RTS/CTS set")
        s.probe.close()
        s.sim.wait_for(lambda e: e["event"] == "flow" and not e["rtscts"], "RTS/CTS put back")


def pty_device_goes_away(workdir, probe):
    with LineSession(workdir, probe, {}, pty=True) as s:
        check(s.probe.ask("carrier 1") == "ok", "carrier at start")
        s.sim.stop()
        check(s.probe.ask("carrier 0") == "ok", "a device hung up is a lost carrier")
        check(calls(s, "0B41") == ["ax 0001"], "bytes for nobody are taken")


CASES = cases(
    rfc2217_open_and_carrier, rfc2217_ff_both_ways, rfc2217_dtr_hangs_up_and_the_modem_dials,
    rfc2217_rate_and_format, rfc2217_locked_rate, rfc2217_purge, rfc2217_output_empty,
    rfc2217_server_goes_away, rfc2217_flow_control_set_and_put_back,
    rfc2217_unanswered_request_is_sent_again_and_named, rfc2217_nothing_listening,
    pty_dial_and_ff_both_ways, pty_rate, pty_locked_rate, pty_flow_control_set_and_put_back,
    pty_device_goes_away, timeout=120)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
