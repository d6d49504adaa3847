"""The modem served as an RFC 2217 port, through pyserial's PortManager,
on a loopback TCP port."""

import asyncio

import serial.rfc2217 as rfc2217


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
