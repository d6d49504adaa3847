"""ringhold-log on log files as the door writes them, end to end: the
summary and its CSV, the failures with the callers' bytes shown safely,
--since counted back from today and the range it took, a log across New
Year, lines it does not understand, files that are no log, names shown as
visible text, short usage errors, the logs of three nodes at once, and the
memory a 50 MB log takes.

    ringhold_log_e2e_test.py CASE RINGHOLD-LOG
"""

import csv
import datetime
import io
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import case, cases, check, run_cases  # noqa: E402
from e2e_support import GROWTH_BOUND, PEAK_BOUND, measured_under, peak_of, wrapped  # noqa: E402

FRAME = b"%" * 48
OUTCOMES = ["VALIDATED", "NOT VALIDATED", "NO CONNECT", "PHONE DUPE", "USER ABORT",
            "LONG DISTANCE", "INACTIVITY", "LOST CARRIER", "ABORTED"]
MARKS = {"VALIDATED": b"+", "USER ABORT": b"*", "PHONE DUPE": b"#", "LOST CARRIER": b"!",
         "ABORTED": b"!"}


def header(day, time="09:00"):
    return b"\r\n" + FRAME + b"\r\n%%% Ringhold v0.50b Log File % " + day.encode() + \
        b" % " + time.encode() + b" %%%\r\n" + FRAME + b"\r\n\r\n"


def entry(outcome, day, caller=b"", time="10:00"):
    status = b" - " + outcome.encode().ljust(13) + b" - "
    return MARKS.get(outcome, b" ") + b" " + day.encode() + b" " + time.encode() + status + \
        caller + b"\r\n"


def err(day, reason, time="10:00"):
    return b"  " + day.encode() + b" " + time.encode() + b" - ERR : " + reason + b"\r\n"


# Across New Year, in two header blocks: every ending once, the abort with
# its ERR line, names with the door's escaped forms (an ESC sequence, a
# forged line, a backslash) and a code page 437 letter, a line someone
# added.
NEW_YEAR_LOG = (
    header("12-30") +
    entry("VALIDATED", "12-30", b"Joe Caller at 5550142") +
    entry("NOT VALIDATED", "12-30", b"Ann Other at 5550199") +
    entry("NO CONNECT", "12-30", b"Bob at 15550111") +
    entry("PHONE DUPE", "12-31", b"Cy at 703-555-0142") +
    entry("USER ABORT", "12-31", b"Dee\\x1B]0;owned\\x07\\r\\n+ 12-31 - VALIDATED     - X") +
    b"this line was added by hand\r\n" +
    entry("LONG DISTANCE", "12-31", b"Eve at 12125550199") +
    header("01-01") +
    entry("INACTIVITY", "01-01", b"Fay\\\\Back") +
    entry("LOST CARRIER", "01-02", b"G\x82rard at 5550100") +
    entry("ABORTED", "01-02") + err("01-02", b"valid.txt"))


def run(program, args, cwd):
    result = subprocess.run(wrapped(program, *args), cwd=cwd, capture_output=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def printable(data):
    """Only printable text and line ends: no byte that acts on a terminal
    (UTF-8 letters are fine)."""
    return re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", data) is None


def summary_and_failures(workdir, program):
    # The log as rv.cfg names it, in another letter case (a DOS name).
    write(os.path.join(workdir, "rv.cfg"), b"LOGPATH Ringhold.LOG\r\nUSERDIR callback.dat\r\n")
    write(os.path.join(workdir, "ringhold.log"), NEW_YEAR_LOG)
    code, out, errors = run(program, ["summary"], workdir)
    check(code == 1, "summary: exit %d\n%s%s" % (code, out, errors))
    text = out.decode()
    check(text.startswith("Ringhold.LOG: 9 runs (2 header blocks in the file), 12-30 to "
                          "01-02+1\n"), text)
    for outcome in OUTCOMES:
        check(re.search(r"\n%s +1\n" % outcome, text), "%s: %s" % (outcome, text))
    check("\nall                 9\n" in text, text)
    check(text.endswith("Per day:\n"
                        "12-30    VALIDATED 1, NOT VALIDATED 1, NO CONNECT 1\n"
                        "12-31    PHONE DUPE 1, USER ABORT 1, LONG DISTANCE 1\n"
                        "01-01+1  INACTIVITY 1\n"
                        "01-02+1  LOST CARRIER 1, ABORTED 1\n"
                        "\n1 line of the log not understood (named on standard error)\n"), text)
    check(errors == b"ringhold-log: Ringhold.LOG: line 11 is not understood (no date and time "
          b"where an entry has them): \"this line was added by hand\"\n", errors)

    code, out, errors = run(program, ["failures", "ringhold.log"], workdir)
    check(code == 1, "failures: exit %d\n%s%s" % (code, out, errors))
    check(printable(out), "a control byte reached the output: %r" % out)
    lines = out.decode().splitlines()
    check(lines[0] == "ringhold.log: 8 runs not VALIDATED of 9, 12-30 to 01-02+1", lines)
    check(lines[3:] == [
        'line 7     12-30    10:00  NOT VALIDATED   "Ann Other at 5550199"',
        'line 8     12-30    10:00  NO CONNECT      "Bob at 15550111"',
        'line 9     12-31    10:00  PHONE DUPE      "Cy at 703-555-0142"',
        'line 10    12-31    10:00  USER ABORT      '
        '"Dee\\x1B]0;owned\\x07\\x0D\\x0A+ 12-31 - VALIDATED     - X"',
        'line 12    12-31    10:00  LONG DISTANCE   "Eve at 12125550199"',
        'line 18    01-01+1  10:00  INACTIVITY      "Fay\\\\Back"',
        'line 19    01-02+1  10:00  LOST CARRIER    "G\u00e9rard at 5550100"',
        'line 20    01-02+1  10:00  ABORTED         (no caller named)  ERR : "valid.txt"',
        '',
        '1 line of the log not understood (named on standard error)'], lines)


def csv_tables(workdir, program):
    write(os.path.join(workdir, "rh.log"), NEW_YEAR_LOG)
    code, out, errors = run(program, ["summary", "--csv", "rh.log"], workdir)
    check(code == 1 and b"line 11 is not understood" in errors, "exit %d: %r" % (code, errors))
    check(b"\r\n\r\n" in out and out.endswith(b"\r\n") and b"\n" not in out.replace(b"\r\n", b""),
          "CSV lines end in CR LF: %r" % out)
    first, second = out.split(b"\r\n\r\n")
    totals = list(csv.reader(io.StringIO(first.decode(), newline="")))
    check(totals == [["outcome", "count"]] + [[o, "1"] for o in OUTCOMES], totals)
    days = list(csv.reader(io.StringIO(second.decode(), newline="")))
    check(days[0] == ["day", "outcome", "count"], days)
    check(days[1:] == [["12-30", "VALIDATED", "1"], ["12-30", "NOT VALIDATED", "1"],
                       ["12-30", "NO CONNECT", "1"], ["12-31", "PHONE DUPE", "1"],
                       ["12-31", "USER ABORT", "1"], ["12-31", "LONG DISTANCE", "1"],
                       ["01-01+1", "INACTIVITY", "1"], ["01-02+1", "LOST CARRIER", "1"],
                       ["01-02+1", "ABORTED", "1"]], days)


def since_counts_back_from_today(workdir, program):
    """A log of the last six days, one VALIDATED a day and a NO CONNECT
    today: --since three days ago counts four days. Run again when the
    date changed meanwhile (at midnight)."""
    for attempt in range(2):
        today = datetime.date.today()
        days = [today - datetime.timedelta(days=n) for n in range(5, -1, -1)]
        log = header(days[0].strftime("%m-%d")) + b"".join(
            entry("VALIDATED", d.strftime("%m-%d"), b"Caller %d" % i) for i, d in enumerate(days))
        log += entry("NO CONNECT", today.strftime("%m-%d"), b"Late at 5550100", time="23:59")
        write(os.path.join(workdir, "rh.log"), log)
        since = (today - datetime.timedelta(days=3)).strftime("%m-%d")
        code, out, errors = run(program, ["summary", "--csv", "--since", since, "rh.log"], workdir)
        if datetime.date.today() == today:
            break
    check(code == 0 and errors == b"", "exit %d: %r" % (code, errors))
    totals = out.split(b"\r\n\r\n")[0]
    check(totals.startswith(b"outcome,count\r\nVALIDATED,4\r\nNOT VALIDATED,0\r\nNO CONNECT,1\r\n"),
          "--since %s: %r" % (since, out))
    code, out, _ = run(program, ["failures", "--since", today.strftime("%m-%d"), "rh.log"],
                       workdir)
    check(code == 0 and out.decode().splitlines()[-1].endswith('NO CONNECT      "Late at 5550100"'),
          out)
    tomorrow = (today + datetime.timedelta(days=1)).strftime("%m-%d")
    # Tomorrow's month and day was last in the past year, before this log.
    code, out, _ = run(program, ["summary", "--since", tomorrow, "rh.log"], workdir)
    check(code == 0 and out.startswith(b"rh.log: 7 runs"), out)


def files_that_are_no_log(workdir, program):
    # A program file: nothing is an entry, every line is named, nothing hangs.
    code, out, errors = run(program, ["summary", "/bin/true"], workdir)
    check(code == 1 and b"\nall                 0\n" in out, "exit %d: %r" % (code, out[:300]))
    check(printable(errors) and errors.count(b"is not understood") >= 1, errors[:300])
    for args, wanted in ((["summary", "none.log"], b"none.log: cannot be read"),
                         (["summary", "/"], b"/: cannot be read"),
                         (["summary"], b"no rv.cfg here to take LOGPATH from")):
        code, out, errors = run(program, args, workdir)
        check(code == 2 and wanted in errors and out == b"", "%s: %d %r" % (args, code, errors))
    write(os.path.join(workdir, "rv.cfg"), b"USERDIR callback.dat\r\n")
    code, _, errors = run(program, ["failures"], workdir)
    check(code == 2 and b"rv.cfg sets no LOGPATH; name the log file: ringhold-log failures "
          b"LOGFILE" in errors, errors)
    # An empty log is a log with nothing in it yet.
    write(os.path.join(workdir, "empty.log"), b"")
    code, out, errors = run(program, ["summary", "empty.log"], workdir)
    check(code == 0 and out.startswith(b"empty.log: 0 runs") and errors == b"", out)


def names_are_shown_as_visible_text(workdir, program):
    """The log's name, given or from rv.cfg, reaches the terminal as
    visible text in the heading and in every error line: an ESC sequence or
    a BEL in it is shown, never sent."""
    name = b"rh\x1b]0;owned\x07.log"
    shown = b"rh\\x1B]0;owned\\x07.log"
    write(os.path.join(workdir.encode(), name), NEW_YEAR_LOG)
    write(os.path.join(workdir, "rv.cfg"), b"LOGPATH " + name + b"\r\n")
    for args in (["summary"], ["failures"], ["summary", name]):
        code, out, errors = run(program, args, workdir)
        check(code == 1, "%s: exit %d %r" % (args, code, errors))
        check(out.startswith(shown + b": "), "%s: %r" % (args, out[:200]))
        check(errors.startswith(b"ringhold-log: " + shown + b": line 11 is not understood"),
              "%s: %r" % (args, errors))
        check(printable(out) and printable(errors), "%s: %r %r" % (args, out, errors))
    os.unlink(os.path.join(workdir.encode(), name))
    code, out, errors = run(program, ["failures"], workdir)
    check(code == 2 and errors == b"ringhold-log: " + shown +
          b": cannot be read (No such file or directory)\n", "%d %r" % (code, errors))


def usage_errors_are_short(workdir, program):
    """A usage error says what is wrong, gives one usage line and the way
    to the help; the help itself only on --help."""
    for args, why in ((["summary", "--frobnicate"], b'unknown option "--frobnicate"'),
                      ([], b"no command given"),
                      (["failures", "--csv"], b"--csv is for the summary")):
        code, out, errors = run(program, args, workdir)
        check(code == 2 and out == b"", "%s: exit %d %r" % (args, code, out))
        check(errors == b"ringhold-log: " + why + b"\n"
              b"Usage: ringhold-log {summary [--csv] | failures} [--since MM-DD] [LOGFILE...]\n"
              b'Try "ringhold-log --help" for the commands and options.\n', errors)
    code, out, errors = run(program, ["--help"], workdir)
    check(code == 0 and b"\nCommands:\n" in out and errors == b"", out)


def since_states_its_range(workdir, program):
    """The report says which days --since took: this year's or last year's
    day, up to today. Run again when the date changed meanwhile."""
    for attempt in range(2):
        today = datetime.date.today()
        yesterday = today - datetime.timedelta(days=1)
        tomorrow = today + datetime.timedelta(days=1)
        write(os.path.join(workdir, "rh.log"), header(yesterday.strftime("%m-%d")) +
              entry("NO CONNECT", yesterday.strftime("%m-%d"), b"Ann at 5550100"))
        results = [run(program, [command, "--since", day.strftime("%m-%d"), "rh.log"], workdir)
                   for command in ("summary", "failures") for day in (yesterday, tomorrow)]
        if datetime.date.today() == today:
            break
    wanted = [b"--since %s: from %s to today\n" % ((yesterday.strftime("%m-%d").encode(),) * 2),
              b"--since %s: from %s last year to today\n" %
              ((tomorrow.strftime("%m-%d").encode(),) * 2)] * 2
    for (code, out, errors), line in zip(results, wanted):
        check(code == 0 and errors == b"", "exit %d %r" % (code, errors))
        check(out.split(b"\n", 1)[1].startswith(line), "%r, not %r" % (out[:200], line))


def three_node_logs(workdir, program):
    """One log a node, as a board of three keeps them: each is named by its
    directory, each node's summary is the one its log alone gives, the
    board's counts are the sum, and each failure names its node."""
    logs = {"node1": NEW_YEAR_LOG,
            "node2": header("01-02") + entry("VALIDATED", "01-02", b"Kim at 5550111") +
            entry("ABORTED", "01-02") + err("01-02", b"NO FOSSIL"),
            "node3": b""}
    for node, text in logs.items():
        os.mkdir(os.path.join(workdir, node))
        write(os.path.join(workdir, node, "ringhold.log"), text)
    paths = ["node%d/ringhold.log" % n for n in (1, 2, 3)]
    code, out, errors = run(program, ["summary"] + paths, workdir)
    check(code == 1 and errors.count(b"ringhold-log: node1/ringhold.log: line 11 is not "
                                     b"understood") == 1, "exit %d %r" % (code, errors))
    _, alone, _ = run(program, ["summary", "node1/ringhold.log"], workdir)
    section = alone.split(b"\n\n1 line of the log not understood")[0]
    check(out.startswith(section.replace(b"node1/ringhold.log: ", b"node1: ", 1) +
                         b"\n\nnode2: 2 runs (1 header block in the file), 01-02 to 01-02\n"),
          "node1's section is its log's summary: %r" % out[:400])
    check(b"\n\nnode3: 0 runs (0 header blocks in the file)\n" in out, out)
    board = out.split(b"\nThe board, 3 nodes: 11 runs\n\n")
    check(len(board) == 2, out)
    check(board[1].startswith(b"VALIDATED           2\nNOT VALIDATED       1\n") and
          b"\nABORTED             2\nall                11\n\n1 line of the logs not understood "
          b"(named on standard error)\n" in board[1], board[1])

    code, out, _ = run(program, ["summary", "--csv"] + paths, workdir)
    tables = out.split(b"\r\n\r\n")
    check(code == 1 and len(tables) == 3, "exit %d %r" % (code, out))
    rows = [list(csv.reader(io.StringIO(table.decode(), newline=""))) for table in tables]
    check(rows[0] == [["outcome", "count"]] + [[o, "2" if o in ("VALIDATED", "ABORTED") else "1"]
                                               for o in OUTCOMES], rows[0])
    check(rows[1][0] == ["node", "outcome", "count"] and len(rows[1]) == 28 and
          ["node2", "ABORTED", "1"] in rows[1] and ["node3", "VALIDATED", "0"] in rows[1],
          rows[1])
    check(rows[2][0] == ["node", "day", "outcome", "count"] and
          rows[2][-2:] == [["node2", "01-02", "VALIDATED", "1"], ["node2", "01-02", "ABORTED", "1"]]
          and ["node1", "01-02+1", "LOST CARRIER", "1"] in rows[2], rows[2])

    code, out, _ = run(program, ["failures"] + paths, workdir)
    lines = out.decode().splitlines()
    check(code == 1 and lines[:6] == [
        "node1: 8 runs not VALIDATED of 9, 12-30 to 01-02+1",
        "(the log has no years: a day earlier than the one before it starts a new year;",
        " +N marks the days after the log's first N New Years)",
        "node2: 1 run not VALIDATED of 2, 01-02 to 01-02",
        "node3: 0 runs not VALIDATED of 0",
        "The board, 3 nodes: 9 runs not VALIDATED of 11"], lines[:8])
    check(lines[7] == 'node1  line 7     12-30    10:00  NOT VALIDATED   "Ann Other at 5550199"'
          and lines[15] == 'node2  line 7     01-02    10:00  ABORTED         (no caller named)'
          '  ERR : "NO FOSSIL"', lines)


# The memory bound on a large log: the peak resident size of the program
# (peak_of) for a log of 50 MB, and how much more that is than for a log of
# one day. In the normal build the peak itself stays under PEAK_BOUND; under
# AddressSanitizer or a wrapper the bound is on the growth alone: reading 50
# times as much may not take more than GROWTH_BOUND more than reading one
# day.
LONG_LINE = 8 << 20


def day_block(day, lines):
    """One day of the log: `lines` endings of every kind in turn, each
    ABORTED with its ERR line."""
    parts = []
    for i in range(lines):
        outcome = OUTCOMES[i % len(OUTCOMES)]
        parts.append(entry(outcome, day, b"Caller %d at 5550142" % i,
                           time="%02d:%02d" % (i // 60 % 24, i % 60)))
        if outcome == "ABORTED":
            parts.append(err(day, b"NO FOSSIL"))
    return b"".join(parts)


def large_log(path, days, lines_a_day, long_line_after=None):
    """Writes the log a day's block at a time; returns its count of lines
    and the number of the long line (or None)."""
    start = datetime.date(2024, 3, 1)
    count, long_number = 0, None
    block = day_block("@@-@@", lines_a_day)
    with open(path, "wb") as f:
        f.write(header(start.strftime("%m-%d")))
        count += 5
        for n in range(days):
            day = (start + datetime.timedelta(days=n)).strftime("%m-%d")
            f.write(block.replace(b"@@-@@", day.encode()))
            count += lines_a_day + lines_a_day // len(OUTCOMES)
            if n == long_line_after:
                f.write(b"z" * LONG_LINE + b"\r\n")
                count += 1
                long_number = count
    return count, long_number


def memory_stays_bounded_on_a_large_log(workdir, program):
    small = os.path.join(workdir, "small.log")
    large = os.path.join(workdir, "large.log")
    large_log(small, 1, 900)
    lines, long_number = large_log(large, 850, 900, long_line_after=400)
    size = os.path.getsize(large)
    check(size >= 50 * 1000 * 1000, "the large log is only %d bytes" % size)
    endings = 850 * 900
    failed = endings - 850 * 100
    under = measured_under(program)
    for command in (["summary"], ["summary", "--csv"], ["failures"]):
        out_path = os.path.join(workdir, "out")
        code, base = peak_of(program, command + ["small.log"], workdir, out_path)
        check(code == 0, "%s on one day: exit %d" % (command, code))
        code, peak = peak_of(program, command + ["large.log"], workdir, out_path)
        with open(out_path + ".err", "rb") as f:
            errors = f.read()
        check(code == 1 and errors == (
            b"ringhold-log: large.log: line %d is not understood (longer than 4096 bytes): \"%s\""
            b"... (%d bytes)\n" % (long_number, b"z" * 100, LONG_LINE)),
            "%s: exit %d %r" % (command, code, errors[:300]))
        with open(out_path, "rb") as f:
            head = f.read(200)
            f.seek(0, os.SEEK_END)
            written = f.tell()
        if command == ["failures"]:
            check(head.startswith(b"large.log: %d runs not VALIDATED of %d, 03-01 to " %
                                  (failed, endings)), head)
            check(written > failed * 50, "%d bytes for %d failures" % (written, failed))
        elif command == ["summary"]:
            check(head.startswith(b"large.log: %d runs (1 header block in the file), 03-01 to " %
                                  endings), head)
        print("%s: peak %.1f MiB on %d MB, %.1f MiB on one day%s" %
              (" ".join(command), peak / 1048576, size // 1000000, base / 1048576,
               " (under %s)" % under if under else ""))
        check(peak - base < GROWTH_BOUND,
              "%s: %.1f MiB more on %d lines than on one day" %
              (command, (peak - base) / 1048576, lines))
        if not under:
            check(peak < PEAK_BOUND, "%s: peak resident size %.1f MiB" % (command, peak / 1048576))

    # A clock set back at every run: each line a day of its own, 100,000
    # days, more than the report holds, so it reads them again.
    with open(os.path.join(workdir, "days.log"), "wb") as f:
        f.write((entry("NO CONNECT", "12-31", b"Bob") + entry("NO CONNECT", "01-01", b"Ann"))
                * 50000)
    for command, heading in ((["summary"], b"days.log: 100000 runs (0 header blocks in the file), "
                                           b"12-31 to 01-01+50000\n"),
                             (["failures"], b"days.log: 100000 runs not VALIDATED of 100000, "
                                            b"12-31 to 01-01+50000\n")):
        out_path = os.path.join(workdir, "out")
        code, base = peak_of(program, command + ["small.log"], workdir, out_path)
        code, peak = peak_of(program, command + ["days.log"], workdir, out_path)
        with open(out_path, "rb") as f:
            head = f.read(200)
            f.seek(-200, os.SEEK_END)
            tail = f.read()
        check(code == 0 and head.startswith(heading), "%s: exit %d %r" % (command, code, head))
        check(tail.endswith(b"01-01+50000 NO CONNECT 1\n" if command == ["summary"] else
                            b'line 100000 01-01+50000 10:00  NO CONNECT      "Ann"\n'), tail)
        print("%s on 100000 days: peak %.1f MiB" % (" ".join(command), peak / 1048576))
        check(peak - base < GROWTH_BOUND, "%s: %.1f MiB more on 100000 days than on one" %
              (command, (peak - base) / 1048576))
        if not under:
            check(peak < PEAK_BOUND, "%s: peak resident size %.1f MiB" % (command, peak / 1048576))


CASES = cases(summary_and_failures, csv_tables, since_counts_back_from_today, files_that_are_no_log,
              names_are_shown_as_visible_text, usage_errors_are_short, since_states_its_range,
              three_node_logs, case(memory_stays_bounded_on_a_large_log, cost=60))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
