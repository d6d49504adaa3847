"""Both programs start and print their banner line first.

    smoke_test.py smoke RINGHOLD BITLATCH
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import case, cases, check, run_cases  # noqa: E402
from e2e_support import SystemLog, wrapped  # noqa: E402


def banners(workdir, ringhold, bitlatch):
    out = subprocess.run(wrapped(bitlatch), cwd=workdir, capture_output=True, timeout=20).stdout
    check(out.startswith(b"Bitlatch v1.0"), "bitlatch's output: %r" % out)
    # Without rv.cfg the door knows no SYSLOG NO: a system log of its own.
    system_log = SystemLog(workdir)
    out = subprocess.run(system_log.prefix(wrapped(ringhold)), cwd=workdir, capture_output=True,
                         timeout=20).stdout
    check(b"Ringhold v0.50b" in out, "ringhold's output: %r" % out)


CASES = cases(case(banners, name="smoke"))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
