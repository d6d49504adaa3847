"""The activity log checker that the soak and fault tests share
(log_checker.log_entries and log_callers): a whole log passes, and each
kind of damage a run could leave is named.

    log_checker_test.py log_checker
"""
import sys

from e2e_cases import Failure, case, cases, check_equal, check_in, run_cases, subcase
from log_checker import log_callers, log_entries

HEADER = (b"\r\n" + b"%" * 48 + b"\r\n%%% Ringhold v0.50b Log File % 12-21 % 14:05 %%%\r\n" +
          b"%" * 48 + b"\r\n\r\n")
VALIDATED = b"+ 12-21 14:05 - VALIDATED     - Node 01 Caller 0000000 at 703010000000"
ABORTED = b"! 12-21 14:05 - ABORTED       - Node 01 Caller 0000001 at 703010000001"
ERR = b"  12-21 14:05 - ERR : /board/callback.dir"
INACTIVITY = b"  12-21 14:05 - INACTIVITY    - Node 02 Caller 0000000"
CALLER = rb"^(Node \d\d Caller \d{7})( at .*)?$"


def log(*lines, header=HEADER):
    return header + b"".join(line + b"\r\n" for line in lines)


def refusal(check, *args):
    """The AssertionError's text of check(*args), which must refuse."""
    try:
        check(*args)
    except AssertionError as refused:
        return str(refused)
    raise Failure("%s passed %s" % (check.__name__, args))


def a_whole_log_gives_its_entry_lines(workdir):
    lines = [VALIDATED, ABORTED, ERR, INACTIVITY]
    check_equal(log_entries(log(*lines)), lines)
    check_equal(log_entries(HEADER), [])
    # A log the run did not make starts anywhere, even empty.
    check_equal(log_entries(log(INACTIVITY, header=b""), new_file=False),
                     [INACTIVITY])
    check_equal(log_entries(b"", new_file=False), [])

def each_fault_is_named(workdir):
    cases = [
        ("no header block", log(VALIDATED, header=b""), "header block"),
        ("an empty new log", b"", "header block"),
        ("a header cut short", HEADER[:-2] + VALIDATED + b"\r\n", "header block"),
        ("a torn last line", log(VALIDATED) + INACTIVITY[:20], "torn line"),
        ("a last line without its LF", log(VALIDATED)[:-1], "torn line"),
        ("a lone CR", log(VALIDATED[:30] + b"\r" + VALIDATED[30:]), "not a whole entry"),
        ("a lone LF", log(VALIDATED[:30] + b"\n" + VALIDATED[30:]), "not a whole entry"),
        ("two lines run together", log(VALIDATED[:20] + INACTIVITY), "not a whole entry"),
        ("a status not of the log's", log(b"+ 12-21 14:05 - validated     - Joe"),
         "not a whole entry"),
        ("a short time stamp", log(b"+ 12-21 14:5 - VALIDATED     - Joe"), "not a whole entry"),
        ("an empty line", log(VALIDATED, b"", INACTIVITY), "not a whole entry"),
        ("a validation without its mark", log(b" " + VALIDATED[1:]), "wrong mark"),
        ("an inactivity with a mark", log(b"!" + INACTIVITY[1:]), "wrong mark"),
        ("an ABORTED without its ERR line", log(ABORTED, VALIDATED), "without its ERR"),
        ("an ABORTED last", log(VALIDATED, ABORTED), "without its ERR"),
        ("an ERR first", log(ERR, VALIDATED), "not right after its ABORTED"),
        ("an ERR after another entry", log(VALIDATED, ERR), "not right after its ABORTED"),
        ("two ERR lines for one ABORTED", log(ABORTED, ERR, ERR),
         "not right after its ABORTED"),
    ]
    for name, data, fault in cases:
        with subcase(log=name):
            check_in(fault, refusal(log_entries, data))

def an_old_log_is_still_checked_line_by_line(workdir):
    refusal(log_entries, log(ABORTED, header=b""), False)
    refusal(log_entries, log(VALIDATED)[:-2], False)


def the_statuses_of_each_caller_in_the_order_of_their_first_lines(workdir):
    again = b"  12-21 14:06 - NO CONNECT    - Node 02 Caller 0000000 at 212020000000"
    by_name = log_callers([INACTIVITY, ABORTED, ERR, VALIDATED, again], CALLER)
    check_equal(list(by_name), ["Node 02 Caller 0000000", "Node 01 Caller 0000001",
                                     "Node 01 Caller 0000000"])
    check_equal(by_name["Node 02 Caller 0000000"],
                     [b" - INACTIVITY    - ", b" - NO CONNECT    - "])
    check_equal(by_name["Node 01 Caller 0000001"], [b" - ABORTED       - "])

def a_line_that_names_no_caller_fails(workdir):
    for text in (b"Somebody Else", b"Node 01 Caller 000000", b"Node 01 Caller 0000000 "
                 b"from 703"):
        with subcase(text=text):
            refusal(log_callers, [b"  12-21 14:05 - INACTIVITY    - " + text], CALLER)


CASES = cases(case([a_whole_log_gives_its_entry_lines, each_fault_is_named,
                    an_old_log_is_still_checked_line_by_line,
                    the_statuses_of_each_caller_in_the_order_of_their_first_lines,
                    a_line_that_names_no_caller_fails], name="log_checker"))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
