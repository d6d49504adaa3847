"""The simulated Hayes-style modem: command mode, dialling, the carrier,
and the caller on line, between the driver's side (the DTE) and the
caller's. The port it is served on (RFC 2217 or a pseudo-terminal) hands
it the driver's bytes and control lines."""

import asyncio

from person import PersonCaller
from scripted_caller import Caller, wait_for_file
from transcript import text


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
        # that may hand a purge on ahead of the text before it (ser2net does,
        # under load: tests/e2e/ser2net_e2e_test.py's Relay says so).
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
