#!/usr/bin/python3
"""ringhold-bridge end to end: a DOS host under Debian's DOSBox runs the door
batch, and the native ringhold runs on the serial device DOSBox holds.

    bridge_e2e_test.py CASE AGENT RINGHOLD DOS_DIR PORTTALK

AGENT is ringhold-bridge, DOS_DIR holds the built RINGHOLD.BAT and
RHWAIT.COM, PORTTALK the test's DOS tool (porttalk.asm). DOSBox's COM1 is
one side of a pseudo-terminal; the simulated modem and its caller are on
the other. HOST.BAT, the host's door step, talks to the caller through the
UART before and after the door (PORTTALK), runs RINGHOLD.BAT and writes the
errorlevel it sees into LEVEL.TXT.

A pseudo-terminal has no modem lines, so the door cannot hang up there:
after the caller's answers and Enter it drops DTR, sees the carrier stay
up and aborts with NO HANGUP (exit code 1) before it would set the
callback's rate or dial. The tests check that ending in the door's log, its
exit code in the journal and the errorlevel DOS saw.
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from e2e_cases import OTHER_USER, cases, check, run_cases  # noqa: E402
from e2e_support import Sim  # noqa: E402
from door_runs import base_settings, exit_info, with_setting  # noqa: E402
from dosbox_host import Agent, DosboxHost, HostUser, door_files, errorlevel_lines, read_text, \
    wait_until  # noqa: E402

# The lock directory as the bridge and the door see it.
LOCK_DIR = "/var/lock"
MENU = "Which number is your modem connected to now: "
# USERTIMEOUT bounds each answer the door waits for; the test holds the
# caller at the menu for its checks, which take milliseconds.
USERTIMEOUT = 10


def answer(prompt, keys):
    """The caller answers the prompt once the door has purged its input
    (keys typed before would be lost), each key after the echo of the one
    before."""
    return [{"wait_for": prompt}, {"wait_for_purge": True}, {"type": keys, "echoed": True}]


def node_dir(workdir, name, device):
    path = os.path.join(workdir, name)
    os.makedirs(path)
    settings = with_setting(base_settings(device), "USERTIMEOUT", str(USERTIMEOUT))
    with open(os.path.join(path, "rv.cfg"), "wb") as f:
        f.write("".join("%s %s\r\n" % pair for pair in settings).encode("latin-1"))
    with open(os.path.join(path, "exitinfo.bbs"), "wb") as f:
        f.write(exit_info())
    for name, text in (("good.txt", "Welcome aboard!\r\n"), ("bad.txt", "Sorry.\r\n")):
        with open(os.path.join(path, name), "wb") as f:
            f.write(text.encode())
    return path


def host_step(bound):
    """HOST.BAT: the line before the door, the door, the line after."""
    return (["PORTTALK DOS BEFORE> BEFORE.TXT", "CALL RINGHOLD.BAT %d" % bound] +
            errorlevel_lines("LEVEL.TXT") + ["PORTTALK DOS AFTER> AFTER.TXT"])


def write_request(directory, token):
    """A request as a DOS side writes one (made whole, then named)."""
    temp = os.path.join(directory, "request.tmp")
    with open(temp, "w") as f:
        f.write(token + "\r\n")
    os.rename(temp, os.path.join(directory, "RINGHOLD.REQ"))


DOOR_ENDED = re.compile(r": request \w+: ringhold (?:ended with|was ended by .*:) exit code (\d+)$")


def door_code(agent):
    """The exit code the journal gives for the door's run."""
    def ended():
        codes = [int(m.group(1)) for m in map(DOOR_ENDED.search, agent.lines()) if m]
        return codes or None
    return wait_until(ended, "the door's end in the journal")[0]


# A log line: mark, date, time, the ending's status.
LOG_STATUS = re.compile(r"^. \d\d-\d\d \d\d:\d\d - ([A-Z ]+?) *- ")


def log_status(node, log_name="rh.log"):
    text = read_text(os.path.join(node, log_name)) or ""
    lines = [l for l in text.split("\r\n") if l and not l.startswith("%")]
    check(lines, "the door wrote no log line")
    match = LOG_STATUS.match(lines[0])
    check(match is not None, "log line %r" % lines[0])
    return match.group(1), lines


def check_aborted(status, lines, cause):
    """The log of an abort: the ABORTED line, then "ERR : cause"."""
    check(status == "ABORTED" and len(lines) == 2 and lines[1].endswith(" - ERR : " + cause),
          "the log is not an abort for %s: %r" % (cause, lines))


class Setup:
    """The simulated modem on a pseudo-terminal, the node, the door's DOS
    files and the agent; DOSBox once started."""

    def __init__(self, workdir, argv, scenario, watched=True):
        agent, ringhold, dos_dir, porttalk = argv
        self.workdir = workdir
        # The bridge, DOSBox and the node are the BBS's user's (nobody).
        os.chmod(workdir, 0o755)
        self.user = HostUser()
        self.sim = Sim(workdir, scenario, pty=True)
        os.chown(self.sim.device, self.user.uid, self.user.gid)
        self.node = node_dir(workdir, "node", self.sim.device)
        self.user.give(self.node)
        self.door = os.path.join(workdir, "door")
        door_files(self.door, dos_dir, [porttalk])
        # From here on only DOSBox holds the slave side, as only the
        # emulator holds a sysop's modem device.
        self.sim.release_slave()
        # The agent watches this node, or (watched False) only another one.
        other = self.node if watched else node_dir(workdir, "other-node", self.sim.device)
        self.user.give(other)
        self.agent = Agent(workdir, agent, ringhold, [other], user=self.user)
        self.dosbox = None

    def start_dosbox(self, host_lines):
        self.dosbox = DosboxHost(self.workdir, self.node, self.door, self.sim.device, host_lines,
                                 user=self.user)
        self.dosbox.wait_holding_port()

    def file(self, name):
        return read_text(os.path.join(self.node, name))

    def close(self):
        if self.dosbox is not None:
            self.dosbox.stop()
        self.agent.stop()
        self.sim.stop()

    def report(self):
        return "\n--- journal\n%s\n--- DOSBox\n%s\n--- modem\n%s" % (
            self.agent.journal(), self.dosbox.dump() if self.dosbox else "", self.sim.dump())


def run(setup, body):
    try:
        body(setup)
    except Exception as failure:  # noqa: BLE001 - add what the pieces said
        setup.close()
        raise type(failure)("%s%s" % (failure, setup.report())) from None
    setup.close()


def uucp_lock(agent, device):
    """The UUCP lock file of `device`, as ringhold and the agent take it in
    the agent's lock directory, and as this process reaches it."""
    name = "LCK.." + os.path.basename(device)
    return os.path.join(LOCK_DIR, name), os.path.join(agent.lock_directory(), name)


def lock_text(pid):
    return "%10d\n" % pid


def door_run(workdir, *argv):
    """A whole run: every key reaches ringhold and none the stopped DOSBox;
    the door ends with NO HANGUP (1) after the caller's answers and Enter,
    and DOS sees 1; DOSBox runs on, on a port as it left it; a second
    request during the run is refused; a stale result is not taken. The
    agent holds the port's UUCP lock for the door and lets it go after."""
    caller = ([{"wait_for": "DOS BEFORE\r\n"}, {"type": "HELLO DOS Z"},
               {"wait_for": MENU}, {"wait_for_go": "checked"}] + answer("", "1\r") +
              answer("<Y/N>", "N\r") + answer("Press <ENTER>.", "\r") +
              [{"wait_for": "DOS AFTER\r\n"}, {"type": "BYE DOS Z"}])
    setup = Setup(workdir, argv, {"carrier": True, "caller": caller})

    def body(s):
        # An earlier run's result, "validated", must not pass for this one's.
        with open(os.path.join(s.node, "RINGHOLD.RES"), "wb") as f:
            f.write(b"0004A1B2 0\r\nringhold ended with exit code 0\r\n")
        s.start_dosbox(host_step(120))
        s.sim.wait_for_caller_text(MENU.encode())
        # ringhold has the line: DOSBox is stopped.
        check(s.dosbox.state() == "T", "DOSBox runs while the door has the line: state %s"
              % s.dosbox.state())
        started = s.agent.wait_for("ringhold started")
        check("stopped dosbox (pid %d)" % s.dosbox.pid in s.agent.journal(),
              "the agent stopped DOSBox itself")
        token = re.search(r"request (\w+): ringhold started", started).group(1)
        _, lock = uucp_lock(s.agent, s.sim.device)
        check(read_text(lock) == lock_text(s.agent.proc.pid),
              "%s holds %r while the door runs, not the agent's pid %d"
              % (lock, read_text(lock), s.agent.proc.pid))
        write_request(s.node, "SECOND01")
        wait_until(lambda: (s.file("RINGHOLD.RES") or "").startswith("SECOND01 "),
                   "the second request's result")
        check(s.file("RINGHOLD.RES") ==
              "SECOND01 1\r\nrefused: the door is running for request %s (ringhold pid %s); "
              "one request at a time per node\r\n"
              % (token, re.search(r"\(pid (\d+)\)", started).group(1)),
              "refusal %r" % s.file("RINGHOLD.RES"))
        s.sim.tell("go checked")

        check(s.dosbox.wait() == 0, "DOSBox ended with %d" % s.dosbox.proc.returncode)
        journal = s.agent.journal()
        check(": ringhold ended with exit code 1" in journal and door_code(s.agent) == 1,
              "ringhold did not end with exit code 1:\n" + journal)
        status, lines = log_status(s.node)
        check_aborted(status, lines, "NO HANGUP")
        check("ringhold: The line did not hang up: the carrier stayed up after DTR was "
              "dropped." in journal, "the door's screen did not say why:\n" + journal)
        level = (s.file("LEVEL.TXT") or "").strip()
        check(level == "1", "DOS saw errorlevel %r, ringhold ended with 1" % level)
        # Every key reached ringhold: each was echoed, and the door took the
        # three answers (it says "Click!" as it drops the line for the
        # callback), then told the caller, still on line, of the abort.
        echoed = [e["key"] for e in s.sim.events() if e["event"] == "echo"]
        check(echoed == ["1", "\r", "N", "\r", "\r"], "ringhold echoed %r" % echoed)
        to_caller = s.sim.to_caller()
        check(b"\r\n\r\nClick!" in to_caller, "the door did not start the callback")
        check(to_caller.index(b"Ringhold is aborting... Please notify the Sysop.") >
              to_caller.index(b"Click!"), "the caller was not told of the abort")
        # None reached DOSBox: it got what the caller typed before and after
        # the door, and nothing else.
        check(s.file("BEFORE.TXT") == "HELLO DOS ", "before the door DOS got %r"
              % s.file("BEFORE.TXT"))
        check(s.file("AFTER.TXT") == "BYE DOS ", "after the door DOS got %r"
              % s.file("AFTER.TXT"))
        # The port as DOSBox left it: the door aborted before the callback's
        # rate, so the line stayed at DOSBox's 9600 throughout (until
        # DOSBox, at its end, sets the port back as it found it).
        events = s.sim.events()
        bye = [e["t"] for e in events if e["event"] == "from_caller" and "BYE" in e["data"]]
        rates = [e["value"] for e in events if e["event"] == "rate" and e["t"] < bye[0]]
        # DOSBox, opening the port, may pass through B0 on its way to its
        # 9600; the modem's look at the settings (every 20 ms) sees that
        # when DOSBox is slow between the two.
        while rates[:1] == [0]:
            rates.pop(0)
        check(rates == [9600], "rates %r" % rates)
        check("the rate" not in journal, "the agent put back a rate nobody changed:\n" + journal)
        check(journal.index("resumed dosbox") > journal.index("ringhold ended"),
              "resumed after the door ended")
        for name in ("RINGHOLD.REQ", "RINGHOLD.RES", "RINGHOLD.WAI"):
            check(s.file(name) is None, "%s left in the node" % name)
        check(not os.path.exists(lock), "%s left after the run" % lock)

    run(setup, body)


def port_locked_by_another_program(workdir, *argv):
    """A live program that is not the emulator holds the port's UUCP lock:
    the request is refused naming it, DOSBox is never stopped, no door
    runs, DOS sees 1, and the other program's lock stays."""
    setup = Setup(workdir, argv, {"carrier": True, "caller": []})
    holder = subprocess.Popen(["sleep", "600"])
    named, lock = uucp_lock(setup.agent, setup.sim.device)

    def body(s):
        with open(lock, "w") as f:
            f.write(lock_text(holder.pid))
        s.start_dosbox(["CALL RINGHOLD.BAT 120"] + errorlevel_lines("LEVEL.TXT"))
        check(s.dosbox.wait() == 0, "DOSBox ended with %d" % s.dosbox.proc.returncode)
        check((s.file("LEVEL.TXT") or "").strip() == "1", "DOS saw errorlevel %r"
              % s.file("LEVEL.TXT"))
        journal = s.agent.journal()
        why = "%s: in use: %s is held by process %d (sleep)" % (s.sim.device, named, holder.pid)
        check("refused: " + why in journal, "the refusal does not name the holder:\n" + journal)
        check("stopped dosbox" not in journal and "ringhold started" not in journal,
              "the agent went on with the port locked:\n" + journal)
        check(read_text(lock) == lock_text(holder.pid), "the other program's lock is %r"
              % read_text(lock))

    try:
        run(setup, body)
    finally:
        holder.kill()
        holder.wait()
        if read_text(lock) == lock_text(holder.pid):
            os.unlink(lock)


def agent_stopped_during_door(workdir, *argv):
    """SIGTERM to the agent while ringhold runs (at the menu, before the
    callback's first hang-up): the agent passes it on, ringhold aborts in
    order (exit code 1, ABORTED then "ERR : SIGTERM" in its log, the caller
    told), DOSBox is resumed on its port, and DOS sees 1."""
    caller = [{"wait_for": "DOS BEFORE\r\n"}, {"type": "HELLO DOS Z"},
              {"wait_for": MENU}, {"wait_for_go": "stopped"},
              {"wait_for": "DOS AFTER\r\n"}, {"type": "BYE DOS Z"}]
    setup = Setup(workdir, argv, {"carrier": True, "caller": caller})

    def body(s):
        s.start_dosbox(host_step(120))
        s.sim.wait_for_caller_text(MENU.encode())
        check(s.dosbox.state() == "T", "DOSBox state %s while the door runs" % s.dosbox.state())
        check(s.agent.terminate() == 0, "the agent's exit code %s" % s.agent.proc.returncode)
        journal = s.agent.journal()
        check("ringhold-bridge is stopping: ending ringhold" in journal, journal)
        check("resumed dosbox (pid %d)" % s.dosbox.pid in journal, "DOSBox resumed")
        check(s.dosbox.state() not in ("T", "t"), "DOSBox state %s after the agent ended"
              % s.dosbox.state())
        s.sim.tell("go stopped")
        check(s.dosbox.wait() == 0, "DOSBox ended with %d" % s.dosbox.proc.returncode)
        check(": ringhold ended with exit code 1" in journal,
              "ringhold did not end by itself with exit code 1:\n" + journal)
        check(door_code(s.agent) == 1, "door code %d" % door_code(s.agent))
        status, lines = log_status(s.node)
        check_aborted(status, lines, "SIGTERM")
        check(b"Ringhold is aborting... Please notify the Sysop." in s.sim.to_caller(),
              "the caller was not told of the abort")
        check((s.file("LEVEL.TXT") or "").strip() == "1", "DOS saw errorlevel %r"
              % s.file("LEVEL.TXT"))
        check(s.file("AFTER.TXT") == "BYE DOS ", "after the door DOS got %r"
              % s.file("AFTER.TXT"))

    run(setup, body)


def unconfigured_node_waits_out_its_bound(workdir, *argv):
    """A node the agent is not configured for: no door runs, DOSBox is never
    stopped, and after RINGHOLD.BAT's bound DOS sees 1 (aborted); a stale
    "validated" result there is not taken, and the request is taken back."""
    setup = Setup(workdir, argv, {"carrier": True, "caller": []}, watched=False)

    def body(s):
        with open(os.path.join(s.node, "RINGHOLD.RES"), "wb") as f:
            f.write(b"0004A1B2 0\r\nringhold ended with exit code 0\r\n")
        s.start_dosbox(["CALL RINGHOLD.BAT 3"] + errorlevel_lines("LEVEL.TXT"))
        check(s.dosbox.wait() == 0, "DOSBox ended with %d" % s.dosbox.proc.returncode)
        check((s.file("LEVEL.TXT") or "").strip() == "1", "DOS saw errorlevel %r"
              % s.file("LEVEL.TXT"))
        for name in ("RINGHOLD.REQ", "RINGHOLD.RES", "RINGHOLD.WAI"):
            check(s.file(name) is None, "%s left in the node" % name)
        journal = s.agent.journal()
        check(s.node not in journal and "stopped" not in journal,
              "the agent acted for a node it does not serve:\n" + journal)
        check(not os.path.exists(os.path.join(s.node, "rh.log")), "a door ran")

    run(setup, body)


def dosbox_demo(workdir, agent, ringhold, dos_dir, _porttalk):
    """scripts/run-demo --dosbox: the whole DOS-side run it shows, ending
    with NO HANGUP on its pseudo-terminal (no callback's rate set)."""
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "demo"))
    import run_dosbox_demo
    outcome = run_dosbox_demo.run(ringhold, agent, dos_dir, os.path.join(workdir, "demo"))
    check(run_dosbox_demo.worked(outcome), "the demo did not work: %r" % outcome)
    journal = outcome["journal"]
    for text in ("watching for RINGHOLD.REQ; the door's device /dev/pts/",
                 "is not held open by any process now", ": stopped dosbox (pid ",
                 ": ringhold started (pid ", "ringhold: Which number is your modem connected to "
                 "now: 1", ": resumed dosbox (pid "):
        check(text in journal, "the journal lacks %r:\n%s" % (text, journal))
    check(outcome["door_code"] == 1 and outcome["level"] == "1",
          "code %r, DOS saw %r" % (outcome["door_code"], outcome["level"]))
    status, lines = log_status(outcome["node"], "ringhold.log")
    check_aborted(status, lines, "NO HANGUP")
    check(2400 not in outcome["rates"], "the callback's rate was set: %r" % outcome["rates"])


# The bridge refuses root: it and DOSBox run as nobody.
CASES = cases(door_run, port_locked_by_another_program, agent_stopped_during_door,
              unconfigured_node_waits_out_its_bound, dosbox_demo, timeout=300,
              labels=OTHER_USER)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
