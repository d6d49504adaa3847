"""The activity log checker that the soak and fault tests share
(e2e_support.log_entries and log_callers): a whole log passes, and each
kind of damage a run could leave is named.

Usage: log_checker_test.py"""
import os
import sys
import unittest

from e2e_support import log_callers, log_entries  # noqa: E402

HEADER = (b"\r\n" + b"%" * 48 + b"\r\n%%% Ringhold v0.50b Log File % 12-21 % 14:05 %%%\r\n" +
          b"%" * 48 + b"\r\n\r\n")
VALIDATED = b"+ 12-21 14:05 - VALIDATED     - Node 01 Caller 0000000 at 703010000000"
ABORTED = b"! 12-21 14:05 - ABORTED       - Node 01 Caller 0000001 at 703010000001"
ERR = b"  12-21 14:05 - ERR : /board/callback.dir"
INACTIVITY = b"  12-21 14:05 - INACTIVITY    - Node 02 Caller 0000000"
CALLER = rb"^(Node \d\d Caller \d{7})( at .*)?$"


def log(*lines, header=HEADER):
    return header + b"".join(line + b"\r\n" for line in lines)


class LogEntriesTest(unittest.TestCase):
    def test_a_whole_log_gives_its_entry_lines(self):
        lines = [VALIDATED, ABORTED, ERR, INACTIVITY]
        self.assertEqual(log_entries(log(*lines)), lines)
        self.assertEqual(log_entries(HEADER), [])
        # A log the run did not make starts anywhere, even empty.
        self.assertEqual(log_entries(log(INACTIVITY, header=b""), new_file=False),
                         [INACTIVITY])
        self.assertEqual(log_entries(b"", new_file=False), [])

    def test_each_fault_is_named(self):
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
            with self.subTest(name):
                with self.assertRaises(AssertionError) as caught:
                    log_entries(data)
                self.assertIn(fault, str(caught.exception))

    def test_an_old_log_is_still_checked_line_by_line(self):
        with self.assertRaises(AssertionError):
            log_entries(log(ABORTED, header=b""), new_file=False)
        with self.assertRaises(AssertionError):
            log_entries(log(VALIDATED)[:-2], new_file=False)


class LogCallersTest(unittest.TestCase):
    def test_the_statuses_of_each_caller_in_the_order_of_their_first_lines(self):
        again = b"  12-21 14:06 - NO CONNECT    - Node 02 Caller 0000000 at 212020000000"
        by_name = log_callers([INACTIVITY, ABORTED, ERR, VALIDATED, again], CALLER)
        self.assertEqual(list(by_name), ["Node 02 Caller 0000000", "Node 01 Caller 0000001",
                                         "Node 01 Caller 0000000"])
        self.assertEqual(by_name["Node 02 Caller 0000000"],
                         [b" - INACTIVITY    - ", b" - NO CONNECT    - "])
        self.assertEqual(by_name["Node 01 Caller 0000001"], [b" - ABORTED       - "])

    def test_a_line_that_names_no_caller_fails(self):
        for text in (b"Somebody Else", b"Node 01 Caller 000000", b"Node 01 Caller 0000000 "
                     b"from 703"):
            with self.subTest(text=text):
                with self.assertRaises(AssertionError):
                    log_callers([b"  12-21 14:05 - INACTIVITY    - " + text], CALLER)


if __name__ == "__main__":
    unittest.main()
