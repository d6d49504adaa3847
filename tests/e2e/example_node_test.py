"""The example node, docs/example-node: its door script, door.sh, on each
kind of node (exitinfo.bbs, DOOR.SYS with a users.bbs beside it, DOOR.SYS
with none), and its logrotate stanza on a log as the door writes it.
ringhold is a stub on PATH that ends with the exit code a case gives;
bitlatch and ringhold-log are the built programs (under
RINGHOLD_TEST_WRAPPER), bitlatch behind a command that records the words it
was given.

    example_node_test.py CASE EXAMPLE_NODE BITLATCH RINGHOLD_LOG
"""

import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import host_records  # noqa: E402
from e2e_cases import case, cases, check, run_cases  # noqa: E402
from e2e_support import WRAPPER, wrapped  # noqa: E402
from host_records import EXIT_USER, FLAGS, USER_SIZE  # noqa: E402

THANKS = b"Thanks for using Bitlatch...\r\n"
A5 = 1 << 4


class Node:
    """A node directory with the door script, bin/ with the stub ringhold and
    the bitlatch command, and the host's files a case writes."""

    def __init__(self, root, door_script, bitlatch):
        self.root = tempfile.mkdtemp(prefix="node.", dir=root)
        self.path = os.path.join(self.root, "node")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.path)
        os.makedirs(self.bin)
        self.door = os.path.join(self.path, "door.sh")
        shutil.copy(door_script, self.door)
        self.calls = os.path.join(self.root, "bitlatch-calls")
        self.seen = os.path.join(self.root, "ringhold-ran-in")
        self.script("ringhold", 'pwd >"$STUB_SEEN"\nexit "$STUB_CODE"\n')
        command = " ".join(shlex.quote(word) for word in WRAPPER + [bitlatch])
        self.script("bitlatch", 'printf "%%s\\n" "$*" >>"$BITLATCH_CALLS"\nexec %s "$@"\n' %
                    command)

    def script(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.path))

    def settings(self, *lines, end=b"\r\n"):
        """rv.cfg of the example node's keys the script does not read, then
        `lines`."""
        text = [b"SYSNAME1 Example BBS", b"LOGPATH ringhold.log"] + list(lines)
        self.write("rv.cfg", b"".join(line + end for line in text))

    def run(self, code=0, shell=("dash",)):
        """door.sh started by path from another directory, as a BBS starts
        it; returns (exit code, stdout, stderr, bitlatch's command lines)."""
        for stale in (self.calls, self.seen):
            if os.path.exists(stale):
                os.remove(stale)
        env = {**os.environ, "PATH": self.bin + os.pathsep + os.environ["PATH"],
               "STUB_CODE": str(code), "STUB_SEEN": self.seen, "BITLATCH_CALLS": self.calls}
        result = subprocess.run(list(shell) + [self.door], cwd=self.root, env=env,
                                capture_output=True, timeout=120)
        check(os.path.exists(self.seen), "ringhold did not run: %r" % result.stderr)
        with open(self.seen, "rb") as f:
            check(f.read() == os.fsencode(self.path) + b"\n", "ringhold did not run in the node")
        calls = []
        if os.path.exists(self.calls):
            with open(self.calls, "rb") as f:
                calls = f.read().splitlines()
        return result.returncode, result.stdout, result.stderr, calls


def user(rng, name):
    """A user record of random host bytes named `name`, flag A5 off."""
    record = host_records.user_record(name=name, base=rng.randbytes(USER_SIZE))
    return host_records.flagged(record, "a5", False)


def users_file(rng, names):
    return [user(rng, name) for name in names]


def joined(records):
    return b"".join(records)


def with_a5(records, index):
    changed = list(records)
    changed[index] = host_records.flagged(changed[index], "a5", True)
    return joined(changed)


def door_sys(name, end="\r\n", lines=52):
    return host_records.door_sys(name, "SECRET", "703-555-0142", "202-555-9876", end=end,
                                 lines=lines)


def exit_info(record, number):
    return host_records.exit_info(record, baud=2400, record_number=number)


def one_line(err, *words, others=False):
    """stderr is one line of the script's, holding each of `words`; with
    `others`, beside bitlatch's own reasons."""
    lines = err.decode("latin-1").split("\n")
    mine = [line for line in lines[:-1] if line.startswith("door.sh: ")]
    return (lines[-1] == "" and len(mine) == 1 and (others or len(lines) == 2) and
            all(word in mine[0] for word in words))


def exitinfo_node(root, door_script, bitlatch):
    """DROPFILE absent or EXITINFO.BBS in any case: bitlatch a5 on EXIT,
    also beside a DOOR.SYS that names another member; a missing
    exitinfo.bbs is said to leave the flag unset."""
    rng = random.Random(1)
    for setting in ([], [b"DROPFILE EXITINFO.BBS"], [b"dropfile exitinfo.bbs"],
                    [b"DROPFILE DOOR.SYS", b"DropFile ExitInfo.Bbs", b"%DROPFILE DOOR.SYS"],
                    # A Ctrl-Z ends the text.
                    [b"DROPFILE EXITINFO.BBS", b"\x1aDROPFILE DOOR.SYS"]):
        node = Node(root, door_script, bitlatch)
        node.settings(*setting)
        records = users_file(rng, ["Ann Other", "Joe Caller", "Sam Sysop"])
        node.write("users.bbs", joined(records))
        node.write("exitinfo.bbs", exit_info(records[1], 1))
        node.write("DOOR.SYS", door_sys("Ann Other"))
        code, out, err, calls = node.run()
        check(code == 0 and err == b"" and calls == [b"a5 on EXIT"] and THANKS in out,
              "%r: %d %r %r %r" % (setting, code, out, err, calls))
        check(node.read("users.bbs") == with_a5(records, 1), "%r: users.bbs" % setting)
        check(node.read("exitinfo.bbs")[EXIT_USER + FLAGS] & A5, "%r: exitinfo.bbs" % setting)
    node = Node(root, door_script, bitlatch)
    node.settings()
    node.write("users.bbs", joined(users_file(rng, ["Joe Caller"])))
    code, out, err, calls = node.run()
    check(code == 0 and calls == [b"a5 on EXIT"] and
          b"Cant find exitinfo.bbs! Exiting without doing anything.\r\n" in out and
          one_line(err, "flag a5 not set", "did not finish"),
          "no exitinfo.bbs: %d %r %r" % (code, out, err))


def door_sys_node(root, door_script, bitlatch):
    """DROPFILE DOOR.SYS: the caller by the name on line 10, whatever the
    line ends, the files' names in any case, blanks at both ends cut and
    blanks inside as "_": the first user of that name with a to z folded;
    a stale exitinfo.bbs beside it is not looked at."""
    rng = random.Random(2)
    cases = [
        # rv.cfg lines, its line end, the names of DOOR.SYS and users.bbs,
        # DOOR.SYS's line end
        ([b"DROPFILE DOOR.SYS"], b"\r\n", "DOOR.SYS", "users.bbs", "\r\n"),
        ([b"dropfile door.sys"], b"\n", "door.sys", "USERS.BBS", "\n"),
        ([b"DROPFILE EXITINFO.BBS", b"Dropfile Door.Sys"], b"\r\n", "Door.Sys", "Users.bbs",
         "\r"),
    ]
    for setting, cfg_end, name, users, end in cases:
        node = Node(root, door_script, bitlatch)
        node.settings(*setting, end=cfg_end)
        if users != "users.bbs":
            os.rename(os.path.join(node.path, "rv.cfg"), os.path.join(node.path, "RV.CFG"))
        records = users_file(rng, ["Ann Other", "JOE  CALLER", "Joe  Caller"])
        node.write(users, joined(records))
        # An earlier caller's exchange file, left behind by the host.
        stale = exit_info(records[0], 0)
        node.write("exitinfo.bbs", stale)
        node.write(name, door_sys("  Joe  Caller  ", end=end))
        code, out, err, calls = node.run()
        what = "%r %r %r" % (setting, name, end)
        check(code == 0 and err == b"" and calls == [b"a5 on Joe__Caller"] and
              b"Changing Joe  Caller's a5 flag to on\r\n" + THANKS in out,
              "%s: %d %r %r %r" % (what, code, out, err, calls))
        check(node.read(users) == with_a5(records, 1), "%s: users.bbs" % what)
        check(node.read("exitinfo.bbs") == stale, "%s: exitinfo.bbs changed" % what)


def hostile_names(root, door_script, bitlatch):
    """Names that a shell would run or expand are passed as they are, never
    evaluated; one of 35 bytes is taken; one nobody has is said not found."""
    rng = random.Random(3)
    names = [b"Joe;touch pwned", b"$(touch pwned)", b"`touch pwned`", b"Joe 'O\"Brien",
             b"* \\n $HOME", b"J\x81rgen M\x81ller", b"-h", b"N" * 35]
    node = Node(root, door_script, bitlatch)
    node.settings(b"DROPFILE DOOR.SYS")
    records = users_file(rng, names)
    node.write("users.bbs", joined(records))
    for index, name in enumerate(names):
        node.write("DOOR.SYS", door_sys(name))
        code, out, err, calls = node.run()
        check(code == 0 and err == b"" and calls == [b"a5 on " + name.replace(b" ", b"_")] and
              THANKS in out, "%r: %d %r %r %r" % (name, code, out, err, calls))
        check(node.read("users.bbs")[index * USER_SIZE + FLAGS] & A5, "%r: not set" % name)
        records = [host_records.flagged(r, "a5", True) if i == index else r
                   for i, r in enumerate(records)]
        check(node.read("users.bbs") == joined(records), "%r: other users changed" % name)
    check(not os.path.exists(os.path.join(node.path, "pwned")) and
          not os.path.exists(os.path.join(node.root, "pwned")), "a name was run")
    node.write("DOOR.SYS", door_sys(b"$(touch pwned) Nobody"))
    code, out, err, calls = node.run()
    check(code == 0 and calls == [b"a5 on $(touch_pwned)_Nobody"] and
          one_line(err, "flag a5 not set", "no user of the caller's name") and
          node.read("users.bbs") == joined(records), "not found: %d %r %r" % (code, out, err))


def refused_names(root, door_script, bitlatch):
    """A name bitlatch would take for something else or not at all: one line
    on stderr, no bitlatch run, nothing changed, exit code 0."""
    rng = random.Random(4)
    cases = [
        (b"", "is empty"),
        (b"    ", "is empty"),
        (b"exit", "is exit, which bitlatch takes for its special name"),
        (b"After", "is After, which bitlatch takes for its special name"),
        (b"  ALL ", "is ALL, which bitlatch takes for its special name"),
        (b"Joe_Caller", 'holds "_", which bitlatch reads as a blank'),
        (b"N" * 36, "is longer than the 35 bytes bitlatch takes"),
        (b"Joe\tCaller", "holds a control byte"),
        (b"Joe\x1b[2JCaller", "holds a control byte"),
        (b"Joe\x00Caller", "holds a control byte"),
    ]
    node = Node(root, door_script, bitlatch)
    node.settings(b"DROPFILE DOOR.SYS")
    # Each refused name would hit one of these: the stale exchange file
    # (EXIT), the last caller (AFTER), everyone (ALL), Joe Caller.
    records = users_file(rng, ["Ann Other", "Joe Caller", "", "N" * 35])
    node.write("users.bbs", joined(records))
    node.write("exitinfo.bbs", exit_info(records[0], 0))
    node.write("sysinfo.bbs", host_records.sys_info("Ann Other"))
    before = {name: node.read(name) for name in node.files()}
    for name, why in cases:
        node.write("DOOR.SYS", door_sys(name))
        before["DOOR.SYS"] = node.read("DOOR.SYS")
        code, out, err, calls = node.run()
        check(code == 0 and out == b"" and calls == [] and
              err == b"door.sh: flag a5 not set: the caller's name on DOOR.SYS line 10 " +
              why.encode() + b"\n", "%r: %d %r %r %r" % (name, code, out, err, calls))
        check({name: node.read(name) for name in node.files()} == before, "%r: changed" % name)
    # A DOOR.SYS too short to hold a name.
    node.write("DOOR.SYS", b"COM1:\r\n2400\r\n")
    code, out, err, calls = node.run()
    check(code == 0 and calls == [] and one_line(err, "line 10 is empty"),
          "short DOOR.SYS: %d %r %r" % (code, out, err))


def host_user_base(root, door_script, bitlatch):
    """DOOR.SYS and no users.bbs: the host keeps its own users; said once,
    bitlatch not run, not even on a stale exitinfo.bbs."""
    rng = random.Random(5)
    node = Node(root, door_script, bitlatch)
    node.settings(b"DROPFILE DOOR.SYS")
    node.write("DOOR.SYS", door_sys("Joe Caller"))
    node.write("exitinfo.bbs", exit_info(user(rng, "Ann Other"), 0))
    code, out, err, calls = node.run()
    check(code == 0 and out == b"" and calls == [] and
          one_line(err, "no users.bbs here: the host keeps its own user base", "HOST COMMAND"),
          "%d %r %r %r" % (code, out, err, calls))
    with open(door_script, encoding="utf-8") as f:
        check(f.read().count("HOST COMMAND:") == 1, "door.sh marks no place for the host's command")


def exit_codes(root, door_script, bitlatch):
    """Every ending but validated: ringhold's code, nothing more done."""
    rng = random.Random(6)
    node = Node(root, door_script, bitlatch)
    node.settings()
    records = users_file(rng, ["Joe Caller"])
    node.write("users.bbs", joined(records))
    node.write("exitinfo.bbs", exit_info(records[0], 0))
    for code in (1, 2, 4, 5, 7, 8, 9, 255):
        got, out, err, calls = node.run(code)
        check(got == code and out == b"" and err == b"" and calls == [],
              "%d: %d %r %r %r" % (code, got, out, err, calls))
    check(node.read("users.bbs") == joined(records), "users.bbs changed")


def bitlatch_failures(root, door_script, bitlatch):
    """bitlatch ran but changed nothing: said on stderr, exit code 0."""
    rng = random.Random(7)
    cases = [
        # DROPFILE, users.bbs, what stderr says
        (b"DROPFILE DOOR.SYS", joined(users_file(rng, ["Ann Other"])),
         "found no user of the caller's name in users.bbs"),
        (b"DROPFILE DOOR.SYS", b"\0" * 100, "runtime error (exit code 100)"),
        (b"DROPFILE EXITINFO.BBS", b"\0" * 100, "runtime error (exit code 100)"),
        (b"DROPFILE DOOR.SYS ", joined(users_file(rng, ["Joe Caller"])),
         "DROPFILE in rv.cfg is neither EXITINFO.BBS nor DOOR.SYS"),
        (None, joined(users_file(rng, ["Joe Caller"])),
         "DROPFILE in rv.cfg is neither EXITINFO.BBS nor DOOR.SYS"),
    ]
    for setting, users, why in cases:
        node = Node(root, door_script, bitlatch)
        if setting is None:
            # The last line has no line end, so its CR is the value's.
            node.write("rv.cfg", b"DROPFILE DOOR.SYS\r")
        else:
            node.settings(setting)
        node.write("users.bbs", users)
        node.write("exitinfo.bbs", exit_info(user(rng, "Joe Caller"), 3))
        node.write("DOOR.SYS", door_sys("Joe Caller"))
        code, out, err, calls = node.run()
        check(code == 0 and one_line(err, "flag a5 not set", why, others=True),
              "%r: %d %r %r %r" % (setting, code, out, err, calls))


def posix_shell(root, door_script, bitlatch):
    """The script is POSIX sh: checkbashisms finds nothing, and bash in its
    POSIX mode runs it as dash does."""
    result = subprocess.run(["checkbashisms", "--posix", "--extra", door_script],
                            capture_output=True, timeout=60)
    check(result.returncode == 0, "checkbashisms: %r" % (result.stdout + result.stderr))
    rng = random.Random(8)
    node = Node(root, door_script, bitlatch)
    node.settings(b"DROPFILE DOOR.SYS", end=b"\n")
    records = users_file(rng, ["$(touch pwned) `x`", "Joe Caller"])
    node.write("users.bbs", joined(records))
    for shell in (["bash", "--posix"], ["dash"]):
        for index, name in enumerate([b"$(touch pwned) `x`", b" Joe Caller "]):
            node.write("users.bbs", joined(records))
            node.write("DOOR.SYS", door_sys(name, end="\r"))
            code, out, err, calls = node.run(shell=shell)
            check(code == 0 and err == b"" and node.read("users.bbs") == with_a5(records, index),
                  "%r %r: %d %r %r %r" % (shell, name, code, out, err, calls))
        node.write("DOOR.SYS", door_sys(b"exit"))
        code, out, err, calls = node.run(shell=shell)
        check(code == 0 and calls == [] and one_line(err, "special name"),
              "%r exit: %d %r" % (shell, code, err))
    check(not os.path.exists(os.path.join(node.path, "pwned")), "a name was run")


# A log as the door writes it: a header block when the file is new, then a
# line a run.
FRAME = b"%" * 48


def door_log(day, *callers):
    return (b"\r\n" + FRAME + b"\r\n%%% Ringhold v0.50b Log File % " + day + b" % 09:00 %%%\r\n" +
            FRAME + b"\r\n\r\n" +
            b"".join(b"+ " + day + b" 10:00 - VALIDATED     - " + caller + b"\r\n"
                     for caller in callers))


def logrotate_stanza(root, example_node, bitlatch, ringhold_log):
    """logrotate with the example stanza, set to a node's log, renames the
    log and makes none in its place (the door's next run does); the rotated
    logs keep their bytes, uncompressed, and ringhold-log reads one when
    it is named."""
    node = os.path.join(root, "node1")
    os.makedirs(node)
    log = os.path.join(node, "ringhold.log")
    with open(os.path.join(example_node, "logrotate"), encoding="utf-8") as f:
        stanza = f.read()
    check(stanza.count("/var/lib/bbs/node1/ringhold.log {") == 1, "the stanza names no node's log")
    config = os.path.join(root, "logrotate.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(stanza.replace("/var/lib/bbs/node1/ringhold.log", log))
    logs = [door_log(b"12-20", b"Ann Other at 5550199"),
            door_log(b"12-21", b"Joe Caller at 5550142", b"Sam Sysop at 5550111")]
    for number, data in enumerate(logs, 1):
        with open(log, "wb") as f:
            f.write(data)
        result = subprocess.run(["logrotate", "--force", "--state", os.path.join(root, "state"),
                                 config], capture_output=True, timeout=60)
        check(result.returncode == 0 and result.stderr == b"",
              "logrotate: %d %r" % (result.returncode, result.stderr))
        check(sorted(os.listdir(node)) == ["ringhold.log.%d" % n for n in range(1, number + 1)],
              "after rotation %d: %r" % (number, os.listdir(node)))
    for number, data in ((1, logs[1]), (2, logs[0])):
        with open(os.path.join(node, "ringhold.log.%d" % number), "rb") as f:
            check(f.read() == data, "ringhold.log.%d does not hold its log" % number)
    result = subprocess.run(wrapped(ringhold_log, "summary", "ringhold.log.1"), cwd=node,
                            capture_output=True, timeout=120)
    out = result.stdout.decode("latin-1")
    check(result.returncode == 0 and out.startswith("ringhold.log.1: 2 runs") and
          "\nVALIDATED           2\n" in out, "ringhold-log: %d %r %r" %
          (result.returncode, out, result.stderr))


def with_door_script(run):
    """A case of door.sh: `run` given the example node's door script and
    the built bitlatch."""
    def case_of_the_door_script(workdir, example_node, bitlatch, _ringhold_log):
        run(workdir, os.path.join(os.path.abspath(example_node), "door.sh"),
            os.path.abspath(bitlatch))
    return case(case_of_the_door_script, name=run.__name__)


def logrotate_case(workdir, example_node, bitlatch, ringhold_log):
    logrotate_stanza(workdir, os.path.abspath(example_node), os.path.abspath(bitlatch),
                     os.path.abspath(ringhold_log))


CASES = cases(*[with_door_script(run) for run in [exitinfo_node, door_sys_node, hostile_names,
                                                  refused_names, host_user_base, exit_codes,
                                                  bitlatch_failures, posix_shell]],
              case(logrotate_case, name="logrotate_stanza"))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
