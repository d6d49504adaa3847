"""ringhold-log on log files as the door writes them, end to end: the
summary and its CSV, the failures with the callers' bytes shown safely,
--since counted back from today, a log across New Year, lines it does not
understand, and files that are no log.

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
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import check, run_cases, wrapped  # noqa: E402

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


CASES = {case.__name__: case for case in
         [summary_and_failures, csv_tables, since_counts_back_from_today, files_that_are_no_log]}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
