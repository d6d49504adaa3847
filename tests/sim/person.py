"""A person as the caller: the terminal session (telnet 127.0.0.1 PORT)
that stands for the caller's modem, and the caller it plays."""

import asyncio
import sys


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
