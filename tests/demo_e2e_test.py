"""The demo of scripts/run-demo, end to end: a complete verification by the
built ringhold on the simulated modem over RFC 2217.

    demo_e2e_test.py CASE RINGHOLD RINGHOLD-DIR
"""

import os
import re
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "demo"))
sys.path.insert(0, HERE)

import run_demo  # noqa: E402
from e2e_support import WRAPPER, check, run_cases  # noqa: E402

STAMP = rb"\d\d-\d\d \d\d:\d\d"


def demo_files():
    demo = os.path.join(HERE, "demo")
    return sorted(os.listdir(demo))


def check_validated(outcome, dial="5550142"):
    check(outcome["code"] == 0, "exit code %d; screen %r" % (outcome["code"], outcome["screen"]))
    lines = [line.encode("cp437") for line in outcome["log_lines"]]
    check(len(lines) == 4, "log: %r" % lines)
    check(re.fullmatch(rb"\+ " + STAMP + rb" - VALIDATED     - Joe Caller at " +
                       dial.encode(), lines[3]), "log line %r" % lines[3])
    check(outcome["records"] == 1, "%d records" % outcome["records"])
    with open(os.path.join(outcome["node"], "callback.dat"), "rb") as f:
        record = f.read()
    check(len(record) == 58 and record[:12] == b"703-555-0142" and
          record[12:23] == b"\x0aJoe Caller" and record[56:58] == b"\x11\x00",
          "record %r" % record)
    check(re.search(r"\n1  703-555-0142  Joe Caller  \d\d-\d\d-\d\d    17\n",
                    outcome["listing"]), "listing %r" % outcome["listing"])
    check(run_demo.validated(outcome), "validated() disagrees")


def scripted_caller(workdir, ringhold, ringhold_dir):
    before = demo_files()
    outcome = run_demo.run(ringhold, ringhold_dir, os.path.join(workdir, "demo"), capture=True,
                           wrapper=WRAPPER)
    check_validated(outcome)
    screen = outcome["screen"]
    # What the sysop sees on the node's screen, in its order.
    for text in (b"Ringhold v0.50b - Callback Verifier", b"Which number is your modem",
                 b"Will I need to dial a 1- to call you from Reston, VA? <Y/N>N",
                 b"Click!", b"Calling Joe Caller at 5550142", b"Attempt # 1",
                 b"Please enter your password carefully: ******\n",  # guess and Enter
                 b"Please enter your password carefully: *******\n",  # Secret and Enter
                 b"Welcome aboard!", b"Thanks for using Ringhold."):
        at = screen.find(text)
        check(at >= 0, "the screen lacks %r:\n%s" % (text, screen.decode("cp437")))
        screen = screen[at + len(text):]
    check(b"Secret" not in outcome["screen"], "the password showed on the screen")
    # Everything the demo wrote is in its work directory.
    check(demo_files() == before, "the demo wrote into tests/demo: %r" % demo_files())
    check(sorted(os.listdir(os.path.join(workdir, "demo"))) ==
          ["modem-transcript.jsonl", "node", "scenario.json"],
          "work directory: %r" % os.listdir(os.path.join(workdir, "demo")))


class Person(threading.Thread):
    """Plays the person at `telnet 127.0.0.1 PORT`: reads what the door
    sends, answers like a person, and takes the callback."""

    def __init__(self):
        super().__init__(daemon=True)
        self.port = None
        self.ready = threading.Event()
        self.heard = bytearray()
        self.error = None

    def announce(self, port):
        self.port = port
        self.ready.set()

    def run(self):
        try:
            self.ready.wait(30)
            with socket.create_connection(("127.0.0.1", self.port), timeout=60) as s:
                self.sock = s
                self.answer(b"connected to now: ", b"1\r", b"1")
                self.answer(b"<Y/N>", b"N\r", b"N")
                self.answer(b"Press <ENTER>.", b"\r\x00", b"\r")  # telnet sends CR NUL
                self.until(b"RING")
                self.until(b"CONNECT 2400")
                self.answer(b"carefully: ", b"nope\r\n", b"*")
                self.answer(b"carefully: ", b"secret\r\n", b"*")  # any letter case
                self.until(b"Welcome aboard!")
                # On line until the door is done and the modem goes away.
                while s.recv(4096):
                    pass
        except Exception as error:  # reported by the test
            self.error = error

    def until(self, wanted):
        while wanted not in self.heard:
            data = self.sock.recv(4096)
            if not data:
                raise RuntimeError("session closed before %r; heard %r" % (wanted, self.heard))
            self.heard += data
        self.heard = self.heard[self.heard.index(wanted) + len(wanted):]

    def answer(self, prompt, keys, echo):
        """Types `keys` after `prompt`, each once the echo of the one before
        came back. A person types only after reading the prompt; the door
        drops keys that come before it reads, so an unanswered first key is
        typed again, as a person would."""
        self.until(prompt)
        first, rest = keys[:1], keys[1:]
        for attempt in range(10):
            self.sock.sendall(first)
            self.sock.settimeout(2)
            try:
                self.until(echo)
                break
            except socket.timeout:
                continue
            finally:
                self.sock.settimeout(60)
        else:
            raise RuntimeError("no echo of %r" % first)
        for i in range(len(rest)):
            key = rest[i:i + 1]
            self.sock.sendall(key)
            if key in (b"\n", b"\x00"):
                continue  # the second byte of a terminal's Enter
            if i + 1 < len(rest) or key != b"\r":
                self.until(echo if echo == b"*" else key)


def person_caller(workdir, ringhold, ringhold_dir):
    person = Person()
    person.start()
    outcome = run_demo.run(ringhold, ringhold_dir, os.path.join(workdir, "demo"), person=True,
                           capture=True, out=open(os.devnull, "w"),
                           on_person_port=person.announce, wrapper=WRAPPER)
    person.join(30)
    check(person.error is None, "the person: %s" % person.error)
    check_validated(outcome)


CASES = {case.__name__: case for case in [scripted_caller, person_caller]}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
