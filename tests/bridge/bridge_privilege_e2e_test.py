#!/usr/bin/python3
"""ringhold-bridge as a hostile local user would try it: it acts only as
the user it runs as, on what that user alone owns, through the directory
it opened.

    bridge_privilege_e2e_test.py CASE AGENT RINGHOLD

The bridge runs as nobody (setpriv; the tests run as root) with a lock
directory of its own. The emulator is a small process of nobody's that
holds a pseudo-terminal open as DOSBox holds its port; the victims are
processes and directories of other users (root included). The door is a
script that writes its directory and user into DOOR.TXT, then waits for
the file GO in that directory and ends with exit code 5, so that a test
can look at the holder while the door has the port; in the sandbox case
the door is ringhold itself (RINGHOLD).
"""

import contextlib
import ctypes
import functools
import grp
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from e2e_cases import OTHER_USER, Failure, cases, check, run_cases  # noqa: E402
from e2e_support import (HOSTILE_NAME, HOSTILE_NAME_SHOWN, NOBODY, WAIT_LIMIT,  # noqa: E402
                         renamed_process)
from dosbox_host import Agent, HostUser, process_state, read_text, wait_until  # noqa: E402
from door_runs import base_settings, exit_info, with_setting  # noqa: E402

# Another unprivileged user than the bridge's, for its victims.
OTHER_UID = NOBODY - 1
REFUSED_ROOT = ("ringhold-bridge: will not run as root; run it as the BBS's user (see SECURITY "
                "in ringhold-bridge(8))\n")
DOOR = """#!/bin/sh
{ pwd -P; id -u; } > DOOR.tmp && mv DOOR.tmp DOOR.TXT
n=0
while [ ! -e GO ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
exit 5
"""
# Holds the pseudo-terminal named by its argument and reads it, as an
# emulator reads its port, until its standard input closes.
HOLDER = """import os, sys, threading
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
def read():
    try:
        while os.read(fd, 64):
            pass
    except OSError:
        pass
threading.Thread(target=read, daemon=True).start()
print("holding", flush=True)
sys.stdin.read()
"""

# The same, but its first thread (the thread-group leader) exits once the
# reader runs: /proc/PID/fd is then empty, and only the reader's thread
# shows the device. It ends when its standard input closes.
HOLDER_LEADER_GONE = """import ctypes, os, sys, threading
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
def read():
    try:
        while os.read(fd, 64):
            pass
    except OSError:
        pass
def watch():
    sys.stdin.read()
    os._exit(0)
threading.Thread(target=read).start()
threading.Thread(target=watch).start()
print("holding", flush=True)
ctypes.CDLL(None).pthread_exit(None)
"""


def thread_states(pid):
    """The state letters of the process's threads."""
    states = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except FileNotFoundError:
            continue
        states.append(stat[stat.rindex(")") + 2])
    return sorted(states)


class Scene:
    """A pseudo-terminal, the node of the bridge's user with rv.cfg on it,
    and the door script."""

    def __init__(self, workdir, agent_binary):
        os.chmod(workdir, 0o755)
        self.workdir = workdir
        self.agent_binary = agent_binary
        self.user = HostUser()
        self.master, slave = os.openpty()
        self.device = os.ttyname(slave)
        os.close(slave)
        os.chown(self.device, self.user.uid, self.user.gid)
        self.node = self.make_dir("node", self.user.uid)
        self.write(os.path.join(self.node, "rv.cfg"), "DEVICE %s\r\n" % self.device)
        self.door = os.path.join(workdir, "door.sh")
        self.write(self.door, DOOR, 0o755)
        self.holder_script = os.path.join(workdir, "holder.py")
        self.write(self.holder_script, HOLDER)
        self.hiding_holder_script = os.path.join(workdir, "hiding-holder.py")
        self.write(self.hiding_holder_script, HOLDER_LEADER_GONE)
        self.holders = []
        self.agent = None

    def make_dir(self, name, uid, mode=0o755):
        path = os.path.join(self.workdir, name)
        os.mkdir(path)
        os.chmod(path, mode)
        os.chown(path, uid, pwd.getpwuid(uid).pw_gid if uid != OTHER_UID else uid)
        return path

    def write(self, path, text, mode=0o644, uid=None):
        with open(path, "w", newline="") as f:
            f.write(text)
        os.chmod(path, mode)
        owner = self.user.uid if uid is None else uid
        os.chown(path, owner, self.user.gid)

    def hold(self, uid=None, leader_gone=False):
        """A process of `uid` (the bridge's user by default) that holds the
        device open; its pid once it does (and, with `leader_gone`, once its
        first thread has exited)."""
        prefix = []
        if uid != 0:
            uid = self.user.uid if uid is None else uid
            prefix = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
        script = self.hiding_holder_script if leader_gone else self.holder_script
        proc = subprocess.Popen(prefix + ["/usr/bin/python3", script, self.device],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.holders.append(proc)
        check(proc.stdout.readline() == b"holding\n", "the holder did not start")
        if leader_gone:
            wait_until(lambda: process_state(proc.pid) == "Z", "the holder's leader's exit")
        return proc.pid

    def start(self, args=(), started=True, user=None, dirs=None, wrap=True):
        self.agent = Agent(self.workdir, self.agent_binary, self.door, dirs or [self.node],
                           user=user or self.user, args=args, started=started,
                           wrap_door=False, wrap=wrap)
        return self.agent

    def request(self, token, node=None):
        node = node or self.node
        temp = os.path.join(node, "request.tmp")
        self.write(temp, token + "\r\n")
        os.rename(temp, os.path.join(node, "RINGHOLD.REQ"))

    def result(self, node=None):
        return read_text(os.path.join(node or self.node, "RINGHOLD.RES"))

    def wait_result(self, token, node=None, limit=WAIT_LIMIT):
        return wait_until(lambda: (self.result(node) or "").startswith(token + " ") and
                          self.result(node), "the result of request %s" % token, limit)

    def go(self, node=None):
        self.write(os.path.join(node or self.node, "GO"), "")

    def close(self):
        if self.agent is not None:
            self.agent.stop()
        for proc in self.holders:
            if process_state(proc.pid) == "T":
                os.kill(proc.pid, signal.SIGCONT)  # a stopped process cannot end
            proc.stdin.close()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        os.close(self.master)

    def report(self):
        return "\n--- journal\n%s" % (self.agent.journal() if self.agent else "")


def exit_code(bridge):
    """The bridge's exit code, once it has ended by itself."""
    try:
        return bridge.proc.wait(timeout=WAIT_LIMIT)
    except subprocess.TimeoutExpired:
        raise Failure("ringhold-bridge did not end by itself:\n" + bridge.journal()) from None


def run(scene, body):
    try:
        body(scene)
    except Exception as failure:  # noqa: BLE001 - add what the bridge said
        report = scene.report()
        scene.close()
        raise type(failure)("%s%s" % (failure, report)) from None
    scene.close()


def refuses_root(workdir, agent, _ringhold):
    """Started with a real or an effective uid of 0, the bridge says why and
    ends with exit code 2 before it looks at any node: the request there is
    not taken, no door runs, no result is written."""
    scene = Scene(workdir, agent)

    def body(s):
        s.go()
        s.request("ROOT1")
        # valgrind, started with the real and the effective user apart,
        # runs the program as one of them: those two run without it.
        for name, prefix in (("root", []), ("real uid 0", ["setpriv", "--euid=%d" % NOBODY]),
                             ("effective uid 0", ["setpriv", "--ruid=%d" % NOBODY])):
            root = HostUser()
            root.prefix = prefix
            bridge = s.start(user=root, started=False, wrap=not prefix)
            check(exit_code(bridge) == 2, "%s: exit code %s" % (name, bridge.proc.returncode))
            check(bridge.journal() == REFUSED_ROOT, "%s: it said %r" % (name, bridge.journal()))
            bridge.stop()
            s.agent = None
        check(os.path.exists(os.path.join(s.node, "RINGHOLD.REQ")), "the request was taken")
        check(s.result() is None and read_text(os.path.join(s.node, "DOOR.TXT")) is None,
              "a request was answered or a door ran")

    run(scene, body)


def check_start(s, what, options, refusal):
    """The bridge started with `options` serves the node (refusal None) or
    exits 1 having said only that it will not serve it, and why."""
    bridge = s.start(args=options, started=refusal is None)
    if refusal is None:
        bridge.stop()
        check(bridge.proc.returncode == 0, "%s: exit code %s" % (what, bridge.proc.returncode))
    else:
        check(exit_code(bridge) == 1, "%s: exit code %s" % (what, bridge.proc.returncode))
        said = "ringhold-bridge: will not serve the node: %s\n" % refusal
        check(bridge.journal() == said, "%s: it said %r, not %r" % (what, bridge.journal(), said))
        bridge.stop()
    s.agent = None


def refuses_nodes_others_may_write(workdir, agent, _ringhold):
    """A node directory or rv.cfg that is another user's, or that group or
    others may write, is refused at the start, naming the file and its mode
    or owner; --group NAME trusts that one group to write."""
    scene = Scene(workdir, agent)
    group = pwd.getpwuid(NOBODY).pw_gid
    group_name = grp.getgrgid(group).gr_name
    cfg = os.path.join(scene.node, "rv.cfg")

    def body(s):
        cases = [
            # (what, directory's uid and mode, rv.cfg's uid and mode, options, refusal)
            ("a root directory", (0, 0o755), (None, 0o644), [],
             "%s belongs to uid 0, not to ringhold-bridge's user (uid %d)" % (s.node, NOBODY)),
            ("a directory others may write", (None, 0o757), (None, 0o644), [],
             "%s has mode 0757: others may write it" % s.node),
            ("a directory its group may write", (None, 0o775), (None, 0o644), [],
             "%s has mode 0775: its group (gid %d) may write it (--group NAME trusts one group)"
             % (s.node, group)),
            ("rv.cfg of another user", (None, 0o755), (OTHER_UID, 0o644), [],
             "%s belongs to uid %d, not to ringhold-bridge's user (uid %d)"
             % (cfg, OTHER_UID, NOBODY)),
            ("rv.cfg of root", (None, 0o755), (0, 0o644), [],
             "%s belongs to uid 0, not to ringhold-bridge's user (uid %d)" % (cfg, NOBODY)),
            ("rv.cfg others may write", (None, 0o755), (None, 0o646), [],
             "%s has mode 0646: others may write it" % cfg),
            ("rv.cfg its group may write, another group trusted", (None, 0o755), (None, 0o664),
             ["--group", "root"],
             "%s has mode 0664: its group (gid %d) may write it, and only group root is trusted"
             % (cfg, group)),
            ("both its group may write, that group trusted", (None, 0o775), (None, 0o664),
             ["--group", group_name], None),
        ]
        for what, (dir_uid, dir_mode), (cfg_uid, cfg_mode), options, refusal in cases:
            os.chown(s.node, NOBODY if dir_uid is None else dir_uid, group)
            os.chmod(s.node, dir_mode)
            os.chown(cfg, NOBODY if cfg_uid is None else cfg_uid, group)
            os.chmod(cfg, cfg_mode)
            check_start(s, what, options, refusal)

    run(scene, body)


CLONE_NEWNS = 0x00020000


@contextlib.contextmanager
def tmpfs_of_its_own(path):
    """A tmpfs at `path` (made here) in a mount namespace of this process's
    own, which its children share: it takes POSIX ACLs whatever the file
    system below, and nothing of it reaches the machine's mounts."""
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS): %s (root needed)"
          % os.strerror(ctypes.get_errno()))
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    os.mkdir(path)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "ringhold-acl", path], check=True)
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", path], check=False)
        os.rmdir(path)


def setfacl(*args):
    setfacl_program = shutil.which("setfacl")
    check(setfacl_program is not None, "setfacl is missing (Debian package acl)")
    subprocess.run([setfacl_program] + list(args), check=True)


def refuses_nodes_an_acl_lets_others_write(workdir, agent, _ringhold):
    """With an ACL the group bits of a file's mode are its mask: a node
    directory or rv.cfg whose ACL lets another user, or a group that is not
    the trusted one, write it is refused at the start and at a request,
    naming the ACL; an entry the mask takes back, or for the trusted group,
    is not. A symbolic link at rv.cfg is refused as one."""
    group = pwd.getpwuid(NOBODY).pw_gid
    group_name = grp.getgrgid(group).gr_name
    trusted = ["--group", group_name]
    os.chmod(workdir, 0o755)
    with tmpfs_of_its_own(os.path.join(workdir, "acl")) as place:
        scene = Scene(place, agent)
        cfg = os.path.join(scene.node, "rv.cfg")

        def body(s):
            cases = [
                # (what, ACL entries of the directory and of rv.cfg, options, refusal)
                ("rv.cfg another user may write, its group trusted", None,
                 "u:%d:rw" % OTHER_UID, trusted,
                 "%s has an ACL that lets uid %d write it" % (cfg, OTHER_UID)),
                ("a directory another user may write", "u:%d:rwx" % OTHER_UID, None, trusted,
                 "%s has an ACL that lets uid %d write it" % (s.node, OTHER_UID)),
                ("rv.cfg another group may write", None, "g:0:rw", trusted,
                 "%s has an ACL that lets gid 0 write it, and only group %s is trusted"
                 % (cfg, group_name)),
                ("rv.cfg its own group may write", None, "u:%d:r,g::rw" % OTHER_UID, [],
                 "%s has an ACL that lets its group (gid %d) write it (--group NAME trusts one "
                 "group)" % (cfg, group)),
                ("an entry the mask takes back", None, "u:%d:rw,m::r" % OTHER_UID, [], None),
                ("the trusted group named", "g:%d:rwx" % group, "g:%d:rw" % group, trusted,
                 None),
            ]
            for what, dir_acl, cfg_acl, options, refusal in cases:
                for path, acl in ((s.node, dir_acl), (cfg, cfg_acl)):
                    setfacl("-b", path)
                    if acl:
                        setfacl("-m", acl, path)
                check_start(s, what, options, refusal)

            # Given after the start, the ACL refuses the request.
            setfacl("-b", s.node, cfg)
            s.start()
            setfacl("-m", "u:%d:rw" % OTHER_UID, cfg)
            s.request("ACL1")
            reason = "%s has an ACL that lets uid %d write it" % (cfg, OTHER_UID)
            check(s.wait_result("ACL1") == "ACL1 1\r\nrefused: %s\r\n" % reason,
                  "result %r" % s.result())
            check(read_text(os.path.join(s.node, "DOOR.TXT")) is None, "a door ran")
            s.agent.stop()
            s.agent = None

            # No chmod mends a link: it is said to be one.
            os.rename(cfg, os.path.join(s.node, "real.cfg"))
            os.symlink("real.cfg", cfg)
            os.lchown(cfg, NOBODY, group)
            bridge = s.start(started=False)
            check(exit_code(bridge) == 1, "a linked rv.cfg: exit code %s"
                  % bridge.proc.returncode)
            said = ("ringhold-bridge: will not serve the node: %s is a symbolic link, which "
                    "ringhold-bridge does not follow\n" % cfg)
            check(bridge.journal() == said, "it said %r" % bridge.journal())

        run(scene, body)


def hands_over_only_its_own_users_emulator(workdir, agent, _ringhold):
    """Its own user's emulator is stopped while the door has the port and
    resumed after; another user's process holding the port (root's, or an
    unprivileged other's) is never stopped, even by a bridge given the
    rights to look into and signal every process: the request is refused
    with the reason, in the result and the journal."""
    scene = Scene(workdir, agent)

    def body(s):
        emulator = s.hold()
        s.start()
        s.request("OWN1")
        s.agent.wait_for("request OWN1: ringhold started")
        wait_until(lambda: read_text(os.path.join(s.node, "DOOR.TXT")), "the door's start")
        check(process_state(emulator) == "T", "the emulator runs while the door has the port: "
              "state %s" % process_state(emulator))
        check(read_text(os.path.join(s.node, "DOOR.TXT")) == "%s\n%d\n" % (s.node, NOBODY),
              "the door ran as %r" % read_text(os.path.join(s.node, "DOOR.TXT")))
        s.go()
        check(s.wait_result("OWN1") == "OWN1 5\r\nringhold ended with exit code 5\r\n",
              "result %r" % s.result())
        s.agent.wait_for("request OWN1: resumed python3 (pid %d)" % emulator)
        check(process_state(emulator) in ("S", "R"), "the emulator was left in state %s"
              % process_state(emulator))
        s.agent.stop()
        s.holders[0].stdin.close()
        s.holders[0].wait()
        s.holders.clear()
        os.unlink(os.path.join(s.node, "GO"))
        os.unlink(os.path.join(s.node, "DOOR.TXT"))

        # A port every user may open, and a bridge that may look into and
        # signal every process.
        os.chmod(s.device, 0o666)
        mighty = HostUser()
        mighty.prefix = mighty.prefix + ["--inh-caps=+sys_ptrace,+kill,+dac_read_search",
                                         "--ambient-caps=+sys_ptrace,+kill,+dac_read_search"]
        for token, name, uid in (("ROOT2", "root", 0), ("OTHER2", "uid %d" % OTHER_UID, OTHER_UID)):
            victim = s.hold(uid)
            s.start(user=mighty)
            s.request(token)
            reason = ("python3 (pid %d), which holds %s open, belongs to uid %d, not to "
                      "ringhold-bridge's user (uid %d): it is not stopped"
                      % (victim, s.device, uid, NOBODY))
            check(s.wait_result(token) == "%s 1\r\nrefused: %s\r\n" % (token, reason),
                  "%s: result %r" % (name, s.result()))
            s.agent.wait_for("request %s refused: %s" % (token, reason))
            check(": stopped " not in s.agent.journal() and process_state(victim) in ("S", "R"),
                  "%s's process was stopped: state %s" % (name, process_state(victim)))
            check(read_text(os.path.join(s.node, "DOOR.TXT")) is None, "a door ran")
            s.agent.stop()
            s.holders[-1].stdin.close()
            s.holders.pop().wait()

    run(scene, body)


UNSEEN = re.compile(r"is not held open by any process now \((\d+) process(es)? of (other users|"
                    r"another user) could not be looked into\); ")


def holders_that_hide_are_found_or_refused(workdir, agent, _ringhold):
    """A holder whose first thread has exited has an empty /proc/PID/fd:
    it is found in its other thread's descriptors, stopped while the door
    has the port and resumed. The bridge's user cannot look into other
    users' processes: its start line says how many there were, and a
    pseudo-terminal of another user (root's, an unprivileged other's) is
    refused, as its holders cannot be seen."""
    scene = Scene(workdir, agent)

    def body(s):
        s.start()
        start_line = s.agent.wait_for(s.node + ": watching for RINGHOLD.REQ")
        found = UNSEEN.search(start_line)
        # This test runs as root, so root's processes are there at least.
        check(found and int(found.group(1)) >= 1, "the start line: %r" % start_line)
        s.agent.stop()

        emulator = s.hold(leader_gone=True)
        s.start()
        check("the door's device %s is held open by python3 (pid %d);" % (s.device, emulator)
              in s.agent.wait_for(s.node + ": watching for RINGHOLD.REQ"), s.agent.journal())
        s.request("HIDE1")
        s.agent.wait_for("request HIDE1: stopped python3 (pid %d), which holds %s open"
                         % (emulator, s.device))
        s.agent.wait_for("request HIDE1: ringhold started")
        check(thread_states(emulator) == ["T", "T", "Z"], "the holder's threads are in states "
              "%s while the door has the port" % thread_states(emulator))
        s.go()
        check(s.wait_result("HIDE1") == "HIDE1 5\r\nringhold ended with exit code 5\r\n",
              "result %r" % s.result())
        s.agent.wait_for("request HIDE1: resumed python3 (pid %d)" % emulator)
        s.agent.stop()
        s.holders[0].stdin.close()
        s.holders.pop().wait()
        os.unlink(os.path.join(s.node, "GO"))
        os.unlink(os.path.join(s.node, "DOOR.TXT"))

        for token, uid in (("ROOTPTY", 0), ("OTHERPTY", OTHER_UID)):
            os.chown(s.device, uid, uid)
            victim = s.hold(uid)
            reason = ("%s is a pseudo-terminal of uid %d, not of ringhold-bridge's user (uid %d): "
                      "the processes that hold it cannot be looked into, so it is not handed "
                      "over" % (s.device, uid, NOBODY))
            s.start()
            s.agent.wait_for(s.node + ": watching for RINGHOLD.REQ, but a request now would be "
                             "refused: " + reason)
            s.request(token)
            check(s.wait_result(token) == "%s 1\r\nrefused: %s\r\n" % (token, reason),
                  "uid %d: result %r" % (uid, s.result()))
            check(read_text(os.path.join(s.node, "DOOR.TXT")) is None, "a door ran")
            check(process_state(victim) in ("S", "R"), "uid %d's holder is in state %s"
                  % (uid, process_state(victim)))
            s.agent.stop()
            s.holders[-1].stdin.close()
            s.holders.pop().wait()

    run(scene, body)


PTRACE_SEIZE = 0x4206


def traced_holder_is_refused(workdir, agent, _ringhold):
    """An emulator under a tracer (here this test, through ptrace) would stop
    for its tracer and stay stopped whatever the bridge sends it: it is
    refused with the reason and never stopped."""
    scene = Scene(workdir, agent)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

    def body(s):
        emulator = s.hold()
        check(libc.ptrace(PTRACE_SEIZE, emulator, None, None) == 0,
              "PTRACE_SEIZE: %s" % os.strerror(ctypes.get_errno()))
        s.start()
        s.request("TRACED1")
        reason = ("python3 (pid %d), which holds %s open, is traced by process %d: it is not "
                  "stopped" % (emulator, s.device, os.getpid()))
        check(s.wait_result("TRACED1") == "TRACED1 1\r\nrefused: %s\r\n" % reason,
              "result %r" % s.result())
        s.agent.wait_for("request TRACED1 refused: " + reason)
        check("resumed" not in s.agent.journal(), "a holder never stopped was 'resumed'")
        # Stopped by a signal, a traced process shows t, and only its
        # tracer could let it run.
        time.sleep(0.2)
        check(process_state(emulator) in ("S", "R"), "the traced emulator is in state %s"
              % process_state(emulator))

    run(scene, body)


def node_moved_away_is_dropped(workdir, agent, _ringhold):
    """While the door runs, the node is moved away and a link to another
    directory of the same user put at its name: the door's result goes
    into the directory it runs in, nothing is created in or taken from the
    other, the node is dropped with one journal line and the bridge, left
    with no node, ends with exit code 1."""
    scene = Scene(workdir, agent)

    def body(s):
        target = s.make_dir("target", NOBODY)
        s.write(os.path.join(target, "rv.cfg"), "DEVICE %s\r\n" % s.device)
        s.start()
        s.request("MOVE1")
        s.agent.wait_for("request MOVE1: ringhold started")
        wait_until(lambda: read_text(os.path.join(s.node, "DOOR.TXT")), "the door's start")
        moved = os.path.join(workdir, "moved")
        os.rename(s.node, moved)
        os.symlink(target, s.node)
        dropped = s.agent.wait_for("this node is no longer served")
        check(dropped == "%s: the name no longer leads to the directory that was opened (moved "
              "away or replaced): this node is no longer served" % s.node, dropped)
        s.request("MOVE2", node=target)
        s.go(moved)
        check(s.wait_result("MOVE1", node=moved) ==
              "MOVE1 5\r\nringhold ended with exit code 5\r\n", "result %r" % s.result(moved))
        check(exit_code(s.agent) == 1, "exit code %s" % s.agent.proc.returncode)
        check(sorted(os.listdir(target)) == ["RINGHOLD.REQ", "rv.cfg"],
              "the other directory holds %r" % sorted(os.listdir(target)))
        journal = s.agent.journal()
        check(journal.count("no longer served") == 1 and "MOVE2" not in journal,
              "the journal:\n" + journal)
        check(journal.rstrip("\n").endswith("ringhold-bridge: no node is left to serve: stopped"),
              journal)

    run(scene, body)


def renamed_lock_holder_is_shown_escaped(workdir, agent, _ringhold):
    """A local user with no right on the node renames a process of its own
    to a terminal escape and writes its pid into the port's UUCP lock: the
    request is refused naming the holder, with each control byte as \\xHH,
    in the result and in the journal, which hold no control byte."""
    scene = Scene(workdir, agent)
    holder = renamed_process(HOSTILE_NAME, ["setpriv", "--reuid=%d" % OTHER_UID,
                                            "--regid=%d" % OTHER_UID, "--clear-groups"])

    def body(s):
        s.start()
        name = "LCK.." + os.path.basename(s.device)
        with open(os.path.join(s.agent.lock_directory(), name), "w") as f:
            f.write("%10d\n" % holder.pid)
        s.request("ESC1")
        reason = ("%s: in use: /var/lock/%s is held by process %d (%s)"
                  % (s.device, name, holder.pid, HOSTILE_NAME_SHOWN))
        result = s.wait_result("ESC1")
        check(result == "ESC1 1\r\nrefused: %s\r\n" % reason, "result %r" % result)
        s.agent.wait_for("request ESC1 refused: " + reason)
        journal = s.agent.journal()
        check(not re.search("[\x00-\x09\x0b-\x1f\x7f]", journal),
              "a control byte in the journal: %r" % journal)

    try:
        run(scene, body)
    finally:
        holder.kill()
        holder.wait()


def drain(fd):
    """Reads `fd` until it ends."""
    try:
        while os.read(fd, 4096):
            pass
    except OSError:
        pass


@functools.lru_cache(maxsize=None)
def filter_calls(group):
    """The system calls of a systemd system-call group, its groups expanded."""
    out = subprocess.run(["systemd-analyze", "syscall-filter", group], check=True,
                         capture_output=True, text=True).stdout
    calls = set()
    for line in out.splitlines()[1:]:
        name = line.strip()
        if name.startswith("@"):
            calls |= filter_calls(name)
        elif name and not name.startswith("#"):
            calls.add(name)
    return calls


# What of the unit's sandbox (bridge/ringhold-bridge@.service) can be set
# up without systemd: no network (PrivateNetwork), /usr, /boot and /etc
# read-only (ProtectSystem=full), no new privileges and no capabilities.
SANDBOX = ('mount -t tmpfs -o mode=1777 ringhold-locks /var/lock && '
           'for d in /usr /boot /etc; do [ ! -d $d ] || '
           '{ mount --bind $d $d && mount -o remount,bind,ro $d; } || exit 1; done && '
           'exec "$@"')


def door_runs_in_the_units_sandbox(workdir, agent, ringhold):
    """The bridge and ringhold, its door, run a request within what the unit
    leaves them: no network, a read-only system, no privilege, and only the
    system calls of @system-service (traced with strace: the unit's filter
    needs systemd), sockets of AF_UNIX alone and no memory both writable and
    executable (MemoryDenyWriteExecute). The door has the port, the
    caller's answer does not come: it ends with INACTIVITY (8)."""
    scene = Scene(workdir, agent)
    strace = shutil.which("strace")
    check(strace is not None, "strace is missing (Debian package strace)")
    trace = os.path.join(workdir, "trace.txt")
    open(trace, "w").close()
    os.chown(trace, scene.user.uid, scene.user.gid)
    settings = with_setting(base_settings(scene.device), "USERTIMEOUT", "1")
    scene.write(os.path.join(scene.node, "rv.cfg"),
                "".join("%s %s\r\n" % pair for pair in settings))
    with open(os.path.join(scene.node, "exitinfo.bbs"), "wb") as f:
        f.write(exit_info())
    scene.user.give(scene.node)
    # The caller's side of the line, read so that the door's output never
    # fills it.
    threading.Thread(target=drain, args=(scene.master,), daemon=True).start()
    # strace -D: the bridge keeps the process id started (the tracer is its
    # grandchild), so SIGTERM reaches it. LeakSanitizer (in the sanitizer
    # build) cannot work under a tracer; the other cases have it.
    boxed = HostUser()
    boxed.bridge_prefix = lambda: (
        ["unshare", "-m", "-n", "--propagation", "private", "sh", "-c", SANDBOX, "sh"] +
        boxed.prefix + ["--no-new-privs", "--bounding-set=-all", "--inh-caps=-all"] +
        ["env", "ASAN_OPTIONS=%s:detect_leaks=0" % os.environ.get("ASAN_OPTIONS", "")] +
        [strace, "-D", "-f", "-qq", "-o", trace])

    def body(s):
        emulator = s.hold()
        s.agent = Agent(workdir, s.agent_binary, ringhold, [s.node], user=boxed, wrap=False,
                        wrap_door=False)
        s.request("BOX1")
        # A whole door run under strace, on a machine that may be busy.
        result = s.wait_result("BOX1", limit=4 * WAIT_LIMIT)
        check(result == "BOX1 8\r\nringhold ended with exit code 8\r\n",
              "result %r" % s.result())
        s.agent.wait_for("request BOX1: resumed python3 (pid %d)" % emulator)
        s.agent.stop()
        allowed = filter_calls("@system-service")
        made = set()
        for line in open(trace, errors="replace"):
            found = re.match(r"\d+ +(\w+)\(", line)
            if found:
                made.add(found.group(1))
            check(not line.split(" ", 1)[-1].startswith("socket(") or "(AF_UNIX," in line,
                  "a socket other than AF_UNIX: " + line)
            check(not re.match(r"\d+ +(mmap|mprotect|pkey_mprotect)\(.*PROT_WRITE\|PROT_EXEC|"
                               r"\d+ +(mmap|mprotect|pkey_mprotect)\(.*PROT_EXEC\|PROT_WRITE",
                               line), "memory both writable and executable: " + line)
        check(made, "strace saw no system call")
        # exit_group and execve are in every filter systemd sets.
        check(made - allowed <= {"execve", "exit_group"},
              "system calls outside @system-service: %s" % sorted(made - allowed))

    run(scene, body)


CASES = cases(refuses_root, refuses_nodes_others_may_write, refuses_nodes_an_acl_lets_others_write,
              hands_over_only_its_own_users_emulator, holders_that_hide_are_found_or_refused,
              traced_holder_is_refused, node_moved_away_is_dropped,
              renamed_lock_holder_is_shown_escaped, door_runs_in_the_units_sandbox,
              timeout=120, labels=OTHER_USER)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
