#!/usr/bin/python3
"""The UUCP lock file of a serial device, as mgetty, minicom and ser2net
keep it in /var/lock, met by the driver layer and the built ringhold.

    lock_e2e_test.py CASE LINE_PROBE RINGHOLD

Each case runs in a private mount namespace with a tmpfs of its own over
/var/lock (private_locks()), so no lock of this machine is touched. The door runs as the user
"daemon", the other programs as "nobody", as on a board where the BBS and
ser2net run as different users. That needs root: without it each case fails
and says so. The device is a pseudo-terminal of the simulated modem,
reached through a link named ttyUSB7, so its lock is LCK..ttyUSB7.
"""

import os
import pty
import pwd
import re
import shlex
import struct
import subprocess
import sys
import time

from e2e_support import (HOSTILE_NAME, HOSTILE_NAME_SHOWN, WAIT_LIMIT, Probe, Sim, check,
                         copy_for_other_users, private_locks, renamed_process, run_cases, wrapped)
from ringhold_line_e2e_test import STAMP, Run, base_settings, exit_info
from ringhold_node_e2e_test import write_node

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
        script = "\n".join(["set -e"] + setup + [
            "set +e",
            " ".join(shlex.quote(word) for word in user) + ' "$@"',
            "status=$?",
            # The lock file's bytes in hex, whatever they are.
            'if [ -e %s ]; then echo "lock-after: $(od -An -v -tx1 %s | tr -d " \\n")"; '
            'else echo "lock-after: none"; fi' % (LOCK, LOCK),
            "exit $status",
        ])
        return private_locks(["sh", "-c", script, "sh"])

    def write_lock(self, pid, as_user=AS_NOBODY, text=None):
        """A setup line: the lock file holding `pid` (or the bytes `text`),
        made by `as_user`."""
        data = lock_text(pid).encode() if text is None else text
        octal = "".join("\\%03o" % byte for byte in data)
        return " ".join(shlex.quote(w) for w in as_user) + " sh -c %s" % shlex.quote(
            "printf '%s' > %s" % (octal, LOCK))

    def close(self):
        for proc in self.holders:
            proc.kill()
            proc.wait()
        self.sim.stop()


def open_and_quit(node, probe_binary, setup, user=AS_DAEMON):
    """Opens the line in the namespace, takes what the probe says, quits.
    Returns (ax, reason, the lock file's bytes afterwards or None)."""
    probe = Probe(probe_binary, prefix=node.prefix(setup, user))
    try:
        ax, reason = probe.open(node.device)
        probe.proc.stdin.write(b"quit\n")
        probe.proc.stdin.close()
        rest = probe.proc.stdout.read().decode()
        probe.proc.wait(timeout=60)
    finally:
        probe.close()
    return ax, reason, lock_after(rest)


def lock_after(output):
    """What the lock file held after the command, from the namespace's last
    line: its bytes, or None when there was none."""
    after = re.search(r"lock-after: (.*)", output)
    check(after is not None, "the namespace said nothing after the command: %r" % output)
    return None if after.group(1) == "none" else bytes.fromhex(after.group(1))


def held_by_another_users_live_process(workdir, probe_binary, ringhold):
    """In this door's format and in other programs' the holder is found."""
    node = Node(workdir)
    try:
        pid = node.holder()
        formats = {
            "the usual": lock_text(pid).encode(),
            "an older minicom's": ("%10d minicom root\n" % pid).encode(),
            "a binary pid's": struct.pack("=i", pid),
        }
        for name, text in formats.items():
            ax, reason, after = open_and_quit(node, probe_binary,
                                              [node.write_lock(pid, text=text)])
            check(ax != "ax 1954", "a port another program holds must not open (%s format: %s)"
                  % (name, ax))
            check(reason == "%s: in use: %s is held by process %d (sleep)" %
                  (node.device, LOCK, pid), "%s format: reason %r" % (name, reason))
            check(after == text, "%s format: the holder's lock stays: %r" % (name, after))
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
        check(lock_after(rest) is None, "the door's own lock is removed at release: %r" % rest)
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
        check(after == lock_text(dead).encode(), "left alone: %r" % after)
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
        check(after, "and is left alone: %r" % after)
    finally:
        node.close()


def process_one_is_the_hosts_only_as_the_parent(workdir, probe_binary, ringhold):
    """Every process descends from process 1: its lock is another program's,
    unless process 1 started the door (here the shell that is process 1 of a
    process namespace of its own, as in a container)."""
    node = Node(workdir)
    try:
        ax, reason, after = open_and_quit(node, probe_binary, [node.write_lock(1)])
        check(ax != "ax 1954", "the lock of process 1 keeps the port (%s)" % ax)
        check(reason.startswith("%s: in use: %s is held by process 1 (" % (node.device, LOCK)),
              "reason %r" % reason)
        check(after == lock_text(1).encode(), "left alone: %r" % after)
        init = ["unshare", "--pid", "--fork", "sh", "-c",
                "printf '%%10d\\n' $$ > %s; \"$@\"; true" % LOCK, "init"]
        ax, reason, after = open_and_quit(node, probe_binary, [], init + AS_DAEMON)
        check(ax == "ax 1954", "the lock of process 1, the parent, gives the port (%s, %s)"
              % (ax, reason))
        check(after == lock_text(1).encode(), "and is left alone: %r" % after)
    finally:
        node.close()


# Rounds of takers started at once over a stale lock ("pid 0"): the probe in
# most, the door itself in some; pairs, and every fifth a triple.
PROBE_ROUNDS = 60
DOOR_ROUNDS = 12
BATCH = 10


def one_of_many_takes_a_stale_lock(workdir, probe_binary, ringhold):
    rounds = subprocess.run(private_locks([sys.executable, os.path.abspath(__file__), "--rounds",
                                           workdir, probe_binary, ringhold]),
                            capture_output=True, timeout=850)
    out = rounds.stdout.decode(errors="replace")
    check(rounds.returncode == 0, "the rounds ended with %d: %s%s" % (
        rounds.returncode, out[-2000:], rounds.stderr.decode(errors="replace")[-2000:]))
    results = re.findall(r"^(probe|door) round (\d+): (\d) takers, (\d) opened$", out, re.M)
    check(len(results) == PROBE_ROUNDS + DOOR_ROUNDS, "rounds reported: %s" % out[-2000:])
    check("for another reason" not in out, "a taker that did not get the port should say who "
          "holds it: %s" % "\n".join(l for l in out.splitlines() if "another reason" in l))
    wrong = [r for r in results if r[3] != "1"]
    check(not wrong, "in these rounds not exactly one opened the port: %s" % wrong)
    pairs = sum(1 for r in results if r[2] == "2")
    check(pairs >= 50 and len(results) - pairs >= 10, "pairs %d of %d" % (pairs, len(results)))


# What the door that has the port shows once the round stops it.
DOOR_STOPPED = b"Stopped by SIGTERM - aborting run."


def takers(round_number):
    return 3 if round_number % 5 == 4 else 2


def write_stale_lock(name):
    """ "pid 0", as the door's user left it (so that it may remove it)."""
    path = "/var/lock/LCK.." + name
    with open(path, "w") as f:
        f.write("%10d\n" % 0)
    daemon = pwd.getpwnam("daemon")
    os.chown(path, daemon.pw_uid, daemon.pw_gid)
    return path


def probe_rounds(workdir, probe_binary, slave):
    """Each batch of rounds side by side, each round on a link of its own
    to the one pseudo-terminal (so a lock of its own)."""
    for first in range(0, PROBE_ROUNDS, BATCH):
        batch = []
        for number in range(first, min(first + BATCH, PROBE_ROUNDS)):
            name = "ttyP%d" % number
            device = os.path.join(workdir, name)
            os.symlink(slave, device)
            write_stale_lock(name)
            batch.append((number, device, [Probe(probe_binary, prefix=AS_DAEMON)
                                           for _ in range(takers(number))]))
        try:
            # Each probe answers once it runs; then all are asked at once.
            for _, _, probes in batch:
                for probe in probes:
                    check(probe.ask("notices") == "end", "the probe did not start")
            for _, device, probes in batch:
                for probe in probes:
                    probe.proc.stdin.write(("open %s 0 -\n" % device).encode())
            for _, _, probes in batch:
                for probe in probes:
                    probe.proc.stdin.flush()
            for number, _, probes in batch:
                answers = [(probe.proc.stdout.readline().decode().strip(),
                            probe.proc.stdout.readline().decode().strip()) for probe in probes]
                opened = sum(ax == "ax 1954" for ax, _ in answers)
                for ax, reason in answers:
                    if ax != "ax 1954" and ": in use: /var/lock/LCK.." not in reason:
                        print("probe round %d: a probe did not open for another reason: %r" %
                              (number, reason))
                print("probe round %d: %d takers, %d opened" % (number, len(probes), opened))
                if opened != 1:
                    print("  %r" % answers)
        finally:
            for _, _, probes in batch:
                for probe in probes:
                    probe.close()


def holding(processes, path):
    """The indices of the running `processes` that hold `path` open."""
    found = set()
    for index, proc in enumerate(processes):
        fds = "/proc/%d/fd" % proc.pid
        try:
            if any(os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds)):
                found.add(index)
        except OSError:
            pass  # ended meanwhile
    return found


def door_rounds(workdir, ringhold, device, slave):
    """The door itself, started at once in two or three node directories on
    one device: those that do not get the port end; the one that does waits
    for its caller until it is stopped (SIGTERM) after them."""
    nodes = []
    for slot in range(3):
        nodedir = os.path.join(workdir, "node%d" % slot)
        os.mkdir(nodedir)
        os.chmod(nodedir, 0o777)
        settings = [(k, v) for k, v in base_settings(device) if k != "USERTIMEOUT"]
        with open(os.path.join(nodedir, "rv.cfg"), "wb") as f:
            f.write("".join("%s %s\r\n" % pair for pair in settings + [("USERTIMEOUT", "600")])
                    .encode())
        with open(os.path.join(nodedir, "exitinfo.bbs"), "wb") as f:
            f.write(exit_info())
        for name in ("good.txt", "bad.txt"):
            with open(os.path.join(nodedir, name), "wb") as f:
                f.write(b"text\r\n")
        nodes.append(nodedir)
    for number in range(DOOR_ROUNDS):
        write_stale_lock(os.path.basename(device))
        doors = [subprocess.Popen(AS_DAEMON + wrapped(ringhold), cwd=nodes[slot],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT) for slot in range(takers(number))]
        # Only a door that does not get the port ends by itself: wait until
        # all but one have and that one holds the device open, or two hold
        # it (the bound, far above what a slow machine needs, only ends a
        # broken round). A door counts as having opened the port only when
        # it was seen holding it, and then ended by its own abort when
        # stopped; one that did not open it says who holds the port; any
        # other (one that crashed, say) is named.
        deadline = time.monotonic() + 10 * WAIT_LIMIT
        seen = set()
        while time.monotonic() < deadline:
            seen |= holding(doors, slave)
            alive = [i for i, door in enumerate(doors) if door.poll() is None]
            if len(seen) >= 2 or not alive or (len(alive) == 1 and alive[0] in seen):
                break
            time.sleep(0.05)
        for door in doors:
            if door.poll() is None:
                door.terminate()
        opened = 0
        for index, door in enumerate(doors):
            out = door.communicate(timeout=3 * WAIT_LIMIT)[0]
            if index in seen and door.returncode == 1 and DOOR_STOPPED in out:
                opened += 1
            elif (door.returncode != 1 or b"could not Initialize FOSSIL driver" not in out or
                  b": in use: /var/lock/LCK.." not in out):
                print("door round %d: a door did not open for another reason (exit code %d): %r"
                      % (number, door.returncode, out[-300:]))
        print("door round %d: %d takers, %d opened" % (number, len(doors), opened))
        check(not os.path.exists("/var/lock/LCK.." + os.path.basename(device)),
              "the lock is gone after the round")


def rounds_in_namespace(workdir, probe_binary, ringhold):
    """Run in the lock directory of the case's own, as root: the takers run
    as daemon on a pseudo-terminal this process holds open."""
    os.chmod(workdir, 0o755)
    master, slave = pty.openpty()
    slave_path = os.ttyname(slave)
    os.chmod(slave_path, 0o666)
    probe_rounds(workdir, probe_binary, slave_path)
    device = os.path.join(workdir, "ttyUSB7")
    os.symlink(slave_path, device)
    door_rounds(workdir, ringhold, device, slave_path)
    os.close(slave)
    os.close(master)


def door_node(workdir, device):
    """A node directory for the door on `device`; its path."""
    settings = [(k, v) for k, v in base_settings(device)]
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
    return nodedir


def door_and_check_name_the_holder(workdir, probe_binary, ringhold):
    node = Node(workdir)
    try:
        pid = node.holder()
        nodedir = door_node(workdir, node.device)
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


def check_tries_the_lock_directory(workdir, probe_binary, ringhold):
    """--check as the BBS's user makes a file of its own in the lock
    directory and removes it: a directory that user may not create files in
    (root's 0755, as stock systemd makes /run/lock; a group's 0775 that the
    user is not in) is a problem naming its owner, group and mode and the
    reason every run of the door gives; Debian's 1777 is none. Nothing is
    left in the directory."""
    node = Node(workdir)
    try:
        nodedir = os.path.join(workdir, "node")
        write_node(nodedir, base_settings(node.device), exit_info())
        os.chmod(nodedir, 0o777)
        door = copy_for_other_users(ringhold)
        # The directory's names after the check, on the namespace's last lines.
        listing = ["sh", "-c", '"$@"; status=$?; echo "lock-directory: $(ls -A /var/lock)"; '
                   "exit $status", "sh"] + wrapped(door, "--check")
        cases = [
            (["chmod 0755 /var/lock"], "root:root with mode 0755: only its owner may create "
             "files there; make it sticky and writable by all"),
            (["chown root:uucp /var/lock", "chmod 0775 /var/lock"],
             'root:uucp with mode 0775: add the user the BBS runs as to the group "uucp" '
             "(adduser USER uucp) and log that user in again"),
            ([], None),  # sticky and writable by all
        ]
        for setup, advice in cases:
            _, reason, _ = open_and_quit(node, probe_binary, setup)
            report = subprocess.run(node.prefix(setup, AS_DAEMON + listing), cwd=nodedir,
                                    capture_output=True, timeout=120)
            out = report.stdout.decode(errors="replace")
            check(re.search(r"^lock-directory: $", out, re.M), "%s: nothing is left in the lock "
                  "directory: %s" % (setup, out[-300:]))
            check("no lock file (%s); the door makes one while it runs" % LOCK in out
                  if advice is None else "the door makes one" not in out,
                  "%s: what the door does with the lock: %s" % (setup, out))
            if advice is None:
                check("the door cannot make its lock" not in out, "%s: %s" % (setup, out))
                continue
            check(reason == "%s: cannot create %s: Permission denied" % (node.device, LOCK),
                  "%s: the door's reason %r" % (setup, reason))
            wanted = ('problem: "%s": the door cannot make its lock in "/var/lock" (Permission '
                      'denied): every run would abort with NO FOSSIL ("%s"); "/var/lock" '
                      "belongs to %s" % (node.device, reason[len(node.device) + 2:], advice))
            check(wanted in out, "%s: %r not in:\n%s" % (setup, wanted, out))
            check(report.returncode == 1, "%s: --check says the door would not work" % setup)
    finally:
        node.close()


def check_shows_a_renamed_holder_escaped(workdir, probe_binary, ringhold):
    """A local user renames a process of its own to a terminal escape and
    writes its pid into the port's lock: --check names the holder with each
    control byte as \\xHH, and its report holds no control byte."""
    node = Node(workdir)
    holder = renamed_process(HOSTILE_NAME, AS_NOBODY)
    try:
        nodedir = door_node(workdir, node.device)
        report = subprocess.run(node.prefix([node.write_lock(holder.pid)]) +
                                wrapped(ringhold, "--check"), cwd=nodedir, capture_output=True,
                                timeout=120)
        out = report.stdout.decode("latin-1")
        check('"%s" does not open (in use: %s is held by process %d (%s)): the door would abort '
              "with NO FOSSIL" % (node.device, LOCK, holder.pid, HOSTILE_NAME_SHOWN) in out,
              repr(out[-800:]))
        check(not re.search("[\x00-\x09\x0b-\x1f\x7f]", out), "a control byte in the report: %r"
              % out)
        check(report.returncode == 1, "--check says the door would not work")
    finally:
        holder.kill()
        holder.wait()
        node.close()


CASES = {f.__name__: f for f in [
    held_by_another_users_live_process, stale_lock_is_removed_and_taken,
    stale_lock_of_another_user_is_named, parents_lock_is_the_hosts_own,
    process_one_is_the_hosts_only_as_the_parent, one_of_many_takes_a_stale_lock,
    door_and_check_name_the_holder, check_tries_the_lock_directory,
    check_shows_a_renamed_holder_escaped]}

if __name__ == "__main__":
    argv = sys.argv
    if argv[1] == "--rounds":
        rounds_in_namespace(*argv[2:])
        sys.exit(0)
    if len(argv) == 4:
        # The probe and the door run as daemon: copies it may open, wherever
        # the build tree lies (root's home is 0700).
        argv = argv[:2] + [copy_for_other_users(program) for program in argv[2:]]
    sys.exit(run_cases(CASES, argv, other_users=True))
