#!/usr/bin/python3
"""A simulated Hayes-style modem and the caller at its other end, for tests.

This is its command line; its parts are the modem (modem.py), a scripted
caller (scripted_caller.py), a person as the caller (person.py), the two
ports it is served on (rfc2217_port.py, pty_port.py) and its transcript
(transcript.py).

The modem is served either as an RFC 2217 port on a loopback TCP port that
the system chooses (through pyserial's serial.rfc2217.PortManager), or on the
master side of a pseudo-terminal whose slave the serial driver opens.

    sim_modem.py --scenario FILE --transcript FILE [--pty]

On start it prints one line, "PORT <number>" or "PTY <slave path>", and
then serves until its standard input closes (so it dies with the test that
started it) or it gets SIGTERM. In pty mode the modem keeps the slave side
open itself until the line "release-slave" comes on its standard input;
from then on only the processes that opened the slave path hold it (as only
the program that opened a serial port holds that).

The scenario (JSON) says what the caller does:

    {
      "carrier": true,            # caller on line when the door starts
      "caller": [STEP, ...],      # script of that caller
      "numbers": {                # who answers a dial command
        "5551234": {"answer": "connect", "delay": 0.5, "caller": [STEP, ...]},
        "5559999": {"answer": "no carrier", "delay": 0.2}
      }
    }

A number is matched by the digits of the dial string; an unknown number
gives NO CARRIER. Steps, run in order while the caller is connected:

    {"wait_for": "TEXT", "timeout": SECONDS}   until TEXT has come to the
                                              caller (timeout optional)
    {"wait_for_purge": true}                  until the driver purges its
                                              input after that text came (a
                                              verifier does so when it starts
                                              to read an answer; keys typed
                                              before are lost)
    {"type": "TEXT", "gap": SECONDS}          keys, one by one with a gap
    {"type": "TEXT", "echoed": true}          each key after the echo of
                                              the one before (on a pty, a
                                              key purged unread is typed
                                              again: see wait_for_purge)
    {"type": "TEXT", "echoed": "*"}           the same, when the echo of a key
                                              is that text (a masked answer)
    {"type_hex": "ff0d"}                      bytes given in hexadecimal
    {"sleep": SECONDS}
    {"wait_for_file": "NAME"}                 until the file NAME exists
                                              (relative to the simulator's
                                              working directory): the test
                                              says when to go on
    {"hang_up": true}                         the caller drops carrier
    {"wait_for_go": "NAME"}                   until the line "go NAME" comes
                                              on the modem's standard input
                                              (the test says when)

"ignore": ["baudrate", ...] names requests of the RFC 2217 port that it
neither carries out nor answers (also "datasize", "parity", "stopsize",
"control" for flow control).

A script that ends leaves the caller on line, silent.

A number's target may hold "wait_for_file": NAME as well: the caller's
modem answers only once that file exists (and "delay" has passed).

"purges_out_of_order": true tells the modem that a relay in front of it
(ser2net) may hand a purge on ahead of the text the driver wrote before it:
the callers then wait for a purge as on a pseudo-terminal.

"ignore_dtr": true makes the modem one set to ignore DTR (&D0): DTR changes
are recorded, but dropping DTR hangs nothing up, and the carrier stays.

"modem" gives the modem's own profile, for a check that asks it:

    "modem": {
      "ati": "TEXT",          # the answer to ATI (lines ended by CR LF), then OK
      "at_v": "TEXT",         # the answer to AT&V; null: ERROR (it has no &V)
      "quiet": true,          # Q1: echo, but no result codes
      "silent": true,         # nothing comes back at all (a modem at another
                              # rate, or none on the line)
      "dcd_always": true,     # &C0: the carrier line is up in command mode
      "carrier_after": "ATZ"  # a call comes in as this command is done: the
                              # carrier comes up before its result code
    }

With --person the caller is a person at a terminal: the modem also serves
the caller's side on a loopback TCP port, printed as a second line
"PERSON <number>", for `telnet 127.0.0.1 <number>`. A scenario whose
"caller" is the text "person" brings the carrier up when that session
connects (the line "PERSON CONNECTED" is printed then), and a number whose
"answer" is "person" rings that session and connects to it. "other_numbers"
is the target of every number not listed (default: no carrier).

Everything the modem sees goes to the transcript, one JSON object a line,
with "t" the seconds since start and "event" one of: start, client,
to_caller, from_caller, to_dte, command, dial, dtr, rate, format, flow,
carrier, purge, script, echo, ignored, slave, go.
"""

import argparse
import asyncio
import json
import os
import signal
import sys

from modem import Modem
from person import PersonLink, PersonSession
from pty_port import PtyServer
from rfc2217_port import Rfc2217Server, SimSerial
from transcript import Transcript


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--pty", action="store_true", help="serve on a pseudo-terminal")
    parser.add_argument("--person", action="store_true",
                        help="serve the caller's side on a loopback TCP port for a person")
    args = parser.parse_args()
    with open(args.scenario, encoding="utf-8") as f:
        scenario = json.load(f)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    log = Transcript(args.transcript)
    modem = Modem(scenario, log)
    stop = loop.create_future()

    def finish(*_):
        loop.remove_reader(sys.stdin.fileno())
        if not stop.done():
            stop.set_result(None)

    commands = bytearray()

    def stdin_readable():
        try:
            data = os.read(sys.stdin.fileno(), 4096)
        except OSError:
            data = b""
        if not data:
            finish()
            return
        commands.extend(data)
        while b"\n" in commands:
            line, _, rest = bytes(commands).partition(b"\n")
            commands[:] = rest
            if line.strip() == b"release-slave" and args.pty:
                server.release_slave()
            elif line.startswith(b"go "):
                modem.go(line[3:].strip().decode("latin-1"))

    loop.add_signal_handler(signal.SIGTERM, finish)
    loop.add_signal_handler(signal.SIGINT, finish)
    # The test holds our standard input; when it ends, so do we.
    loop.add_reader(sys.stdin.fileno(), stdin_readable)

    if args.pty:
        server = PtyServer(modem, loop)
        modem.start()
        announce = "PTY %s" % server.slave_name
    else:
        serial_port = SimSerial(modem)
        server = loop.run_until_complete(loop.create_server(
            lambda: Rfc2217Server(modem, serial_port), "127.0.0.1", 0))
        modem.start()
        announce = "PORT %d" % server.sockets[0].getsockname()[1]
    if args.person:
        modem.person = PersonLink(modem)
        person_server = loop.run_until_complete(loop.create_server(
            lambda: PersonSession(modem.person), "127.0.0.1", 0))
        announce += "\nPERSON %d" % person_server.sockets[0].getsockname()[1]
    sys.stdout.write(announce + "\n")
    sys.stdout.flush()
    loop.run_until_complete(stop)
    log.add("stop")


if __name__ == "__main__":
    main()
