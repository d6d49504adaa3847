"""The built ringhold: its endings without a serial device, on a plain
output and on a terminal, and the line each leaves in a system log of the
test's own.

    ringhold_e2e_test.py ringhold RINGHOLD
"""
import os
import pty
import re
import select
import subprocess
import sys
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import case, cases, check, run_cases  # noqa: E402
from e2e_support import SYSLOG_LINE, SystemLog, private_locks, wrapped  # noqa: E402

def run_plain(ringhold, work, prefix=()):
    return subprocess.run(list(prefix) + wrapped(ringhold), cwd=work, capture_output=True,
                          timeout=30)


def system_log_text(system_log, priority, work):
    """The text of the one line `system_log` received, "WORK" standing for
    the run's directory, or what it received instead."""
    sent = system_log.lines()
    line = SYSLOG_LINE.match(sent[0]) if len(sent) == 1 else None
    if line is None or line.group(1) != priority:
        return sent
    return line.group(3).replace(os.path.realpath(work).encode(), b"WORK")


def missing_settings(work, ringhold):
    """rv.cfg missing: the local screen says why, code 1, no file touched.
    No setting is known: the system log's line goes, with the reason."""
    system_log = SystemLog(work)
    result = run_plain(ringhold, work, system_log.prefix())
    os.remove(system_log.path)
    out = result.stdout
    check(result.returncode == 1,
          "missing settings: exit code: %r" % (result.returncode,))
    check(b"\nCould not open rv.cfg - aborting run.\n\nThanks for using Ringhold.\n\n\n" in out,
          "missing settings: message: %r" % (out,))
    check(out.startswith(b"\nRinghold v0.50b - Callback Verifier\n"),
          "missing settings: banner first: %r" % (out,))
    check(b"\x1b" not in out and b"\r" not in out,
          "missing settings: plain text only: %r" % (out,))
    check(os.listdir(work) == [],
          "missing settings: no file made: %r" % (os.listdir(work),))
    check(result.stderr.count(b"LOGPATH is not set") == 2 and b"ERR : rv.cfg" in result.stderr,
          "missing settings: log lines on stderr: %r" % (result.stderr,))
    text = system_log_text(system_log, b"12", work)
    check(text == b"WORK: ABORTED: rv.cfg (No such file or directory)",
          "missing settings: system log: %r" % (text,))


def no_device(work, ringhold):
    """No serial device: NO FOSSIL before exitinfo.bbs is looked at, and the
    system log's line says why."""
    device = os.path.join(work, "ttyS9").encode()
    with open(os.path.join(work, "rv.cfg"), "wb") as f:
        f.write(b"PORT 0\r\nDEVICE " + device + b"\r\nLOGPATH Ringhold.Log\r\n")
    system_log = SystemLog(work)
    # The device's lock is looked at before the device: in a lock directory
    # of the test's own.
    result = run_plain(ringhold, work, private_locks(system_log.prefix()))
    out = result.stdout
    check(result.returncode == 1,
          "no device: exit code: %r" % (result.returncode,))
    check(b"Ringhold could not Initialize FOSSIL driver.\n" + device +
          b": No such file or directory\n" in out,
          "no device: message: %r" % (out,))
    check(b"Ringhold is aborting... Please notify the Sysop.\n" in out,
          "no device: abort message: %r" % (out,))
    with open(os.path.join(work, "Ringhold.Log"), "rb") as f:
        log = f.read()
    stamp = rb"\d\d-\d\d \d\d:\d\d"
    pattern = (rb"\r\n%{48}\r\n%%% Ringhold v0\.50b Log File % \d\d-\d\d % \d\d:\d\d %%%\r\n"
               rb"%{48}\r\n\r\n! " + stamp + rb" - ABORTED       - \r\n  " + stamp +
               rb" - ERR : NO FOSSIL\r\n\Z")
    check(re.match(pattern, log) is not None,
          "no device: log: %r" % (log,))
    check(result.stderr == b"",
          "no device: stderr quiet: %r" % (result.stderr,))
    text = system_log_text(system_log, b"12", work)
    check(text == b"WORK: ABORTED: NO FOSSIL (WORK/ttyS9: No such file or directory)",
          "no device: system log: %r" % (text,))


def on_a_terminal(work, ringhold):
    """On a terminal: the banner stays above a scroll region of lines 7 to
    23, and the terminal gets its whole screen back at the end."""
    master, slave = pty.openpty()
    # The bytes as the program writes them, without the terminal's own LF to
    # CR LF translation.
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    # No rv.cfg, so no SYSLOG NO: the line goes to a system log of the
    # test's own.
    system_log = SystemLog(work)
    child = subprocess.Popen(system_log.prefix(wrapped(ringhold)), cwd=work, stdout=slave,
                             stderr=subprocess.DEVNULL)
    os.close(slave)
    out = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    code = child.wait(timeout=30)
    check(code == 1,
          "terminal: exit code: %r" % (code,))
    check(out.startswith(b"\x1b[0m\x1b[r\x1b[2J\x1b[H\r\nRinghold v0.50b - Callback Verifier\r\n"),
          "terminal: clear and banner: %r" % (out,))
    check(b"\x1b[7;23r\x1b[7;1H" in out,
          "terminal: window: %r" % (out,))
    check(b"\x1b[7;1H\x1b[2K" in out and b"\x1b[23;1H\x1b[2K" in out and
          out.count(b"\x1b[2J") == 1,
          "terminal: window clear keeps the banner: %r" % (out,))
    check(b"Thanks for using Ringhold.\r\n" in out,
          "terminal: closing lines: %r" % (out,))
    check(out.endswith(b"\x1b[0m\x1b[r\x1b[23;1H\r\n"),
          "terminal: restored: %r" % (out[-40:],))


CASES = cases(case([missing_settings, no_device, on_a_terminal], name="ringhold"))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
