"""The modem on the master side of a pseudo-terminal, whose slave side the
serial driver opens."""

import asyncio
import fcntl
import os
import struct
import termios
import tty

from transcript import text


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
