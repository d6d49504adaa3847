"""The activity log checker the soak and fault tests share: an activity
log checked whole, and its lines by caller."""

import re

# The activity log: the header block a new log starts with, an entry line
# (mark, status, the text after it) and the mark of each status that has one.
LOG_HEADER = re.compile(rb"\r\n%{48}\r\n%%% Ringhold v0\.50b Log File % \d\d-\d\d % \d\d:\d\d %%%\r\n"
                        rb"%{48}\r\n\r\n")
LOG_ENTRY = re.compile(rb"^([ +*#!]) \d\d-\d\d \d\d:\d\d( - [A-Z ]{13} - | - ERR : )(.*)$")
LOG_MARKS = {b" - VALIDATED     - ": b"+", b" - USER ABORT    - ": b"*", b" - PHONE DUPE    - ": b"#",
             b" - LOST CARRIER  - ": b"!", b" - ABORTED       - ": b"!"}
LOG_ABORTED, LOG_ERR = b" - ABORTED       - ", b" - ERR : "


def log_entries(data, new_file=True):
    """The entry lines of an activity log, checked whole: the header block at
    the start (when the run made the file: `new_file`), no torn last line,
    every line an entry of the log's vocabulary with no lone CR or LF in it,
    the right mark for its status, every ABORTED line right followed by its
    ERR line and every ERR line right after an ABORTED one. Raises
    AssertionError naming the first fault (not an assert: python -O keeps it)."""
    def expect(condition, message):
        if not condition:
            raise AssertionError(message)
    if new_file:
        head = LOG_HEADER.match(data)
        expect(head, "the log does not start with its header block: %r" % data[:120])
        data = data[head.end():]
    expect(not data or data.endswith(b"\r\n"), "the log ends in a torn line: %r" % data[-80:])
    lines = data.split(b"\r\n")[:-1]
    statuses = []
    for i, line in enumerate(lines):
        m = LOG_ENTRY.match(line)
        expect(m and b"\r" not in line and b"\n" not in line,
               "log line %d is not a whole entry (torn or interleaved?): %r" % (i, line))
        expect(m.group(1) == LOG_MARKS.get(m.group(2), b" "), "wrong mark: %r" % line)
        statuses.append(m.group(2))
    for i, status in enumerate(statuses):
        if status == LOG_ABORTED:
            expect(i + 1 < len(lines) and statuses[i + 1] == LOG_ERR,
                   "ABORTED without its ERR line: %r" % lines[i])
        if status == LOG_ERR:
            expect(i > 0 and statuses[i - 1] == LOG_ABORTED,
                   "an ERR line not right after its ABORTED line: %r" % lines[i])
    return lines


def log_callers(lines, caller):
    """{name: [status, ...]} of the entry lines (as log_entries returns them)
    other than ERR lines, the names in the order they first appear; `caller`
    is a pattern (bytes) for the text after the status whose group 1 is the
    caller's name. Raises AssertionError for a line that names no caller."""
    by_name = {}
    for line in lines:
        m = LOG_ENTRY.match(line)
        if m.group(2) == LOG_ERR:
            continue
        name = re.match(caller, m.group(3))
        if not name:
            raise AssertionError("a log line of no run: %r" % line)
        by_name.setdefault(name.group(1).decode("latin-1"), []).append(m.group(2))
    return by_name
