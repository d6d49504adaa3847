#!/usr/bin/python3
"""The built ringhold against RFC 2217 peers that misbehave, and killed in
the middle of real runs.

    peer_test.py CASE RINGHOLD

The peers are small servers in this process: one that never answers the
negotiation, one that sends Telnet garbage after the banner, one that closes
the connection in the middle of the call, and ones that flood the line and
never read (offers without end, a subnegotiation without end, data at full
speed). For each the run must end with the exit code and log lines of its
ending, and a clear message; a flood must end the door's run and --check
within their own bounds, at a bounded peak resident size.
"""
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import (case, cases, check, check_equal, check_in, check_match,  # noqa: E402
                       clean_up_after, run_cases, subcase)
from e2e_support import (GROWTH_BOUND, PEAK_BOUND, Sim, measured_under, peak_of,  # noqa: E402
                         wrapped)
from door_runs import answer, base_settings, exit_info, password  # noqa: E402

RINGHOLD = None  # the program, from the command line
STAMP = rb"\d\d-\d\d \d\d:\d\d"
# What a willing server says first: binary both ways, suppress-go-ahead, the
# COM-PORT-OPTION, and a modem state with carrier detect.
NEGOTIATION = (b"\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c"
               b"\xff\xfa\x2c\x6b\x80\xff\xf0")
MENU = b"Which number is your modem connected to now: "
# A flood lasts this long at most, far past every bound of the door and of
# --check, so a run that ends before the flood shows those bounds hold.
FLOOD_SECONDS = 60
# Offers of an option the client does not have (99), each refused with a
# DONT or a WONT; a subnegotiation of the COM-PORT-OPTION opened and never
# closed; data. None holds an IAC but the offers'.
OFFERS = b"\xff\xfb\x63\xff\xfd\x63"
ENDLESS_SUBNEGOTIATION = b"\xff\xfa\x2c\x6b", bytes(range(0xff))
DATA = b"x" * 4096
# Every refusal of an offer is output for the server, so a door that kept
# them all would hold as much as the server sent: this much of offers is
# enough to show that (and bounds what such a door takes while the test
# shows it).
MOST_OFFERS = 256 << 20
UNREAD = b"the server does not read its connection"


class Peer(threading.Thread):
    """An RFC 2217 server of one connection for each of `behaviours`, in
    turn: `behave(self, conn)` does the talking."""

    def __init__(self, *behaviours):
        super().__init__(daemon=True)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.behaviours = behaviours
        self.received = b""
        self.flooded = 0
        self.outlasted = False
        self.start()

    def run(self):
        self.listener.settimeout(FLOOD_SECONDS)
        with self.listener:
            for behave in self.behaviours:
                try:
                    conn, _ = self.listener.accept()
                except OSError:
                    return
                with conn:
                    behave(self, conn)

    def read_until(self, conn, wanted, limit=60):
        conn.settimeout(limit)
        while wanted not in self.received:
            data = conn.recv(4096)
            if not data:
                return False
            self.received += data
        return True

    def flood(self, conn, block, most=None):
        """Sends `block` again and again at full speed and reads nothing,
        until the door ends the connection (then `outlasted` is True), or
        FLOOD_SECONDS have passed, or `most` bytes are sent."""
        chunk = block * max(1, 65536 // len(block))
        conn.setblocking(False)
        deadline = time.monotonic() + FLOOD_SECONDS
        while time.monotonic() < deadline and (most is None or self.flooded < most):
            try:
                self.flooded += conn.send(chunk)
            except BlockingIOError:
                select.select([], [conn], [], 0.05)
            except OSError:  # reset or a broken pipe: the door has closed its end
                self.outlasted = True
                return

    def drain(self, conn):
        conn.settimeout(60)
        try:
            while True:
                data = conn.recv(4096)
                if not data:
                    return
                self.received += data
        except OSError:
            return


class Node:
    def __init__(self, device, settings_changes=()):
        self.dir = tempfile.mkdtemp(prefix="ringhold-peer.")
        clean_up_after(shutil.rmtree, self.dir, ignore_errors=True)
        settings = base_settings(device)
        for key, value in settings_changes:
            settings = [(k, v) for k, v in settings if k != key] + [(key, value)]
        with open(os.path.join(self.dir, "rv.cfg"), "wb") as f:
            f.write("".join("%s %s\r\n" % kv for kv in settings).encode())
        with open(os.path.join(self.dir, "exitinfo.bbs"), "wb") as f:
            f.write(exit_info())
        with open(os.path.join(self.dir, "good.txt"), "wb") as f:
            f.write(b"Welcome aboard!\r\n")

    def run(self):
        return subprocess.run(wrapped(RINGHOLD), cwd=self.dir, capture_output=True, timeout=300)

    def log_lines(self):
        with open(os.path.join(self.dir, "rh.log"), "rb") as f:
            return [l for l in f.read().split(b"\r\n") if l and not l.startswith(b"%")]


def a_peer_that_never_answers_the_negotiation(workdir, _ringhold):
    peer = Peer(lambda self, conn: self.drain(conn))
    node = Node("rfc2217://127.0.0.1:%d" % peer.port)
    result = node.run()
    check_equal(result.returncode, 1, result.stdout)
    check_in(b"Ringhold could not Initialize FOSSIL driver.", result.stdout)
    check_in(b"no RFC 2217 answer from the server", result.stdout)
    lines = node.log_lines()
    check_equal(len(lines), 2, lines)
    check_match(lines[0], b"^! " + STAMP + b" - ABORTED       - $")
    check_match(lines[1], b"^  " + STAMP + b" - ERR : NO FOSSIL$")


def a_peer_that_closes_in_the_middle_of_the_call(workdir, _ringhold):
    def behave(self, conn):
        conn.sendall(NEGOTIATION)
        self.read_until(conn, MENU)
    peer = Peer(behave)
    node = Node("rfc2217://127.0.0.1:%d" % peer.port)
    result = node.run()
    check_equal(result.returncode, 9, result.stdout[-300:])
    check_in(b"Carrier Lost... Aborting.", result.stdout)
    lines = node.log_lines()
    check_equal(len(lines), 1, lines)
    check_match(lines[0], b"^! " + STAMP + b" - LOST CARRIER  - John Doe$")


def a_subnegotiation_longer_than_the_telnet_buffer_is_no_input(workdir, _ringhold):
    """libtelnet holds 16 KiB of a subnegotiation and hands the rest on
    as data: the tails of these two are "a" and CR, the menu's abort."""
    purge = b"\xff\xfa\x2c\x0c\x01\xff\xf0"

    def next_purge(self, conn, seen):
        conn.settimeout(60)
        while self.received.count(purge) <= seen:
            data = conn.recv(4096)
            if not data:
                return False
            self.received += data
        return True

    def behave(self, conn):
        conn.sendall(NEGOTIATION)
        if not self.read_until(conn, MENU):
            return
        for key in (b"a", b"\r"):
            # The door purges before each key it reads: confirmed, so
            # what follows would be the caller's.
            if not next_purge(self, conn, self.received.count(purge)):
                return
            conn.sendall(b"\xff\xfa\x2c\x70\x01\xff\xf0")
            # 16 KiB fill the buffer, the next byte overflows it and is
            # lost, and the key after it would come out as data.
            conn.sendall(b"\xff\xfa\x2c\x6b" + bytes(16383) + b"x" + key + b"\xff\xf0")
        self.drain(conn)
    peer = Peer(behave)
    node = Node("rfc2217://127.0.0.1:%d" % peer.port, [("USERTIMEOUT", "5")])
    result = node.run()
    check_equal(result.returncode, 8, result.stdout[-300:])
    lines = node.log_lines()
    check_equal(len(lines), 1, lines)
    check_match(lines[0], b"^  " + STAMP + b" - INACTIVITY    - John Doe$")


def a_peer_that_sends_telnet_garbage(workdir, _ringhold):
    rng = random.Random(81)
    garbages = [
        b"\xff\xfa\x2c\x6b\x80\xff\x01",  # a stray command inside a subnegotiation
        b"\xff\xfa" + bytes(range(256)) * 4,  # a subnegotiation that never ends
        bytes(rng.choice([0xff, 0xfa, 0xf0, 0xfb, 0x2c, 0x6b, 0x31, 0x0d])
              for _ in range(3000)),  # IAC-heavy noise
    ]
    for garbage in garbages:
        with subcase(garbage=garbage[:12]):
            def behave(self, conn, garbage=garbage):
                conn.sendall(NEGOTIATION)
                if self.read_until(conn, MENU):
                    conn.sendall(garbage)
                    self.drain(conn)
            peer = Peer(behave)
            node = Node("rfc2217://127.0.0.1:%d" % peer.port, [("USERTIMEOUT", "3")])
            result = node.run()
            # Whatever the garbage did (an answer out of noise, a line
            # that makes no sense any more, silence), the run ends in one
            # of its endings, and says so in one whole log line.
            check_in(result.returncode, (1, 2, 4, 5, 7, 8, 9), result.stdout[-300:])
            check_equal(result.stderr, b"")
            lines = node.log_lines()
            check(1 <= len(lines) <= 3, lines)
            for line in lines:
                check_match(line, b"^[ +*#!] " + STAMP + b" - [A-Z :]")


def flooding(block, first=b"", negotiate=True, wait_for=MENU, most=None, probed=False):
    """A peer that floods with `block` (after `first`): from the start, or,
    with `negotiate`, after a willing negotiation, once the door has sent
    `wait_for` (its first question) when that is given. With `probed` the
    flood is on a second connection, the first served as --check's probe of
    the device wants it, and the carrier is down (so --check --modem talks
    to the modem)."""
    negotiation = NEGOTIATION.replace(b"\x6b\x80", b"\x6b\x00") if probed else NEGOTIATION

    def behave(self, conn):
        if negotiate:
            conn.sendall(negotiation)
            if wait_for and not self.read_until(conn, wait_for):
                return
        conn.sendall(first)
        self.flood(conn, block, most)

    def probe(self, conn):
        # The flow control asked for and answered (none); then until it
        # closes.
        conn.sendall(negotiation)
        if self.read_until(conn, b"\xff\xfa\x2c\x05\x00\xff\xf0"):
            conn.sendall(b"\xff\xfa\x2c\x69\x01\xff\xf0")
            self.drain(conn)
    return Peer(probe, behave) if probed else Peer(behave)


class Flood:
    """One run of ringhold (the door, or --check) against a flooding peer,
    measured: its exit code, output, log lines and peak resident size."""

    def __init__(self, peer, args=()):
        self.node = Node("rfc2217://127.0.0.1:%d" % peer.port, [("USERTIMEOUT", "3")])
        out_path = os.path.join(self.node.dir, "out")
        self.code, self.peak = peak_of(RINGHOLD, list(args), self.node.dir, out_path, timeout=300)
        with open(out_path, "rb") as f:
            self.out = f.read()
        with open(out_path + ".err", "rb") as f:
            self.errors = f.read()
        print("%s: peak %.1f MiB, %d bytes flooded" %
              (" ".join(["ringhold"] + list(args)), self.peak / 1048576, peer.flooded))
        peer.join(FLOOD_SECONDS + 10)
        check(peer.outlasted, "the flood ended first (%d bytes sent), not the run: %r" %
              (peer.flooded, self.out[-300:]))
        check_equal(self.errors, b"")

    def log_lines(self):
        exists = os.path.exists(os.path.join(self.node.dir, "rh.log"))
        return self.node.log_lines() if exists else []


# The same program against a peer that closes as soon as the door asks
# its first question (--check its first request): the light run a
# flood's peak is set against where a sanitizer or wrapper owns most of
# the memory.
BASE_PEAKS = {}


def base_peak(args):
    key = tuple(args)
    if key not in BASE_PEAKS:
        def behave(self, conn):
            conn.sendall(NEGOTIATION)
            self.read_until(conn, MENU if not args else b"\xff\xfa\x2c\x05\x00")
        peer = Peer(behave)
        node = Node("rfc2217://127.0.0.1:%d" % peer.port)
        out_path = os.path.join(node.dir, "out")
        BASE_PEAKS[key] = peak_of(RINGHOLD, list(args), node.dir, out_path, timeout=300)[1]
    return BASE_PEAKS[key]


def check_bounded(run, args=()):
    under = measured_under(RINGHOLD)
    base = base_peak(args)
    print("  %.1f MiB without the flood%s" %
          (base / 1048576, " (under %s)" % under if under else ""))
    check(run.peak - base < GROWTH_BOUND,
          "%.1f MiB more than without the flood" % ((run.peak - base) / 1048576))
    if not under:
        check(run.peak < PEAK_BOUND, "peak %.1f MiB" % (run.peak / 1048576))


# The door's run against peers that flood and never read: each run
# ends within its own bound, with the exit code and log line of its
# ending.
def offers_without_end_in_the_negotiation(workdir, _ringhold):
    peer = flooding(OFFERS, negotiate=False, most=MOST_OFFERS)
    run = Flood(peer)
    check_equal(run.code, 1, run.out[-300:])
    check_in(b"Ringhold could not Initialize FOSSIL driver.", run.out)
    check_in(UNREAD, run.out)
    lines = run.log_lines()
    check_equal(len(lines), 2, lines)
    check_match(lines[0], b"^! " + STAMP + b" - ABORTED       - $")
    check_match(lines[1], b"^  " + STAMP + b" - ERR : NO FOSSIL$")
    check_bounded(run)


def offers_without_end_at_the_first_question(workdir, _ringhold):
    """The carrier is up, the caller on line: the line that has gone
    is the lost-carrier ending, its reason on the local screen."""
    peer = flooding(OFFERS, most=MOST_OFFERS)
    run = Flood(peer)
    check_equal(run.code, 9, run.out[-300:])
    check_in(b"Carrier Lost... Aborting.", run.out)
    check_in(b"rfc2217://127.0.0.1:%d: " % peer.port + UNREAD, run.out)
    lines = run.log_lines()
    check_equal(len(lines), 1, lines)
    check_match(lines[0], b"^! " + STAMP + b" - LOST CARRIER  - John Doe$")
    check_bounded(run)


def a_subnegotiation_or_data_without_end(workdir, _ringhold):
    """No key ever comes through: the inactivity bound ends the run
    while the bytes still pour in."""
    for first, block in (ENDLESS_SUBNEGOTIATION, (b"", DATA)):
        with subcase(block=block[:8]):
            run = Flood(flooding(block, first))
            check_equal(run.code, 8, run.out[-300:])
            lines = run.log_lines()
            check_equal(len(lines), 1, lines)
            check_match(lines[0], b"^  " + STAMP + b" - INACTIVITY    - John Doe$")
            check_bounded(run)


# ringhold --check against the same peers: the check ends within its
# bounds, and a server that does not read is a problem it names.
def offers_without_end(workdir, _ringhold):
    for negotiate in (False, True):
        with subcase(after_negotiation=negotiate):
            peer = flooding(OFFERS, negotiate=negotiate, wait_for=None, most=MOST_OFFERS)
            run = Flood(peer, ["--check"])
            check_equal(run.code, 1, run.out[-600:])
            check_in(b'problem: "rfc2217://127.0.0.1:%d" does not open (' % peer.port +
                     UNREAD + b"): the door would abort with NO FOSSIL", run.out)
            check_bounded(run, ["--check"])


def offers_without_end_while_the_modem_is_asked(workdir, _ringhold):
    # From the reset the check sends on: the line is open, the modem
    # being asked. The line that has gone is a problem, said once, and
    # the talk ends with it.
    peer = flooding(OFFERS, wait_for=b"ATZ\r", most=MOST_OFFERS, probed=True)
    run = Flood(peer, ["--check", "--modem"])
    check_equal(run.code, 1, run.out[-600:])
    check_in(b'"rfc2217://127.0.0.1:%d": opens' % peer.port, run.out)
    modem = run.out[run.out.index(b"\nModem:\n"):]
    check_in(b'\n  problem: the line went dead after "ATZ\\x0D" was sent: ' + UNREAD +
             b"; nothing more is sent to it\n", modem)
    check_equal(modem.count(UNREAD), 1, modem)
    check(b"MODEMINIT" not in modem, modem)
    check_bounded(run, ["--check"])


def data_without_end(workdir, _ringhold):
    peer = flooding(DATA, wait_for=None)
    run = Flood(peer, ["--check"])
    check_in(b'"rfc2217://127.0.0.1:%d": opens' % peer.port, run.out)
    check_bounded(run, ["--check"])


def ringhold_killed_at_any_point_of_real_runs(workdir, _ringhold):
    """Eight nodes at once on eight simulated lines, each killed at a
    random moment of a validated run, shared log and directory: only
    whole log lines and whole records, never a number twice."""
    rng = random.Random(82)
    board = tempfile.mkdtemp(prefix="ringhold-kill.")
    clean_up_after(shutil.rmtree, board, ignore_errors=True)
    log, directory = os.path.join(board, "ringhold.log"), os.path.join(board, "callback.dir")
    to_callback = (answer(MENU.decode(), "1\r") + answer("<Y/N>", "N\r") +
                   answer("Press <ENTER>.", "\r"))
    killed = 0
    for round_number in range(3):
        sims, procs = [], []
        for node in range(8):
            node_dir = os.path.join(board, "r%dn%d" % (round_number, node))
            os.mkdir(node_dir)
            dial = "5%02d%04d" % (round_number * 10 + node, node)
            sim = Sim(node_dir, {"carrier": True, "caller": to_callback, "numbers": {
                dial: {"answer": "connect", "delay": 0.2, "caller": password("secret")}}})
            sims.append(sim)
            settings = base_settings(sim.url) + [("LOGPATH", log), ("USERDIR", directory)]
            with open(os.path.join(node_dir, "rv.cfg"), "wb") as f:
                f.write("".join("%s %s\r\n" % kv for kv in settings).encode())
            with open(os.path.join(node_dir, "exitinfo.bbs"), "wb") as f:
                f.write(exit_info(name="Node %d" % node,
                                  phone1="703-%s-%s" % (dial[:3], dial[3:])))
            with open(os.path.join(node_dir, "good.txt"), "wb") as f:
                f.write(b"Welcome aboard!\r\n")
            procs.append(subprocess.Popen(wrapped(RINGHOLD), cwd=node_dir,
                                          stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        # Each node is killed at its own moment: before the dial, during
        # the callback, at the password, or after it has ended.
        order = sorted(range(8), key=lambda _: rng.random())
        for index in order:
            time.sleep(rng.uniform(0, 2))
            procs[index].send_signal(signal.SIGKILL)
        for proc in procs:
            proc.wait(timeout=60)
            killed += proc.returncode == -signal.SIGKILL
        for sim in sims:
            sim.stop()
    if os.path.exists(log):
        with open(log, "rb") as f:
            data = f.read()
        check(data.endswith(b"\r\n"), "a torn log line")
        for line in data.split(b"\r\n")[5:-1]:
            check_match(line, b"^[ +*#!] " + STAMP + b" - [A-Z ]{13} - ")
    if os.path.exists(directory):
        with open(directory, "rb") as f:
            data = f.read()
        check_equal(len(data) % 58, 0, "half a record")
        phones = [data[i:i + 12] for i in range(0, len(data), 58)]
        check_equal(len(phones), len(set(phones)))
    check(killed > 0, "no node was killed before it ended")


# A flood keeps a core busy on each side of the connection while it lasts.
CASES = cases(
    case([a_peer_that_never_answers_the_negotiation, a_peer_that_closes_in_the_middle_of_the_call,
          a_subnegotiation_longer_than_the_telnet_buffer_is_no_input,
          a_peer_that_sends_telnet_garbage], name="PeerTest", cost=45),
    case([offers_without_end_in_the_negotiation, offers_without_end_at_the_first_question,
          a_subnegotiation_or_data_without_end], name="FloodDoorTest", cost=25,
         resources="cpu:2"),
    case([offers_without_end, offers_without_end_while_the_modem_is_asked, data_without_end],
         name="FloodCheckTest", cost=16, resources="cpu:2"),
    case([ringhold_killed_at_any_point_of_real_runs], name="KilledRunTest", cost=35),
    timeout=900)

if __name__ == "__main__":
    if len(sys.argv) > 2:
        RINGHOLD = os.path.abspath(sys.argv[2])
    sys.exit(run_cases(CASES, sys.argv))
