#!/usr/bin/python3
"""The UUCP lock file of a serial device, as mgetty, minicom and ser2net
keep it in /var/lock, met by the driver layer and the built ringhold.

    lock_e2e_test.py CASE LINE_PROBE RINGHOLD

Each case runs in a private mount namespace (unshare -m) with a tmpfs of
its own over /var/lock, sticky and writable by all as Debian's /run/lock
is, so no lock of this machine is touched. The door runs as the user
"daemon", the other programs as "nobody", as on a board where the BBS and
ser2net run as different users. That needs root: without it each case fails
and says so. The device is a pseudo-terminal of the simulated modem,
reached through a link named ttyUSB7, so its lock is LCK..ttyUSB7.
"""

import os
import re
import shlex
import subprocess
import sys

from e2e_support import Probe, Sim, check, copy_for_other_users, run_cases, wrapped
from ringhold_line_e2e_test import STAMP, Run, base_settings, exit_info

LOCK = "/var/lock/LCK..ttyUSB7"
AS_DAEMON = ["setpriv", "--reuid=daemon", "--regid=daemon", "--clear-groups"]
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def lock_text(pid):
    return "%10d\n" % pid


class Node:
    """The simulated modem on a pseudo-terminal, the link to it, and what
    runs in the namespace: first `setup` (shell lines, run as root), then
    the command, then a line telling what the lock file holds afterwards."""

    def __init__(self, workdir):
        check(os.geteuid() == 0, "these cases need root: a private mount namespace (unshare -m) "
              "for a /var/lock of their own, and setpriv for the door's and the holder's users")
        os.chmod(workdir, 0o755)
        self.workdir = workdir
        self.sim = Sim(workdir, {"carrier": True}, pty=True)
        os.chmod(self.sim.pty, 0o666)
        self.device = os.path.join(workdir, "ttyUSB7")
        os.symlink(self.sim.pty, self.device)
        self.holders = []

    def holder(self):
        """A live process of the user nobody, which the test ends."""
        proc = subprocess.Popen(AS_NOBODY + ["sleep", "300"])
        self.holders.append(proc)
        return proc.pid

    @staticmethod
    def dead_pid():
        proc = subprocess.Popen(["true"])
        proc.wait()
        return proc.pid

    def prefix(self, setup, user=AS_DAEMON):
        script = "\n".join([
            "set -e",
            # /var/lock is a link to /run/lock: the tmpfs goes there.
            "mount -t tmpfs -o mode=1777 ringhold-locks /var/lock",
        ] + setup + [
            "set +e",
            " ".join(shlex.quote(word) for word in user) + ' "$@"',
            "status=$?",
            'if [ -e %s ]; then echo "lock-after: $(tr -d " " < %s)"; '
            'else echo "lock-after: none"; fi' % (LOCK, LOCK),
            "exit $status",
        ])
        return ["unshare", "-m", "sh", "-c", script, "sh"]

    def write_lock(self, pid, as_user=AS_NOBODY):
        """A setup line: the lock file holding `pid`, made by `as_user`."""
        return " ".join(shlex.quote(w) for w in as_user) + " sh -c %s" % shlex.quote(
            "printf '%%10d\\n' %d > %s" % (pid, LOCK))

    def close(self):
        for proc in self.holders:
            proc.kill()
            proc.wait()
        self.sim.stop()


def open_and_quit(node, probe_binary, setup, user=AS_DAEMON):
    """Opens the line in the namespace, takes what the probe says, quits.
    Returns (ax, reason, the lock file's text while open, after)."""
    probe = Probe(probe_binary, prefix=node.prefix(setup, user))
    try:
        ax, reason = probe.open(node.device)
        probe.proc.stdin.write(b"quit\n")
        probe.proc.stdin.close()
        rest = probe.proc.stdout.read().decode()
        probe.proc.wait(timeout=60)
    finally:
        probe.close()
    after = re.search(r"lock-after: (.*)", rest)
    check(after is not None, "the namespace said nothing after the probe: %r" % rest)
    return ax, reason, after.group(1)


def held_by_another_users_live_process(workdir, probe_binary, ringhold):
    node = Node(workdir)
    try:
        pid = node.holder()
        ax, reason, after = open_and_quit(node, probe_binary, [node.write_lock(pid)])
        check(ax != "ax 1954", "a port another program holds must not open (%s)" % ax)
        check(reason == "%s: in use: %s is held by process %d (sleep)" % (node.device, LOCK, pid),
              "reason %r" % reason)
        check(after == str(pid), "the holder's lock stays: %r" % after)
    finally:
        node.close()


def stale_lock_is_removed_and_taken(workdir, probe_binary, ringhold):
    node = Node(workdir)
    try:
        # The probe reports what the lock holds while the line is open.
        dead = node.dead_pid()
        setup = [node.write_lock(dead, AS_DAEMON)]
        probe = Probe(probe_binary, prefix=node.prefix(setup))
        try:
            ax, reason = probe.open(node.device)
            check(ax == "ax 1954", "a stale lock gives the port (%s, %s)" % (ax, reason))
            probe.proc.stdin.write(b"quit\n")
            probe.proc.stdin.close()
            rest = probe.proc.stdout.read().decode()
            probe.proc.wait(timeout=60)
        finally:
            probe.close()
        check("lock-after: none" in rest, "the door's own lock is removed at release: %r" % rest)
    finally:
        node.close()


def stale_lock_of_another_user_is_named(workdir, probe_binary, ringhold):
    node = Node(workdir)
    try:
        dead = node.dead_pid()
        ax, reason, after = open_and_quit(node, probe_binary, [node.write_lock(dead)])
        check(ax != "ax 1954", "a lock that cannot be removed keeps the port (%s)" % ax)
        check(reason == "%s: %s was left by process %d, which is no longer running, and cannot "
              "be removed (Operation not permitted)" % (node.device, LOCK, dead),
              "reason %r" % reason)
        check(after == str(dead), "left alone: %r" % after)
    finally:
        node.close()


def parents_lock_is_the_hosts_own(workdir, probe_binary, ringhold):
    node = Node(workdir)
    try:
        # The door's shell takes the lock and starts the door, as a BBS's
        # door script might; `; true` keeps sh from replacing itself.
        host = ["sh", "-c", "printf '%%10d\\n' $$ > %s; \"$@\"; true" % LOCK, "host"]
        ax, reason, after = open_and_quit(node, probe_binary, [], AS_DAEMON + host)
        check(ax == "ax 1954", "the host's own lock gives the port (%s, %s)" % (ax, reason))
        check(after not in ("none", ""), "and is left alone: %r" % after)
    finally:
        node.close()


def door_and_check_name_the_holder(workdir, probe_binary, ringhold):
    node = Node(workdir)
    try:
        pid = node.holder()
        settings = [(k, v) for k, v in base_settings(node.device)]
        nodedir = os.path.join(workdir, "node")
        os.mkdir(nodedir)
        os.chmod(nodedir, 0o777)
        with open(os.path.join(nodedir, "rv.cfg"), "wb") as f:
            f.write("".join("%s %s\r\n" % pair for pair in settings).encode())
        with open(os.path.join(nodedir, "exitinfo.bbs"), "wb") as f:
            f.write(exit_info())
        for name in ("good.txt", "bad.txt"):
            with open(os.path.join(nodedir, name), "wb") as f:
                f.write(b"text\r\n")
        prefix = node.prefix([node.write_lock(pid)])
        door = subprocess.run(prefix + wrapped(ringhold), cwd=nodedir, capture_output=True,
                              timeout=120)
        check(door.returncode == 1, "exit code %d; out %r" % (door.returncode, door.stdout[-400:]))
        check(("Ringhold could not Initialize FOSSIL driver.\n%s: in use: %s is held by process "
               "%d (sleep)\n" % (node.device, LOCK, pid)).encode() in door.stdout,
              door.stdout[-400:])
        with open(os.path.join(nodedir, "rh.log"), "rb") as f:
            lines = [line for line in f.read().split(b"\r\n") if line and not line.startswith(b"%")]
        check(len(lines) == 2 and re.fullmatch(b"  " + STAMP + b" - ERR : NO FOSSIL", lines[1]),
              "log %r" % lines)
        report = subprocess.run(prefix + wrapped(ringhold, "--check"), cwd=nodedir,
                                capture_output=True, timeout=120)
        check(('"%s" does not open (in use: %s is held by process %d (sleep)): the door would '
               "abort with NO FOSSIL" % (node.device, LOCK, pid)).encode() in report.stdout,
              report.stdout.decode(errors="replace")[-800:])
        check(report.returncode == 1, "--check says the door would not work")
    finally:
        node.close()


CASES = {f.__name__: f for f in [
    held_by_another_users_live_process, stale_lock_is_removed_and_taken,
    stale_lock_of_another_user_is_named, parents_lock_is_the_hosts_own,
    door_and_check_name_the_holder]}

if __name__ == "__main__":
    argv = sys.argv
    if len(argv) == 4:
        # The probe and the door run as daemon: copies it may open, wherever
        # the build tree lies (root's home is 0700).
        argv = argv[:2] + [copy_for_other_users(program) for program in argv[2:]]
    sys.exit(run_cases(CASES, argv))
