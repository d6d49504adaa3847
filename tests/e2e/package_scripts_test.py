"""The package's maintainer scripts (cmake/debian/) for ringhold-bridge's
template unit, as dpkg runs them: the prerm stops the running instances on
removal, the postrm removes the enabled instances' links on purge, the
postinst and postrm have systemd read its units again; none of them acts
where systemd does not run or when dpkg works on another root (DPKG_ROOT).

The scripts run as they are, with stand-ins for systemctl and
deb-systemd-invoke first on PATH that record each call, in a mount
namespace of their own with empty tmpfs over /run (where
/run/systemd/system tells that systemd runs) and /etc/systemd/system: the
machine's services and units are never touched. Needs root, as the
namespace does. scripts/check-package runs the real package's purge.

    package_scripts_test.py CASE SCRIPTS-DIR
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import Failure, cases, check, run_cases  # noqa: E402

# Each stand-in appends "NAME ARGS..." to $STATE/calls; systemctl's
# list-units prints $STATE/units, as systemctl lists the loaded units.
STANDINS = {
    "systemctl": 'echo "systemctl $*" >>"$STATE/calls"\n'
                 'case " $* " in *" list-units "*) cat "$STATE/units" 2>/dev/null ;; esac\n',
    "deb-systemd-invoke": 'echo "deb-systemd-invoke $*" >>"$STATE/calls"\n',
}

# In the namespace: empty /run and /etc/systemd/system, systemd running
# when the case says so, the links the case asks for, the command, and
# then what is left of the links.
NAMESPACE = r'''
mount -t tmpfs ringhold-run /run && mount -t tmpfs ringhold-units /etc/systemd/system || exit 90
[ "$SYSTEMD" = 1 ] && mkdir -p /run/systemd/system
while read -r link target; do
  mkdir -p "${link%/*}" && ln -s "$target" "$link"
done <"$STATE/links"
"$@"
status=$?
find "$UNITS" -mindepth 1 | sort >"$STATE/left"
exit $status
'''

UNITS = "/etc/systemd/system"
PACKAGED = "/lib/systemd/system/ringhold-bridge@.service"


class Machine:
    """The stand-ins and their state in `workdir`."""

    def __init__(self, workdir, scripts, systemd=True, units="", links=(), other_root=False):
        self.scripts = scripts
        self.bin = os.path.join(workdir, "bin")
        self.state = os.path.join(workdir, "state")
        os.makedirs(self.bin)
        os.makedirs(self.state)
        for name, body in STANDINS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        with open(os.path.join(self.state, "units"), "w") as f:
            f.write(units)
        self.root = ""
        if other_root:
            self.root = os.path.join(workdir, "root")
            os.makedirs(self.root)
        self.units = self.root + UNITS
        with open(os.path.join(self.state, "links"), "w") as f:
            f.write("".join("%s/%s %s\n" % (self.units, link, target) for link, target in links))
        self.systemd = systemd

    def run(self, script, *args):
        """Runs the maintainer script with `args` as dpkg would, as root in
        the namespace; its exit code and output."""
        if os.geteuid() != 0:
            raise Failure("the maintainer scripts run as root, with /run and /etc/systemd/system "
                          "tmpfs in a private mount namespace (unshare -m): run the test as root")
        env = {"PATH": self.bin + ":/usr/bin:/bin", "STATE": self.state, "LC_ALL": "C",
               "SYSTEMD": "1" if self.systemd else "0", "UNITS": self.units}
        if self.root:
            env["DPKG_ROOT"] = self.root
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                 NAMESPACE, "sh", os.path.join(self.scripts, script)] +
                                list(args), env=env, capture_output=True, timeout=60)
        check(result.returncode != 90, "the namespace's mounts failed: %r" % result.stderr)
        return result.returncode, (result.stdout + result.stderr).decode("utf-8", "replace")

    def calls(self):
        path = os.path.join(self.state, "calls")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.split() for line in f.read().splitlines()]

    def left(self):
        """The paths left below the units' directory, relative to it."""
        with open(os.path.join(self.state, "left")) as f:
            return [line[len(self.units) + 1:] for line in f.read().splitlines()]


RUNNING = ("ringhold-bridge@bbs.service   loaded active running Ringhold callback door for the "
           "DOS BBS of bbs\n"
           "ringhold-bridge@sysop.service loaded failed failed  Ringhold callback door for the "
           "DOS BBS of sysop\n")
LISTED = ["systemctl", "list-units", "--plain", "--no-legend", "--type=service",
          "ringhold-bridge@*.service"]


def removal_stops_the_running_bridges(workdir, scripts):
    """On removal, before the files go, every instance systemd has loaded
    and running (or failed) is stopped through deb-systemd-invoke, which
    asks policy-rc.d; an upgrade leaves them running, and nothing is done
    without systemd or within another root."""
    # (what, systemd runs, the loaded instances, another root, the argument, calls wanted)
    cases = [
        ("two instances", True, RUNNING, False, "remove",
         [LISTED, ["deb-systemd-invoke", "stop", "ringhold-bridge@bbs.service",
                   "ringhold-bridge@sysop.service"]]),
        ("none loaded", True, "", False, "remove", [LISTED]),
        ("an upgrade", True, RUNNING, False, "upgrade", []),
        ("no systemd", False, RUNNING, False, "remove", []),
        ("another root", True, RUNNING, True, "remove", []),
    ]
    for number, (what, systemd, units, other_root, argument, wanted) in enumerate(cases):
        machine = Machine(os.path.join(workdir, str(number)), scripts, systemd=systemd,
                          units=units, other_root=other_root)
        code, out = machine.run("prerm", argument, "0.50b")
        check(code == 0, "%s: prerm ended %d:\n%s" % (what, code, out))
        check(machine.calls() == wanted, "%s: calls %r, not %r" % (what, machine.calls(), wanted))


def purge_removes_the_enabled_bridges_links(workdir, scripts):
    """On purge, the links that systemctl enable made for instances of the
    packaged unit (to /lib or /usr/lib) are removed, and a directory left
    empty by that; another unit's link, and one to the sysop's own unit in
    /etc, stay. A removal keeps them. Within DPKG_ROOT when dpkg works on
    another root; systemd, where it runs, reads its units again."""
    links = [
        ("multi-user.target.wants/ringhold-bridge@bbs.service", PACKAGED),
        ("multi-user.target.wants/ssh.service", "/lib/systemd/system/ssh.service"),
        ("multi-user.target.wants/ringhold-bridge@own.service",
         UNITS + "/ringhold-bridge@.service"),
        ("default.target.wants/ringhold-bridge@sysop.service",
         "/usr/lib/systemd/system/ringhold-bridge@.service"),
        ("bbs.target.requires/ringhold-bridge@node2.service", PACKAGED),
    ]
    everything = ["bbs.target.requires", "bbs.target.requires/ringhold-bridge@node2.service",
                  "default.target.wants", "default.target.wants/ringhold-bridge@sysop.service",
                  "multi-user.target.wants",
                  "multi-user.target.wants/ringhold-bridge@bbs.service",
                  "multi-user.target.wants/ringhold-bridge@own.service",
                  "multi-user.target.wants/ssh.service"]
    purged = ["multi-user.target.wants", "multi-user.target.wants/ringhold-bridge@own.service",
              "multi-user.target.wants/ssh.service"]
    reload = [["systemctl", "--system", "daemon-reload"]]
    # (what, systemd runs, another root, the argument, left, calls wanted)
    cases = [
        ("purge", True, False, "purge", purged, reload),
        ("purge without systemd", False, False, "purge", purged, []),
        ("purge in another root", True, True, "purge", purged, []),
        ("removal", True, False, "remove", everything, reload),
        ("removal without systemd", False, False, "remove", everything, []),
    ]
    for number, (what, systemd, other_root, argument, left, wanted) in enumerate(cases):
        machine = Machine(os.path.join(workdir, str(number)), scripts, systemd=systemd,
                          links=links, other_root=other_root)
        code, out = machine.run("postrm", argument)
        check(code == 0, "%s: postrm ended %d:\n%s" % (what, code, out))
        check(machine.left() == left, "%s: left %r, not %r" % (what, machine.left(), left))
        check(machine.calls() == wanted, "%s: calls %r, not %r" % (what, machine.calls(), wanted))
    # With nothing enabled there is nothing to remove.
    machine = Machine(os.path.join(workdir, "none"), scripts, systemd=False)
    code, out = machine.run("postrm", "purge")
    check(code == 0 and machine.left() == [], "nothing enabled: %d, left %r:\n%s"
          % (code, machine.left(), out))


def install_has_systemd_read_the_unit(workdir, scripts):
    """After the unit is installed or upgraded systemd reads it again; no
    instance is enabled or started (the sysop names the BBS's user)."""
    reload = [["systemctl", "--system", "daemon-reload"]]
    for number, (what, systemd, other_root, args, wanted) in enumerate([
            ("an install", True, False, ["configure", ""], reload),
            ("an upgrade", True, False, ["configure", "0.49"], reload),
            ("no systemd", False, False, ["configure", ""], []),
            ("another root", True, True, ["configure", ""], []),
    ]):
        machine = Machine(os.path.join(workdir, str(number)), scripts, systemd=systemd,
                          units=RUNNING, other_root=other_root)
        code, out = machine.run("postinst", *args)
        check(code == 0, "%s: postinst ended %d:\n%s" % (what, code, out))
        check(machine.calls() == wanted, "%s: calls %r, not %r" % (what, machine.calls(), wanted))


CASES = cases(removal_stops_the_running_bridges, purge_removes_the_enabled_bridges_links,
              install_has_systemd_read_the_unit)

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
