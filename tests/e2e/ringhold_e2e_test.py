"""The built ringhold: its endings without a serial device, on a plain
output and on a terminal, and the line each leaves in a system log of the
test's own."""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import termios

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_support import SYSLOG_LINE, SystemLog, private_locks, wrapped  # noqa: E402

ringhold = sys.argv[1]
failures = 0
passed = 0


def check(name, condition, detail=b""):
    global failures, passed
    if condition:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {name}: {detail!r}")


def run_plain(work, prefix=()):
    return subprocess.run(list(prefix) + wrapped(ringhold), cwd=work, capture_output=True,
                          timeout=30)


def system_log_text(system_log, priority):
    """The text of the one line `system_log` received, "WORK" standing for
    the run's directory, or what it received instead."""
    sent = system_log.lines()
    line = SYSLOG_LINE.match(sent[0]) if len(sent) == 1 else None
    if line is None or line.group(1) != priority:
        return sent
    return line.group(3).replace(os.path.realpath(work).encode(), b"WORK")


# rv.cfg missing: the local screen says why, code 1, no file touched. No
# setting is known: the system log's line goes, with the reason.
with tempfile.TemporaryDirectory() as work:
    system_log = SystemLog(work)
    result = run_plain(work, system_log.prefix())
    os.remove(system_log.path)
    out = result.stdout
    check("missing settings: exit code", result.returncode == 1, result.returncode)
    check("missing settings: message",
          b"\nCould not open rv.cfg - aborting run.\n\nThanks for using Ringhold.\n\n\n" in out, out)
    check("missing settings: banner first",
          out.startswith(b"\nRinghold v0.50b - Callback Verifier\n"), out)
    check("missing settings: plain text only", b"\x1b" not in out and b"\r" not in out, out)
    check("missing settings: no file made", os.listdir(work) == [], os.listdir(work))
    check("missing settings: log lines on stderr",
          result.stderr.count(b"LOGPATH is not set") == 2 and b"ERR : rv.cfg" in result.stderr,
          result.stderr)
    text = system_log_text(system_log, b"12")
    check("missing settings: system log", text == b"WORK: ABORTED: rv.cfg (No such file or directory)",
          text)

# No serial device: NO FOSSIL before exitinfo.bbs is looked at, and the
# system log's line says why.
with tempfile.TemporaryDirectory() as work:
    device = os.path.join(work, "ttyS9").encode()
    with open(os.path.join(work, "rv.cfg"), "wb") as f:
        f.write(b"PORT 0\r\nDEVICE " + device + b"\r\nLOGPATH Ringhold.Log\r\n")
    system_log = SystemLog(work)
    # The device's lock is looked at before the device: in a lock directory
    # of the test's own.
    result = run_plain(work, private_locks(system_log.prefix()))
    out = result.stdout
    check("no device: exit code", result.returncode == 1, result.returncode)
    check("no device: message",
          b"Ringhold could not Initialize FOSSIL driver.\n" + device +
          b": No such file or directory\n" in out,
          out)
    check("no device: abort message", b"Ringhold is aborting... Please notify the Sysop.\n" in out,
          out)
    with open(os.path.join(work, "Ringhold.Log"), "rb") as f:
        log = f.read()
    stamp = rb"\d\d-\d\d \d\d:\d\d"
    pattern = (rb"\r\n%{48}\r\n%%% Ringhold v0\.50b Log File % \d\d-\d\d % \d\d:\d\d %%%\r\n"
               rb"%{48}\r\n\r\n! " + stamp + rb" - ABORTED       - \r\n  " + stamp +
               rb" - ERR : NO FOSSIL\r\n\Z")
    check("no device: log", re.match(pattern, log) is not None, log)
    check("no device: stderr quiet", result.stderr == b"", result.stderr)
    text = system_log_text(system_log, b"12")
    check("no device: system log",
          text == b"WORK: ABORTED: NO FOSSIL (WORK/ttyS9: No such file or directory)", text)

# On a terminal: the banner stays above a scroll region of lines 7 to 23,
# and the terminal gets its whole screen back at the end.
with tempfile.TemporaryDirectory() as work:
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
    check("terminal: exit code", code == 1, code)
    check("terminal: clear and banner",
          out.startswith(b"\x1b[0m\x1b[r\x1b[2J\x1b[H\r\nRinghold v0.50b - Callback Verifier\r\n"), out)
    check("terminal: window", b"\x1b[7;23r\x1b[7;1H" in out, out)
    check("terminal: window clear keeps the banner",
          b"\x1b[7;1H\x1b[2K" in out and b"\x1b[23;1H\x1b[2K" in out and
          out.count(b"\x1b[2J") == 1, out)
    check("terminal: closing lines", b"Thanks for using Ringhold.\r\n" in out, out)
    check("terminal: restored", out.endswith(b"\x1b[0m\x1b[r\x1b[23;1H\r\n"), out[-40:])

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
