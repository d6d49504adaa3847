"""Both programs start and print their banner line first."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_support import SystemLog, wrapped  # noqa: E402

ringhold, bitlatch = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as work:
    out = subprocess.run(wrapped(bitlatch), cwd=work, capture_output=True, timeout=20).stdout
    assert out.startswith(b"Bitlatch v1.0"), out
    # Without rv.cfg the door knows no SYSLOG NO: a system log of its own.
    system_log = SystemLog(work)
    out = subprocess.run(system_log.prefix(wrapped(ringhold)), cwd=work, capture_output=True,
                         timeout=20).stdout
    assert b"Ringhold v0.50b" in out, out
print("1 passed, 0 failed")
