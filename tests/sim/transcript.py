"""The simulated modem's transcript: everything the modem sees, one JSON
object a line, with "t" the seconds since start and "event" its kind (see
sim_modem.py); written by the modem, read by the tests while it runs."""

import json
import time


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
