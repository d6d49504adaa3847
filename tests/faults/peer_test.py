#!/usr/bin/python3
"""The built ringhold against RFC 2217 peers that misbehave, and killed in
the middle of real runs.

Usage: peer_test.py RINGHOLD [unittest arguments]

The peers are small servers in this process: one that never answers the
negotiation, one that sends Telnet garbage after the banner, one that closes
the connection in the middle of the call. For each the run must end with
the exit code and log lines of its ending, and a clear message.
"""
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from e2e_support import Sim, list_test_groups, wrapped  # noqa: E402
from ringhold_line_e2e_test import answer, base_settings, exit_info, password  # noqa: E402

RINGHOLD = None
STAMP = rb"\d\d-\d\d \d\d:\d\d"
# What a willing server says first: binary both ways, suppress-go-ahead, the
# COM-PORT-OPTION, and a modem state with carrier detect.
NEGOTIATION = (b"\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c"
               b"\xff\xfa\x2c\x6b\x80\xff\xf0")
MENU = b"Which number is your modem connected to now: "


class Peer(threading.Thread):
    """A one-connection RFC 2217 server: `behave(conn)` does the talking."""

    def __init__(self, behave):
        super().__init__(daemon=True)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.behave = behave
        self.received = b""
        self.start()

    def run(self):
        conn, _ = self.listener.accept()
        self.listener.close()
        with conn:
            self.behave(self, conn)

    def read_until(self, conn, wanted, limit=60):
        conn.settimeout(limit)
        while wanted not in self.received:
            data = conn.recv(4096)
            if not data:
                return False
            self.received += data
        return True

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
    def __init__(self, test, device, settings_changes=()):
        self.dir = tempfile.mkdtemp(prefix="ringhold-peer.")
        test.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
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


class PeerTest(unittest.TestCase):
    def test_a_peer_that_never_answers_the_negotiation(self):
        peer = Peer(lambda self, conn: self.drain(conn))
        node = Node(self, "rfc2217://127.0.0.1:%d" % peer.port)
        result = node.run()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(b"Ringhold could not Initialize FOSSIL driver.", result.stdout)
        self.assertIn(b"no RFC 2217 answer from the server", result.stdout)
        lines = node.log_lines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], b"^! " + STAMP + b" - ABORTED       - $")
        self.assertRegex(lines[1], b"^  " + STAMP + b" - ERR : NO FOSSIL$")

    def test_a_peer_that_closes_in_the_middle_of_the_call(self):
        def behave(self, conn):
            conn.sendall(NEGOTIATION)
            self.read_until(conn, MENU)
        peer = Peer(behave)
        node = Node(self, "rfc2217://127.0.0.1:%d" % peer.port)
        result = node.run()
        self.assertEqual(result.returncode, 9, result.stdout[-300:])
        self.assertIn(b"Carrier Lost... Aborting.", result.stdout)
        lines = node.log_lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], b"^! " + STAMP + b" - LOST CARRIER  - John Doe$")

    def test_a_subnegotiation_longer_than_the_telnet_buffer_is_no_input(self):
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
        node = Node(self, "rfc2217://127.0.0.1:%d" % peer.port, [("USERTIMEOUT", "5")])
        result = node.run()
        self.assertEqual(result.returncode, 8, result.stdout[-300:])
        lines = node.log_lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], b"^  " + STAMP + b" - INACTIVITY    - John Doe$")

    def test_a_peer_that_sends_telnet_garbage(self):
        rng = random.Random(81)
        garbages = [
            b"\xff\xfa\x2c\x6b\x80\xff\x01",  # a stray command inside a subnegotiation
            b"\xff\xfa" + bytes(range(256)) * 4,  # a subnegotiation that never ends
            bytes(rng.choice([0xff, 0xfa, 0xf0, 0xfb, 0x2c, 0x6b, 0x31, 0x0d])
                  for _ in range(3000)),  # IAC-heavy noise
        ]
        for garbage in garbages:
            with self.subTest(garbage=garbage[:12]):
                def behave(self, conn, garbage=garbage):
                    conn.sendall(NEGOTIATION)
                    if self.read_until(conn, MENU):
                        conn.sendall(garbage)
                        self.drain(conn)
                peer = Peer(behave)
                node = Node(self, "rfc2217://127.0.0.1:%d" % peer.port, [("USERTIMEOUT", "3")])
                result = node.run()
                # Whatever the garbage did (an answer out of noise, a line
                # that makes no sense any more, silence), the run ends in one
                # of its endings, and says so in one whole log line.
                self.assertIn(result.returncode, (1, 2, 4, 5, 7, 8, 9), result.stdout[-300:])
                self.assertEqual(result.stderr, b"")
                lines = node.log_lines()
                self.assertTrue(1 <= len(lines) <= 3, lines)
                for line in lines:
                    self.assertRegex(line, b"^[ +*#!] " + STAMP + b" - [A-Z :]")


class KilledRunTest(unittest.TestCase):
    def test_ringhold_killed_at_any_point_of_real_runs(self):
        """Eight nodes at once on eight simulated lines, each killed at a
        random moment of a validated run, shared log and directory: only
        whole log lines and whole records, never a number twice."""
        rng = random.Random(82)
        board = tempfile.mkdtemp(prefix="ringhold-kill.")
        self.addCleanup(shutil.rmtree, board, ignore_errors=True)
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
            self.assertTrue(data.endswith(b"\r\n"), "a torn log line")
            for line in data.split(b"\r\n")[5:-1]:
                self.assertRegex(line, b"^[ +*#!] " + STAMP + b" - [A-Z ]{13} - ")
        if os.path.exists(directory):
            with open(directory, "rb") as f:
                data = f.read()
            self.assertEqual(len(data) % 58, 0, "half a record")
            phones = [data[i:i + 12] for i in range(0, len(data), 58)]
            self.assertEqual(len(phones), len(set(phones)))
        self.assertGreater(killed, 0)


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        sys.exit(list_test_groups(globals()))
    RINGHOLD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
