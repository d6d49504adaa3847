#!/usr/bin/python3
"""The simulated modem's caller on a pseudo-terminal, where the kernel
reports a purge out of its place among the driver's text: a purge that
seems to come before its prompt, or one that comes after the caller has
typed, must not leave the caller waiting or its key lost.

    sim_modem_pty_test.py CASE

This process plays the driver on the slave side, in the order each case
needs, and waits for what the caller does at each step, so no step depends
on the machine's speed.
"""

import asyncio
import os
import select
import sys
import termios
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from modem import Modem  # noqa: E402
from pty_port import PtyServer  # noqa: E402
from transcript import Transcript, load_transcript  # noqa: E402
from e2e_cases import cases, check, run_cases  # noqa: E402
from e2e_support import Sim  # noqa: E402

PROMPT = b"Your answer: "
CALLER = [{"wait_for": PROMPT.decode()}, {"wait_for_purge": True},
          {"type": "N", "echoed": True}]
BOUND = 20  # seconds; bounds a broken case only


def open_driver(sim):
    fd = os.open(sim.pty, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return fd


def read_key(fd):
    """The next key the caller sends, or None within the bound."""
    ready, _, _ = select.select([fd], [], [], BOUND)
    return os.read(fd, 1) if ready else None


def purge_after_the_key_was_typed(workdir):
    """The driver's purge is seen at once, and another one drops the key
    the caller typed after it (the second purge was reported late): the
    caller types the key again, and the driver gets it."""
    sim = Sim(workdir, {"carrier": True, "caller": CALLER}, pty=True)
    fd = open_driver(sim)
    try:
        os.write(fd, PROMPT)
        termios.tcflush(fd, termios.TCIFLUSH)
        ready, _, _ = select.select([fd], [], [], BOUND)
        check(ready, "the caller never typed")
        termios.tcflush(fd, termios.TCIFLUSH)  # the key goes unread
        key = read_key(fd)
        check(key == b"N", "the driver got %r after its purge" % key)
        os.write(fd, key)
        sim.wait_for(lambda e: e["event"] == "echo", "the echo")
        check(any(e.get("state") == "typed again" for e in sim.events()), "no key typed again")
    finally:
        os.close(fd)
        sim.stop()


def purge_reported_before_its_prompt(workdir):
    """The purge reaches the modem before the prompt it followed: the
    caller does not wait for a purge that never comes, and its key gets
    through."""
    sim = Sim(workdir, {"carrier": True, "caller": CALLER}, pty=True)
    fd = open_driver(sim)
    try:
        termios.tcflush(fd, termios.TCIFLUSH)
        sim.wait_for(lambda e: e["event"] == "purge", "the purge")
        os.write(fd, PROMPT)
        key = read_key(fd)
        check(key == b"N", "the driver got %r" % key)
        os.write(fd, key)
        sim.wait_for(lambda e: e["event"] == "echo", "the echo")
    finally:
        os.close(fd)
        sim.stop()


def settings_made_before_the_watch_first_looks(workdir):
    """The port is announced before the modem's loop runs: a driver that
    opens it at once may set its rate and flow control before the watch
    first looks, and the modem still reports both changes."""
    loop = asyncio.new_event_loop()
    try:
        log = Transcript(os.path.join(workdir, "transcript.jsonl"))
        server = PtyServer(Modem({"carrier": True}, log), loop)
        fd = os.open(server.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            attributes = termios.tcgetattr(fd)
            attributes[2] |= termios.CRTSCTS
            attributes[4] = attributes[5] = termios.B2400
            termios.tcsetattr(fd, termios.TCSANOW, attributes)
            loop.run_until_complete(asyncio.sleep(0.1))
        finally:
            os.close(fd)
            server.watch.cancel()
            loop.run_until_complete(asyncio.gather(server.watch, return_exceptions=True))
        events = load_transcript(os.path.join(workdir, "transcript.jsonl"))
        check({"event": "flow", "rtscts": True, "xonxoff": False} in
              [{k: e[k] for k in e if k != "t"} for e in events], "no flow event: %s" % events)
        check(any(e["event"] == "rate" and e["value"] == 2400 for e in events),
              "no rate event: %s" % events)
    finally:
        loop.close()


CASES = cases(purge_after_the_key_was_typed, purge_reported_before_its_prompt,
              settings_made_before_the_watch_first_looks)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
