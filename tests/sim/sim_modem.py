#!/usr/bin/python3
"""A simulated Hayes-style modem and the caller at its other end, for tests.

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
import struct
import sys
import termios
import time
import fcntl
import tty

import serial.rfc2217 as rfc2217

# On a pseudo-terminal: how long a caller waits for a purge, or for the echo
# of a key the driver may have purged unread, before going on (typing the
# key again when a purge came meanwhile). Far above what a driver takes
# between its purge and its echo, even under valgrind.
PTY_PURGE_BOUND = 3.0


class Transcript:
    def __init__(self, path):
        self._file = open(path, "w", encoding="utf-8")
        self._start = time.monotonic()

    def add(self, event, **fields):
        record = {"t": round(time.monotonic() - self._start, 6), "event": event}
        record.update(fields)
        self._file.write(json.dumps(record) + "\n")
        self._file.flush()


def text(data):
    return bytes(data).decode("latin-1")


def load_transcript(path):
    """The transcript's events, as a list of dicts. A test may read it while
    the modem still writes: a last line without its newline is one being
    written, and is left for the next look."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    return [json.loads(line) for line in lines[:-1] if line.strip()]


def to_caller_bytes(events):
    return "".join(e["data"] for e in events if e["event"] == "to_caller").encode("latin-1")


async def wait_for_file(name):
    while not os.path.exists(name):
        await asyncio.sleep(0.02)


class Caller:
    """One connection to a caller, running that caller's script."""

    def __init__(self, modem, name, steps):
        self.modem = modem
        self.name = name
        self.steps = steps or []
        self.received = bytearray()
        self.cursor = 0  # what wait_for has matched up to
        # (end of a chunk heard, purges the modem had seen by then)
        self.purge_marks = []
        self.purges_at_cursor = 0
        self.active = True
        self.changed = asyncio.Event()
        self.task = None

    def start(self):
        self.task = asyncio.ensure_future(self.run())

    def stop(self):
        self.active = False
        self.changed.set()
        if self.task is not None and not self.task.done():
            self.task.cancel()

    def hears(self, data):
        self.received += data
        self.purge_marks.append((len(self.received), self.modem.purges))
        self.changed.set()

    def purges_when_heard(self, position):
        for end, purges in self.purge_marks:
            if end >= position:
                return purges
        return self.modem.purges

    async def wait_for_purge(self):
        # A pseudo-terminal tells of a purge ahead of the text the driver
        # wrote before it, and lumps the text it wrote after with it, so
        # there a purge may seem to come before its text or after the next
        # one: past the bound the caller goes on, and a key the driver then
        # purges is typed again (type_keys).
        deadline = None
        if self.modem.purges_out_of_order:
            deadline = time.monotonic() + PTY_PURGE_BOUND
        while self.active and self.modem.purges <= self.purges_at_cursor:
            self.changed.clear()
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                self.modem.log.add("script", caller=self.name, state="no purge seen, going on")
                return
            try:
                await asyncio.wait_for(self.changed.wait(), left)
            except asyncio.TimeoutError:
                pass
        self.purges_at_cursor = self.modem.purges

    async def wait_for(self, wanted, timeout=None, start=None):
        """Waits until `wanted` has come since `start` (the cursor when None)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        begin = self.cursor if start is None else start
        while self.active:
            found = self.received.find(wanted, begin)
            if found >= 0:
                return found + len(wanted)
            self.changed.clear()
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                return None
            try:
                await asyncio.wait_for(self.changed.wait(), left)
            except asyncio.TimeoutError:
                pass
        return None

    async def run(self):
        log = self.modem.log
        try:
            for step in self.steps:
                if not self.active:
                    return
                if "wait_for" in step:
                    wanted = step["wait_for"].encode("latin-1")
                    end = await self.wait_for(wanted, step.get("timeout"))
                    if end is None:
                        if self.active:
                            log.add("script", caller=self.name, state="timeout",
                                    waiting_for=step["wait_for"])
                        return
                    self.cursor = end
                    self.purges_at_cursor = self.purges_when_heard(end)
                elif step.get("wait_for_purge"):
                    await self.wait_for_purge()
                elif "type" in step or "type_hex" in step:
                    if "type" in step:
                        keys = step["type"].encode("latin-1")
                    else:
                        keys = bytes.fromhex(step["type_hex"])
                    await self.type_keys(keys, step.get("gap", 0), step.get("echoed", False))
                elif "sleep" in step:
                    await asyncio.sleep(step["sleep"])
                elif "wait_for_go" in step:
                    while self.active and step["wait_for_go"] not in self.modem.go_names:
                        self.changed.clear()
                        await self.changed.wait()
                elif "wait_for_file" in step:
                    await wait_for_file(step["wait_for_file"])
                elif step.get("hang_up"):
                    self.modem.caller_hangs_up()
                    return
            log.add("script", caller=self.name, state="done")
        except asyncio.CancelledError:
            pass

    async def type_keys(self, keys, gap, echoed):
        if not gap and not echoed:
            self.modem.from_caller(keys)
            return
        for i in range(len(keys)):
            key = keys[i:i + 1]
            mark = len(self.received)
            sent = time.monotonic()
            purges = self.modem.purges
            self.modem.from_caller(key)
            if echoed:
                echo = key if echoed is True else echoed.encode("latin-1")
                bound = PTY_PURGE_BOUND if self.modem.purges_out_of_order else None
                end = await self.wait_for(echo, bound, start=mark)
                while end is None and self.active and self.modem.purges > purges:
                    # Purged unread (see wait_for_purge): type it again.
                    self.modem.log.add("script", caller=self.name, state="typed again",
                                       key=text(key))
                    purges = self.modem.purges
                    self.modem.from_caller(key)
                    end = await self.wait_for(echo, bound, start=mark)
                if end is None and self.active and bound is not None:
                    end = await self.wait_for(echo, start=mark)
                if end is None:
                    return
                self.cursor = end
                self.modem.log.add("echo", key=text(key), latency=time.monotonic() - sent)
            if gap:
                await asyncio.sleep(gap)


class Modem:
    def __init__(self, scenario, log):
        self.scenario = scenario
        self.log = log
        self.dte = None  # callable that sends bytes to the driver
        self.on_carrier_change = None
        self.carrier = False
        self.online = False
        self.dtr = True
        self.echo = True
        self.line = bytearray()  # command being typed
        self.caller = None
        self.dialing = None  # the task of a dial in progress
        self.purges = 0  # purges of the input buffer the driver asked for
        # True on a pseudo-terminal, which reports purges out of their place
        # among the driver's text (Caller.wait_for_purge), and behind a relay
        # that may hand a purge on ahead of the text before it.
        self.purges_out_of_order = bool(self.scenario.get("purges_out_of_order", False))
        self.go_names = set()  # the "go NAME" lines from the test

    def go(self, name):
        self.go_names.add(name)
        self.log.add("go", name=name)
        if self.caller is not None:
            self.caller.changed.set()

    def profile(self):
        return self.scenario.get("modem", {})

    def start(self):
        self.person = None  # the PersonLink, with --person
        if self.profile().get("dcd_always"):
            self.set_carrier(True, "dcd_always")
        if self.scenario.get("carrier", True) and self.scenario.get("caller") != "person":
            self.connect("start", self.scenario.get("caller", []), announce=False)
        self.log.add("start", carrier=self.carrier)

    # The DTE side: bytes and control lines from the driver.

    def to_dte(self, data):
        if data and self.dte is not None:
            self.log.add("to_dte", data=text(data))
            self.dte(data)

    def from_dte(self, data):
        if self.online:
            self.log.add("to_caller", data=text(data))
            self.caller.hears(data)
            return
        if self.dialing is not None:
            # A key while dialling aborts the call, as on a real modem.
            self.dialing.cancel()
            self.dialing = None
            self.to_dte(b"\r\nNO CARRIER\r\n")
            return
        for byte in data:
            self.command_byte(byte)

    def purge(self):
        self.purges += 1
        self.log.add("purge")
        if self.caller is not None:
            self.caller.changed.set()

    def set_dtr(self, raised):
        raised = bool(raised)
        if raised == self.dtr:
            return
        self.dtr = raised
        self.log.add("dtr", value=raised)
        if not raised and not self.scenario.get("ignore_dtr", False):
            if self.dialing is not None:
                self.dialing.cancel()
                self.dialing = None
            if self.carrier:
                self.hang_up("dtr")

    # Command mode.

    def result(self, text_):
        """A result code, unless the modem is in quiet mode."""
        if not self.profile().get("quiet"):
            self.to_dte(b"\r\n" + text_ + b"\r\n")

    def command_byte(self, byte):
        if self.profile().get("silent"):
            return
        if self.echo:
            self.to_dte(bytes([byte]))
        if byte == 13:
            line = bytes(self.line)
            self.line = bytearray()
            self.command(line)
        elif byte in (8, 127):
            self.line = self.line[:-1]
        elif byte != 10:
            self.line.append(byte)

    def command(self, line):
        stripped = line.strip()
        if not stripped[:2].upper() == b"AT":
            return  # not a command: a Hayes modem stays silent
        self.log.add("command", text=text(stripped))
        if text(stripped).upper() == self.profile().get("carrier_after", "").upper():
            self.set_carrier(True, "carrier_after")
        body = stripped[2:]
        upper = body.upper()
        i = 0
        while i < len(upper):
            letter = upper[i:i + 1]
            i += 1
            if letter == b"D":
                self.dial(body[i:])
                return
            if letter in (b"&", b"\\", b"%", b"+"):
                if i < len(upper):
                    letter += upper[i:i + 1]
                    i += 1
            digits = b""
            if letter == b"S":
                while i < len(upper) and upper[i:i + 1] not in (b"=", b"?"):
                    i += 1
                if i < len(upper) and upper[i:i + 1] == b"=":
                    i += 1
            while i < len(upper) and upper[i:i + 1].isdigit():
                digits += upper[i:i + 1]
                i += 1
            if letter == b"Z":
                self.echo = True
            elif letter == b"E":
                self.echo = digits != b"0"
            elif letter == b"O" and self.carrier:
                self.online = True
                self.to_dte(b"\r\nCONNECT\r\n")
                return
            elif letter == b"I" and "ati" in self.profile():
                self.to_dte(b"\r\n" + self.profile()["ati"].encode("latin-1"))
            elif letter == b"&V" and "at_v" in self.profile():
                if self.profile()["at_v"] is None:
                    self.result(b"ERROR")
                    return
                self.to_dte(b"\r\n" + self.profile()["at_v"].encode("latin-1"))
        self.result(b"OK")

    def dial(self, dial_string):
        dial_string = dial_string.split(b";")[0].strip()
        digits = bytes(c for c in dial_string if chr(c).isdigit())
        self.log.add("dial", text=text(dial_string), number=text(digits))
        other = self.scenario.get("other_numbers", {"answer": "no carrier"})
        target = self.scenario.get("numbers", {}).get(text(digits), other)
        self.dialing = asyncio.ensure_future(self.ring(text(digits), target))

    async def ring(self, number, target):
        try:
            if "wait_for_file" in target:
                await wait_for_file(target["wait_for_file"])
            await asyncio.sleep(target.get("delay", 0.2))
        except asyncio.CancelledError:
            return
        self.dialing = None
        answer = target.get("answer", "no carrier").lower()
        if answer == "person":
            if self.person is None or not self.person.connected():
                self.to_dte(b"\r\nNO CARRIER\r\n")
                return
            self.person.send_text("\r\nRING\r\n")
            try:
                await asyncio.sleep(target.get("ring", 1.0))
            except asyncio.CancelledError:
                return
            self.person.send_text("CONNECT 2400\r\n")
            self.connect(number, None, announce=True, caller=PersonCaller(self.person))
        elif answer == "connect":
            self.connect(number, target.get("caller", []), announce=True)
        elif answer == "busy":
            self.to_dte(b"\r\nBUSY\r\n")
        else:
            self.to_dte(b"\r\nNO CARRIER\r\n")

    # The caller side.

    def connect(self, name, steps, announce, caller=None):
        if announce:
            self.to_dte(b"\r\nCONNECT 2400\r\n")
        self.online = True
        self.set_carrier(True, name)
        self.caller = caller if caller is not None else Caller(self, name, steps)
        self.caller.start()

    def from_caller(self, data):
        if not self.online:
            return
        self.log.add("from_caller", data=text(data))
        self.to_dte(data)

    def caller_hangs_up(self):
        self.hang_up("caller")

    def hang_up(self, why):
        self.online = False
        if self.caller is not None:
            self.caller.stop()
            self.caller = None
        self.set_carrier(False, why)
        self.to_dte(b"\r\nNO CARRIER\r\n")

    def set_carrier(self, up, why):
        if up == self.carrier:
            return
        self.carrier = up
        self.log.add("carrier", value=up, why=why)
        if self.on_carrier_change is not None:
            self.on_carrier_change()


class PersonCaller:
    """The caller's side of a connection when a person plays the caller."""

    name = "person"

    def __init__(self, link):
        self.link = link
        self.changed = asyncio.Event()  # set by the modem on a purge; unused

    def start(self):
        self.link.caller = self

    def stop(self):
        if self.link.caller is self:
            self.link.caller = None
            self.link.send_text("\r\nNO CARRIER\r\n[The BBS has hung up. Stay here: it calls "
                                "you back.]\r\n")

    def hears(self, data):
        self.link.send(data)


class PersonLink:
    """The person's terminal session (telnet 127.0.0.1 PORT): the caller's
    modem. Character at a time, no local echo: every key goes on at once,
    as from a modem, and the door echoes it. One session at a time."""

    IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
    ECHO, SGA = 1, 3

    def __init__(self, modem):
        self.modem = modem
        self.transport = None
        self.caller = None  # the PersonCaller while connected to the door
        self.state = "data"
        self.after_cr = False

    def connected(self):
        return self.transport is not None

    def attach(self, transport):
        self.transport = transport
        self.state = "data"
        self.after_cr = False
        iac = bytes([self.IAC])
        transport.write(iac + bytes([self.WILL, self.ECHO]) + iac + bytes([self.WILL, self.SGA]) +
                        iac + bytes([self.DO, self.SGA]))
        self.send_text("[Simulated modem: you are the caller's modem, connected to the BBS.]"
                       "\r\n")
        self.modem.log.add("person", state="connected")
        if self.modem.scenario.get("caller") == "person" and not self.modem.online:
            self.modem.connect("person", None, announce=False, caller=PersonCaller(self))
            sys.stdout.write("PERSON CONNECTED\n")
            sys.stdout.flush()

    def send_text(self, text_):
        if self.transport is not None:
            self.transport.write(text_.encode("latin-1"))

    def send(self, data):
        if self.transport is not None:
            self.transport.write(bytes(data).replace(b"\xff", b"\xff\xff"))

    def data_received(self, data):
        keys = bytearray()
        for byte in data:
            if self.state == "data":
                if byte == self.IAC:
                    self.state = "iac"
                elif self.after_cr and byte in (0, 10):
                    pass  # the NUL or LF a terminal sends after CR for Enter
                else:
                    keys.append(byte)
                self.after_cr = byte == 13 and self.state == "data"
            elif self.state == "iac":
                if byte == self.IAC:
                    keys.append(byte)
                    self.state = "data"
                elif byte in (self.WILL, self.WONT, self.DO, self.DONT):
                    self.state = "option"
                elif byte == self.SB:
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sub":
                if byte == self.IAC:
                    self.state = "sub_iac"
            elif self.state == "sub_iac":
                self.state = "data" if byte == self.SE else "sub"
        if keys and self.caller is not None:
            self.modem.from_caller(bytes(keys))

    def detach(self):
        self.transport = None
        self.modem.log.add("person", state="closed")
        if self.caller is not None:
            self.caller = None
            self.modem.caller_hangs_up()


class PersonSession(asyncio.Protocol):
    """One connection to the person's port."""

    def __init__(self, link):
        self.link = link
        self.mine = False

    def connection_made(self, transport):
        if self.link.connected():
            transport.write(b"Another caller is already on this modem.\r\n")
            transport.close()
            return
        self.mine = True
        self.link.attach(transport)

    def data_received(self, data):
        if self.mine:
            self.link.data_received(data)

    def connection_lost(self, exc):
        if self.mine:
            self.mine = False
            self.link.detach()


class SimSerial:
    """What PortManager takes for the serial port: the modem's side of it."""

    def __init__(self, modem):
        self._modem = modem
        self._baudrate = 2400
        self._bytesize = 8
        self._parity = "N"
        self._stopbits = 1
        self._xonxoff = False
        self._rtscts = False
        self.rts = True
        self.break_condition = False

    @property
    def cd(self):
        return self._modem.carrier

    cts = True
    dsr = True
    ri = False

    @property
    def dtr(self):
        return self._modem.dtr

    @dtr.setter
    def dtr(self, value):
        # Text that came before the DTR change in the same packet reaches the
        # modem first, as on a serial line.
        if self.before_purge is not None:
            self.before_purge()
        self._modem.set_dtr(value)

    @property
    def baudrate(self):
        return self._baudrate

    @baudrate.setter
    def baudrate(self, value):
        self._baudrate = value
        self._modem.log.add("rate", value=value)

    def _flow(self):
        self._modem.log.add("flow", rtscts=self._rtscts, xonxoff=self._xonxoff)

    @property
    def rtscts(self):
        return self._rtscts

    @rtscts.setter
    def rtscts(self, value):
        self._rtscts = bool(value)
        self._flow()

    @property
    def xonxoff(self):
        return self._xonxoff

    @xonxoff.setter
    def xonxoff(self, value):
        self._xonxoff = bool(value)
        self._flow()

    def _format(self):
        self._modem.log.add("format", bytesize=self._bytesize, parity=self._parity,
                            stopbits=self._stopbits)

    @property
    def bytesize(self):
        return self._bytesize

    @bytesize.setter
    def bytesize(self, value):
        self._bytesize = value
        self._format()

    @property
    def parity(self):
        return self._parity

    @parity.setter
    def parity(self, value):
        self._parity = value
        self._format()

    @property
    def stopbits(self):
        return self._stopbits

    @stopbits.setter
    def stopbits(self, value):
        self._stopbits = value
        self._format()

    # Set by the server: hands on the data that came before a purge (or a
    # DTR change).
    before_purge = None

    def reset_input_buffer(self):
        if self.before_purge is not None:
            self.before_purge()
        self._modem.purge()

    def reset_output_buffer(self):
        pass


class SimPortManager(rfc2217.PortManager):
    """pyserial's PortManager, answering as RFC 2217 asks: a SET-MODEMSTATE-
    MASK is acknowledged with the mask taken, and the modem state follows.
    A scenario's "ignore" names requests the port neither carries out nor
    answers ("baudrate", "datasize", "parity", "stopsize", "control")."""

    IGNORABLE = {rfc2217.SET_BAUDRATE: "baudrate", rfc2217.SET_DATASIZE: "datasize",
                 rfc2217.SET_PARITY: "parity", rfc2217.SET_STOPSIZE: "stopsize",
                 rfc2217.SET_CONTROL: "control"}

    def __init__(self, serial_port, connection, modem):
        self.modem = modem
        super().__init__(serial_port, connection)

    def _telnet_process_subnegotiation(self, suboption):
        if suboption[0:1] == rfc2217.COM_PORT_OPTION:
            name = self.IGNORABLE.get(suboption[1:2])
            # DTR and RTS are SET-CONTROL too, but only flow control is ignored.
            if name == "control" and suboption[2:3] not in (b"\x00", b"\x01", b"\x02", b"\x03"):
                name = None
            if name is not None and name in self.modem.scenario.get("ignore", []):
                self.modem.log.add("ignored", request=name, value=suboption[2:].hex())
                return
        super()._telnet_process_subnegotiation(suboption)
        if (suboption[0:1] == rfc2217.COM_PORT_OPTION and
                suboption[1:2] == rfc2217.SET_MODEMSTATE_MASK):
            self.rfc2217_send_subnegotiation(rfc2217.SERVER_SET_MODEMSTATE_MASK, suboption[2:3])
            self.check_modem_lines(force_notification=True)


class Rfc2217Server(asyncio.Protocol):
    """One client connection, through PortManager to the modem."""

    active = None

    def __init__(self, modem, serial_port):
        self.modem = modem
        self.serial_port = serial_port
        self.manager = None
        self.transport = None

    def connection_made(self, transport):
        if Rfc2217Server.active is not None:
            transport.close()  # the port is taken
            return
        Rfc2217Server.active = self
        self.transport = transport
        self.modem.log.add("client", state="connected")
        self.manager = SimPortManager(self.serial_port, self, self.modem)
        self.modem.dte = self.send
        self.modem.on_carrier_change = self.manager.check_modem_lines

    # PortManager writes through this.
    def write(self, data):
        if self.transport is not None:
            self.transport.write(data)

    def send(self, data):
        self.write(b"".join(self.manager.escape(data)))

    def data_received(self, data):
        if self.manager is None:
            return
        # Data is handed on in its order with the purges and DTR changes
        # among it, so that neither seems to come before the text that
        # preceded it in the same packet.
        payload = bytearray()

        def deliver():
            if payload:
                self.modem.from_dte(bytes(payload))
                payload.clear()

        self.serial_port.before_purge = deliver
        try:
            for byte in self.manager.filter(data):
                payload += byte
        finally:
            self.serial_port.before_purge = None
        deliver()

    def eof_received(self):
        return False  # close our side too

    def connection_lost(self, exc):
        if Rfc2217Server.active is self:
            Rfc2217Server.active = None
            self.modem.dte = None
            self.modem.on_carrier_change = None
            self.modem.log.add("client", state="closed")
        self.transport = None


class PtyServer:
    """The modem on the master side of a pseudo-terminal."""

    def __init__(self, modem, loop):
        self.modem = modem
        self.loop = loop
        self.master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        tty.setraw(slave)
        # Kept open so the master never sees the slave side hang up between
        # users, as a serial port stays there when nobody has it open.
        self.slave = slave
        fcntl.ioctl(self.master, termios.TIOCPKT, struct.pack("i", 1))
        os.set_blocking(self.master, False)
        # Taken now, before the port is announced: a driver may open it and
        # set its own before the loop first runs the watch.
        self.speed = self.speed_now()
        self.flow = self.flow_now()
        modem.dte = self.send
        modem.purges_out_of_order = True
        loop.add_reader(self.master, self.readable)
        self.watch = loop.create_task(self.watch_settings())

    def speed_now(self):
        return termios.tcgetattr(self.master)[5]

    def flow_now(self):
        attributes = termios.tcgetattr(self.master)
        both = termios.IXON | termios.IXOFF
        return (bool(attributes[2] & termios.CRTSCTS), attributes[0] & both == both)

    async def watch_settings(self):
        names = {getattr(termios, "B%d" % r): r for r in
                 (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}
        while True:
            speed = self.speed_now()
            if speed != self.speed:
                self.speed = speed
                self.modem.log.add("rate", value=names.get(speed, speed))
            flow = self.flow_now()
            if flow != self.flow:
                self.flow = flow
                self.modem.log.add("flow", rtscts=flow[0], xonxoff=flow[1])
            await asyncio.sleep(0.02)

    def send(self, data):
        try:
            os.write(self.master, data)
        except BlockingIOError:
            self.modem.log.add("dropped", data=text(data))

    def release_slave(self):
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None
            self.modem.log.add("slave", state="released")

    def read_packet(self):
        try:
            return os.read(self.master, 4096)
        except (BlockingIOError, InterruptedError):
            return b""
        except OSError:
            # Nobody holds the slave side now (EIO): look again in a moment
            # rather than be woken for it without end.
            self.loop.remove_reader(self.master)
            self.loop.call_later(0.05, self.loop.add_reader, self.master, self.readable)
            return b""

    def readable(self):
        packet = self.read_packet()
        if not packet:
            return
        if packet[0] == 0:
            if len(packet) > 1:
                self.modem.from_dte(packet[1:])
        elif packet[0] & termios.TIOCPKT_FLUSHREAD:
            # The kernel reports a purge ahead of the data still queued for
            # this side, which the driver wrote before it purged (a door
            # purges when it starts to read an answer, after its prompt):
            # that data goes on first, so the purge follows the text it
            # followed.
            purges = 1
            while True:
                packet = self.read_packet()
                if not packet:
                    break
                if packet[0] == 0:
                    self.modem.from_dte(packet[1:])
                elif packet[0] & termios.TIOCPKT_FLUSHREAD:
                    purges += 1
            for _ in range(purges):
                self.modem.purge()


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
