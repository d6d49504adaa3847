#!/usr/bin/python3
"""The DOSBox demo: a DOS BBS host under DOSBox starts the native door
through ringhold-bridge, on the serial port DOSBox holds.

    run_dosbox_demo.py --ringhold BIN --bridge BIN --dos-dir DIR --work-dir DIR

Makes the demo node in DIR/node (as run_demo.py does, its DEVICE the
simulated modem's pseudo-terminal), puts RINGHOLD.BAT and RHWAIT.COM on a
DOS drive, starts ringhold-bridge for the node, then DOSBox (headless) with
COM1 on that pseudo-terminal, running the host's door step: RINGHOLD.BAT,
then the errorlevel it saw written to LEVEL.TXT. The scripted caller picks
number 1, says the call is local and presses Enter.

A pseudo-terminal has no modem lines, so the door cannot hang up here: it
sees the carrier stay up after it drops DTR and aborts (NO HANGUP, exit
code 1) rather than call back; with a modem on /dev/ttyUSB0 the same set-up
calls the caller back. The demo shows the bridge's journal, ringhold's log
lines and the errorlevel DOS saw, and ends 0 when that errorlevel is
ringhold's exit code. Everything is written inside DIR; nothing is left
running.

ringhold-bridge will not run as root. Run by root, the demo runs the bridge
and DOSBox as the user who ran sudo (SUDO_USER), else as nobody, in a
scratch directory that user owns (removed at the end; the node is copied
into DIR), and says so.
"""

import argparse
import os
import pwd
import re
import shutil
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(TESTS, "bridge"))

import run_demo  # noqa: E402
from dosbox_host import Agent, DosboxHost, HostUser, door_files, errorlevel_lines, \
    read_text  # noqa: E402
from e2e_support import NOBODY, Sim, directory_for_other_users  # noqa: E402


def caller_script():
    """The caller answers each prompt once the door has purged its input,
    each key after the echo of the one before."""
    steps = []
    for prompt, keys in (("Which number is your modem connected to now: ", "1\r"),
                         ("<Y/N>", "N\r"), ("Press <ENTER>.", "\r")):
        steps += [{"wait_for": prompt}, {"wait_for_purge": True},
                  {"type": keys, "echoed": True}]
    return steps


def host_user():
    """The BBS's user for the demo: the one who ran sudo, else nobody."""
    try:
        uid = pwd.getpwnam(os.environ.get("SUDO_USER", "")).pw_uid
    except KeyError:
        uid = NOBODY
    return HostUser(uid if uid != 0 else NOBODY)


def run(ringhold, bridge, dos_dir, work):
    """One demo run; a dict with what it showed."""
    os.makedirs(work, exist_ok=True)
    user = host_user()
    # What the BBS's user works in lies where that user may enter.
    place = directory_for_other_users("ringhold-dosbox-demo-") if user.root else work
    os.chmod(place, 0o755)
    sim = Sim(work, {"carrier": True, "caller": caller_script()}, pty=True, name="modem")
    agent = dosbox = None
    try:
        if user.root:
            os.chown(sim.device, user.uid, user.gid)
        node = os.path.join(place, "node")
        run_demo.prepare_node(node, sim.device, os.path.join(HERE, "caller.json"))
        user.give(node)
        door = os.path.join(place, "door")
        door_files(door, dos_dir)
        sim.release_slave()  # only DOSBox holds the port, as with a real modem
        agent = Agent(place, bridge, ringhold, [node], name="bridge", user=user)
        dosbox = DosboxHost(place, node, door, sim.device,
                            ["CALL RINGHOLD.BAT 900"] + errorlevel_lines("LEVEL.TXT"), user=user)
        dosbox.wait_holding_port()
        code = dosbox.wait()
        agent.stop()
        rates = [e["value"] for e in sim.events() if e["event"] == "rate"]
    finally:
        if dosbox is not None:
            dosbox.stop()
        if agent is not None:
            agent.stop()
        sim.stop()
        if place != work:
            if os.path.isdir(os.path.join(place, "node")):
                shutil.rmtree(os.path.join(work, "node"), ignore_errors=True)
                shutil.copytree(os.path.join(place, "node"), os.path.join(work, "node"),
                                symlinks=True)
            if agent is not None:
                shutil.copy(agent.journal_path, work)
            shutil.rmtree(place, ignore_errors=True)
    node = os.path.join(work, "node")
    log = read_text(os.path.join(node, "ringhold.log")) or ""
    journal = read_text(os.path.join(work, os.path.basename(agent.journal_path))) or ""
    ended = [int(m.group(1)) for m in
             re.finditer(r": request \w+: ringhold (?:ended with|was ended by .*:) exit code (\d+)",
                         journal)]
    return {
        "user": "%s (uid %d)" % (user.name, user.uid),
        "as_root": user.root,
        "dosbox_code": code,
        "journal": journal,
        "log_lines": [line for line in log.split("\r\n") if line and not line.startswith("%")],
        "door_code": ended[0] if ended else None,
        "level": (read_text(os.path.join(node, "LEVEL.TXT")) or "").strip(),
        "rates": rates,
        "node": node,
    }


def report(outcome, out=sys.stdout):
    if outcome["as_root"]:
        out.write("ringhold-bridge will not run as root: it and DOSBox ran as %s, the BBS's user "
                  "here.\n\n" % outcome["user"])
    out.write("The bridge's journal (under systemd: journalctl -u ringhold-bridge@USER):\n")
    for line in outcome["journal"].splitlines():
        out.write("    " + line + "\n")
    out.write("\nringhold's log, %s:\n" % os.path.join(outcome["node"], "ringhold.log"))
    for line in outcome["log_lines"]:
        out.write("    " + line + "\n")
    out.write("\n" + "=" * 72 + "\n")
    code = outcome["door_code"]
    causes = [line.split(" - ERR : ", 1)[1] for line in outcome["log_lines"]
              if " - ERR : " in line]
    meaning = ("aborted (ERR : %s)" % causes[0] if code == 1 and causes
               else run_demo.MEANINGS.get(code, "not a code of ringhold"))
    out.write("ringhold ended with exit code %s: %s.\n" % (code, meaning))
    out.write("The DOS host under DOSBox saw errorlevel %s.\n" % (outcome["level"] or "(none)"))
    out.write("(A pseudo-terminal has no modem lines: the carrier stays up when the door\n"
              "drops DTR, so it aborts with NO HANGUP rather than call back. On a modem\n"
              "the same set-up calls the caller back.)\n")


def worked(outcome):
    return (outcome["dosbox_code"] == 0 and outcome["door_code"] is not None and
            outcome["level"] == str(outcome["door_code"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ringhold", required=True)
    parser.add_argument("--bridge", required=True)
    parser.add_argument("--dos-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    try:
        outcome = run(os.path.abspath(args.ringhold), os.path.abspath(args.bridge),
                      os.path.abspath(args.dos_dir), os.path.abspath(args.work_dir))
    except KeyboardInterrupt:
        sys.stderr.write("\nrun-demo: stopped.\n")
        return 130
    report(outcome)
    if not worked(outcome):
        sys.stderr.write("\nrun-demo: DOS did not see ringhold's exit code.\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
