"""What the set-up commands install, and how: scripts/run-demo asks apt for
its own packages only, and the test command's install (ensure_packages of
scripts/lib.sh with RINGHOLD_PACKAGES, as scripts/run-tests calls it)
starts no service and leaves the services of the packages it brought
(ser2net, logrotate and the cron it may bring) off. And the test command's
own verdict: scripts/run-tests, its builds and tests stood in for, ends 0
only when every pass passed, runs its tests with a read-only /tmp and
leaves no scratch directory behind; and scripts/count-unit-cases, which
counts the cross pass's unit test cases.

The scripts run as they are, from a copy of scripts/, with stand-ins for
apt-get, dpkg-query, systemctl, update-rc.d and cmake first on PATH that
record each call, in a mount namespace of their own with empty tmpfs over
/usr/sbin (where policy-rc.d lives), /run (where /run/systemd/system
tells that systemd runs), /etc/init.d and /etc/cron.daily (where the
stand-in apt-get puts the packages' init scripts and daily jobs) and /tmp:
the machine's packages, services, policy and /tmp are never touched. Needs
root, as the namespace does.

    setup_scripts_test.py CASE SCRIPTS-DIR
"""

import os
import shutil
import stat
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import Failure, check, run_cases  # noqa: E402

# What the demo needs, as the README's Installing section names it.
DEMO = {"g++", "cmake", "make", "pkg-config", "libtelnet-dev", "nasm", "python3",
        "python3-serial"}

# Each stand-in appends "NAME ARGS..." to $STATE/calls. dpkg-query knows
# the packages listed in $STATE/installed. apt-get's install takes each
# package named and what it depends on ($STATE/depends: "PACKAGE
# DEPENDENCY" lines) that is not installed, runs /usr/sbin/policy-rc.d as
# invoke-rc.d would before it starts each one's service ("policy PKG
# EXIT-CODE", or "policy PKG none" when there is none), marks them
# installed and puts their files in place (ship-files), and fails with 100
# when $STATE/apt-fails exists (when $STATE/apt-fails-late exists, after it
# installed them); when $STATE/apt-interrupted exists, its parent gets
# SIGTERM instead. ship-files makes the files of each package ($STATE/ships:
# "PACKAGE PATH" lines), executable scripts. systemctl fails when
# $STATE/systemctl-fails exists.
# cmake fails, which ends run-demo after its install step, unless
# $STATE/cmake-works exists (then it makes the build tree that -B names).
# With $STATE/everything-installed, dpkg-query knows every package. ctest
# notes whether /tmp took a file ("ctest-tmp writable" or "refused"), its
# TMPDIR and RINGHOLD_OTHER_USERS_TMPDIR, leaves a file in the latter,
# prints the summary of two tests that passed, or with $STATE/ctest-fails
# one of a failed test, and fails as ctest does.
STANDINS = {
    "dpkg-query": r'''
echo "dpkg-query $*" >>"$STATE/calls"
for last; do :; done
if [ -e "$STATE/everything-installed" ] ||
   grep -qx -- "$last" "$STATE/installed" 2>/dev/null; then
  printf 'install ok installed|1.0'
else
  echo "dpkg-query: no packages found matching $last" >&2
  exit 1
fi
''',
    "apt-get": r'''
echo "apt-get $*" >>"$STATE/calls"
[ "$1" = update ] && exit 0
taken=
for pkg; do
  case $pkg in -*|install) continue ;; esac
  for each in $pkg $(awk -v p="$pkg" '$1 == p { print $2 }' "$STATE/depends"); do
    grep -qx -- "$each" "$STATE/installed" || taken="$taken $each"
  done
done
for pkg in $taken; do
  if [ -x /usr/sbin/policy-rc.d ]; then
    code=0
    /usr/sbin/policy-rc.d "$pkg" start || code=$?
    echo "policy $pkg $code" >>"$STATE/calls"
  else
    echo "policy $pkg none" >>"$STATE/calls"
  fi
done
[ -e "$STATE/apt-fails" ] && exit 100
if [ -e "$STATE/apt-interrupted" ]; then
  kill -TERM $PPID
  exit 0
fi
for pkg in $taken; do
  echo "$pkg" >>"$STATE/installed"
done
ship-files $taken
[ -e "$STATE/apt-fails-late" ] && exit 100
exit 0
''',
    "ship-files": r'''
for pkg; do
  awk -v p="$pkg" '$1 == p { print $2 }' "$STATE/ships" | while read -r path; do
    printf '#!/bin/sh\n' >"$path" && chmod 755 "$path"
  done
done
''',
    "systemctl": 'echo "systemctl $*" >>"$STATE/calls"\n'
                 '[ -e "$STATE/systemctl-fails" ] && { echo "Failed to disable" >&2; exit 1; }\n'
                 'exit 0\n',
    "update-rc.d": 'echo "update-rc.d $*" >>"$STATE/calls"\n',
    "cmake": r'''
echo "cmake $*" >>"$STATE/calls"
[ -e "$STATE/cmake-works" ] || exit 1
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && mkdir -p "$2" && : >"$2/CMakeCache.txt"
  shift
done
exit 0
''',
    "ctest": r'''
echo "ctest $*" >>"$STATE/calls"
if (: >/tmp/ctest-probe) 2>/dev/null; then tmp=writable; else tmp=refused; fi
echo "ctest-tmp $tmp" >>"$STATE/calls"
echo "ctest-tmpdir $TMPDIR $RINGHOLD_OTHER_USERS_TMPDIR" >>"$STATE/calls"
[ -z "$RINGHOLD_OTHER_USERS_TMPDIR" ] || : >"$RINGHOLD_OTHER_USERS_TMPDIR/ctest-$$"
if [ -e "$STATE/ctest-fails" ]; then
  echo "50% tests passed, 1 tests failed out of 2"
  exit 8
fi
echo "100% tests passed, 0 tests failed out of 2"
''',
}

# The files the stand-in apt-get puts in place: the services' init scripts
# and daily jobs, as Debian 12's packages have them.
SHIPS = {"ser2net": ["/etc/init.d/ser2net"], "logrotate": ["/etc/cron.daily/logrotate"],
         "cron": ["/etc/init.d/cron"]}

# Run in the namespace: the empty /usr/sbin, /run, /etc/init.d,
# /etc/cron.daily and /tmp, the machine's state the case asks for (systemd
# running, a policy-rc.d of the sysop's, the files of the packages
# installed before), the command, and then what it left in /usr/sbin, the
# modes of the init scripts and daily jobs, and what it left in /tmp.
NAMESPACE = r'''
for dir in /usr/sbin /run /etc/init.d /etc/cron.daily /tmp; do
  mount -t tmpfs ringhold-stand-in "$dir" || exit 90
done
[ "$SYSTEMD" = 1 ] && mkdir -p /run/systemd/system
[ -n "$POLICY" ] && cp -p "$POLICY" /usr/sbin/policy-rc.d
ship-files $(cat "$STATE/installed")
"$@"
status=$?
ls -A /usr/sbin >"$STATE/sbin-after"
[ -e /usr/sbin/policy-rc.d ] && cp -p /usr/sbin/policy-rc.d "$STATE/policy-after"
for path in /etc/init.d/* /etc/cron.daily/*; do
  [ -e "$path" ] && stat -c '%n %a' "$path"
done >"$STATE/etc-after"
ls -A /tmp >"$STATE/tmp-after"
exit $status
'''

# A sysop's own policy-rc.d, which allows every start.
SYSOP_POLICY = b"#!/bin/sh\n# the sysop's own\nexit 0\n"


class Machine:
    """A copy of scripts/ in `workdir`, the stand-ins and their state."""

    def __init__(self, workdir, scripts, installed=(), systemd=True, policy=False,
                 trouble=None, depends=(), ships=None):
        self.root = os.path.join(workdir, "ringhold")
        shutil.copytree(scripts, os.path.join(self.root, "scripts"))
        self.bin = os.path.join(workdir, "bin")
        self.state = os.path.join(workdir, "state")
        os.makedirs(self.bin)
        os.makedirs(self.state)
        for name, body in STANDINS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)
        with open(os.path.join(self.state, "installed"), "w") as f:
            f.write("".join(name + "\n" for name in installed))
        with open(os.path.join(self.state, "depends"), "w") as f:
            f.write("".join("%s %s\n" % pair for pair in depends))
        with open(os.path.join(self.state, "ships"), "w") as f:
            f.write("".join("%s %s\n" % (package, path)
                            for package, paths in (SHIPS if ships is None else ships).items()
                            for path in paths))
        # "apt-fails", "apt-interrupted", "systemctl-fails" or any other
        # state file of the stand-ins
        for name in [trouble] if isinstance(trouble, str) else trouble or ():
            open(os.path.join(self.state, name), "w").close()
        self.policy = ""
        if policy:
            self.policy = os.path.join(workdir, "sysop-policy-rc.d")
            with open(self.policy, "wb") as f:
                f.write(SYSOP_POLICY)
            os.chmod(self.policy, 0o750)
        self.systemd = systemd
        self.tmp = os.path.join(workdir, "tmp")
        os.makedirs(self.tmp)

    def run(self, command):
        """Runs `command` (a list) as root in the namespace; its exit code
        and output."""
        if os.geteuid() != 0:
            raise Failure("the install step runs as root, and its /usr/sbin and /run are tmpfs "
                          "in a private mount namespace (unshare -m): run the test as root")
        env = {"PATH": self.bin + ":/usr/bin:/bin", "STATE": self.state, "HOME": "/root",
               "SYSTEMD": "1" if self.systemd else "0", "POLICY": self.policy, "LC_ALL": "C",
               "TMPDIR": self.tmp}
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                 NAMESPACE, "sh"] + command, env=env, capture_output=True,
                                timeout=120)
        check(result.returncode != 90, "the namespace's mounts failed: %r" % result.stderr)
        return result.returncode, (result.stdout + result.stderr).decode("utf-8", "replace")

    def calls(self):
        with open(os.path.join(self.state, "calls")) as f:
            return [line.split() for line in f.read().splitlines()]

    def installs(self):
        """The packages of each apt-get install, as sets."""
        return [set(c[2:]) - {"-y", "-qq", "--no-install-recommends"}
                for c in self.calls() if c[:2] == ["apt-get", "install"]]

    def policy_answers(self):
        """What policy-rc.d answered for each package during the install."""
        return {c[1]: c[2] for c in self.calls() if c[0] == "policy"}

    def service_calls(self):
        return [c for c in self.calls() if c[0] in ("systemctl", "update-rc.d")]

    def left_in_sbin(self):
        with open(os.path.join(self.state, "sbin-after")) as f:
            return f.read().split()

    def left_in_tmp(self):
        with open(os.path.join(self.state, "tmp-after")) as f:
            return f.read().split()

    def modes_after(self):
        """{path: mode} of the init scripts and daily jobs after the command."""
        with open(os.path.join(self.state, "etc-after")) as f:
            return {path: int(mode, 8) for path, mode in (line.split() for line in f)}

    def policy_after(self):
        """The bytes and mode of the policy-rc.d left, or None."""
        path = os.path.join(self.state, "policy-after")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read(), stat.S_IMODE(os.stat(path).st_mode)


def run_demo(machine, *args):
    return machine.run([os.path.join(machine.root, "scripts", "run-demo"),
                        "--work-dir", os.path.join(machine.root, "demo")] + list(args))


def test_command_install(machine):
    """The install step of scripts/run-tests."""
    lib = os.path.join(machine.root, "scripts", "lib.sh")
    return machine.run(["bash", "-c", 'set -euo pipefail; source "$1"; '
                        'ensure_packages $RINGHOLD_PACKAGES', "bash", lib])


def demo_installs_only_its_packages(workdir, scripts):
    cases = [
        ([], DEMO),
        (["--dosbox"], DEMO | {"dosbox"}),
        (["--person"], DEMO | {"telnet"}),
        (["--person", "--dosbox"], DEMO | {"dosbox", "telnet"}),
    ]
    for number, (args, wanted) in enumerate(cases):
        machine = Machine(os.path.join(workdir, str(number)), scripts)
        code, out = run_demo(machine, *args)
        check(code == 1 and "cmake could not configure" in out,
              "run-demo %s ended %d:\n%s" % (args, code, out))
        check(machine.installs() == [wanted], "run-demo %s installed %r, not %r" %
              (args, machine.installs(), sorted(wanted)))
        # Named before the install, in the order of the list.
        listed = [line for line in out.splitlines() if "packages the demo needs" in line]
        check(len(listed) == 1 and set(listed[0].split(": ")[-1].split()) == wanted and
              out.index(listed[0]) < out.index("Installing"), "run-demo's output:\n" + out)
        check(machine.service_calls() == [], "services: %r" % machine.service_calls())
        check(machine.left_in_sbin() == [], "left in /usr/sbin: %r" % machine.left_in_sbin())
        # Its build leaves the tests out, so that it needs no test package.
        cmake = [c for c in machine.calls() if c[0] == "cmake"]
        check(cmake and "-DRINGHOLD_TESTS=OFF" in cmake[0], "cmake: %r" % cmake)
    # What is installed already is not asked for again.
    machine = Machine(os.path.join(workdir, "all"), scripts, installed=DEMO | {"dosbox"})
    code, out = run_demo(machine, "--dosbox")
    check(machine.installs() == [], "installed %r with everything there" % machine.installs())


def tests_install_packages_with_their_services_off(workdir, scripts):
    on = [["systemctl", "disable", "--now", "ser2net"],
          ["systemctl", "disable", "--now", "logrotate.timer"]]
    daily = "/etc/cron.daily/logrotate"
    # (what the case shows, systemd runs, a policy-rc.d of the sysop's, the
    # packages installed before, what logrotate brings, what goes wrong,
    # the service calls wanted, the mode of logrotate's daily job after, or
    # None when there is none, the install ends in failure)
    cases = [
        ("systemd, the sysop's policy-rc.d", True, True, (), (), None, on, 0o755, False),
        ("no systemd, no policy-rc.d", False, False, (), (), None,
         [["update-rc.d", "ser2net", "disable"]], 0o644, False),
        ("no systemd, logrotate brings cron", False, False, (), ("cron",), None,
         [["update-rc.d", "ser2net", "disable"], ["update-rc.d", "cron", "disable"]], 0o644,
         False),
        ("systemd, logrotate brings cron", True, False, (), ("cron",), None,
         on + [["systemctl", "disable", "--now", "cron"]], 0o755, False),
        ("no systemd, cron there before", False, False, ("cron",), ("cron",), None,
         [["update-rc.d", "ser2net", "disable"]], 0o644, False),
        ("ser2net and logrotate there before", True, False, ("ser2net", "logrotate"), (),
         None, [], 0o755, False),
        ("ser2net and logrotate there before, no systemd", False, True,
         ("ser2net", "logrotate"), (), None, [], 0o755, False),
        ("the install fails", True, True, (), (), "apt-fails", [], None, True),
        ("the install fails after it installed them", False, False, (), (), "apt-fails-late",
         [["update-rc.d", "ser2net", "disable"]], 0o644, True),
        ("the install is interrupted", True, True, (), (), "apt-interrupted", [], None, True),
        ("the install is interrupted, no policy-rc.d", False, False, (), (), "apt-interrupted",
         [], None, True),
        ("systemctl fails", True, False, (), (), "systemctl-fails", on, 0o755, True),
        ("no systemd, logrotate without a daily job", False, False, (), (), "no-daily-job",
         [["update-rc.d", "ser2net", "disable"]], None, True),
    ]
    for number, (what, systemd, policy, before, brings, trouble, wanted, daily_mode,
                 fails) in enumerate(cases):
        ships = SHIPS
        if trouble == "no-daily-job":
            ships = {name: paths for name, paths in SHIPS.items() if name != "logrotate"}
        machine = Machine(os.path.join(workdir, str(number)), scripts, installed=before,
                          systemd=systemd, policy=policy, trouble=trouble, ships=ships,
                          depends=[("logrotate", name) for name in brings])
        code, out = test_command_install(machine)
        check((code != 0) == fails, "%s: ended %d:\n%s" % (what, code, out))
        installs = machine.installs()
        check(len(installs) == 1 and all((name in installs[0]) != (name in before)
                                         for name in ("ser2net", "logrotate")),
              "%s: installed %r" % (what, installs))
        # Every start the install asks for is refused (101).
        answers = machine.policy_answers()
        check(answers and set(answers.values()) == {"101"},
              "%s: policy-rc.d during the install: %r" % (what, answers))
        check(machine.service_calls() == wanted,
              "%s: services: %r, not %r" % (what, machine.service_calls(), wanted))
        modes = machine.modes_after()
        check(modes.get(daily) == daily_mode,
              "%s: %s has mode %s after, not %s" % (what, daily, oct(modes.get(daily, 0)),
                                                      oct(daily_mode or 0)))
        check(all(mode == 0o755 for path, mode in modes.items() if path != daily),
              "%s: modes after: %r" % (what, modes))
        # The sysop's policy-rc.d as it was, or none.
        want_policy = (SYSOP_POLICY, 0o750) if policy else None
        check(machine.policy_after() == want_policy,
              "%s: policy-rc.d after: %r" % (what, machine.policy_after()))
        left = machine.left_in_sbin()
        check(left == (["policy-rc.d"] if policy else []),
              "%s: left in /usr/sbin: %r" % (what, left))
        if wanted and not trouble:
            check("ser2net's service is off" in out, "%s: output:\n%s" % (what, out))
        if daily_mode == 0o644 and not before:
            check("logrotate's service is off (chmod a-x %s)" % daily in out,
                  "%s: output:\n%s" % (what, out))
        if trouble == "systemctl-fails":
            check("Failed to disable\nsystemctl disable --now ser2net failed: ser2net's service "
                  "may be on" in out, "%s: output:\n%s" % (what, out))
        if trouble == "no-daily-job":
            check("logrotate has neither an init script nor a daily job here: its service may "
                  "be on" in out, "%s: output:\n%s" % (what, out))


# The scripts that run-tests starts for a pass of its own, stood in for in
# the copy: each records its call and succeeds; a pass's own run (not the
# build beforehand, --build) of the package check, the demo and the fuzzers
# notes whether /tmp took a file ("NAME-tmp writable" or "refused").
PASS_SCRIPTS = ["check-package", "run-demo", "run-fuzz", "run-cross"]
PASS_SCRIPT = r'''#!/bin/sh
echo "$(basename "$0") $*" >>"$STATE/calls"
case "$(basename "$0") $1" in
  run-cross*|*" --build") ;;
  *) if (: >/tmp/probe) 2>/dev/null; then tmp=writable; else tmp=refused; fi
     echo "$(basename "$0")-tmp $tmp" >>"$STATE/calls" ;;
esac
'''


def test_command_verdict(workdir, scripts):
    for number, (what, trouble, code_wanted, last_wanted) in enumerate([
        ("every pass passes", [], 0, "14 passed, 0 failed"),
        ("each ctest run has a failed test", ["ctest-fails"], 1, "8 passed, 4 failed"),
    ]):
        machine = Machine(os.path.join(workdir, str(number)), scripts,
                          trouble=["everything-installed", "cmake-works"] + trouble)
        for name in PASS_SCRIPTS:
            path = os.path.join(machine.root, "scripts", name)
            with open(path, "w") as f:
                f.write(PASS_SCRIPT)
        code, out = machine.run([os.path.join(machine.root, "scripts", "run-tests")])
        lines = out.splitlines()
        check(code == code_wanted and lines and lines[-1] == last_wanted,
              "%s: run-tests ended %d, not %d:\n%s" % (what, code, code_wanted, out))
        check(os.listdir(machine.tmp) == [],
              "%s: left in its TMPDIR: %r" % (what, os.listdir(machine.tmp)))
        calls = machine.calls()
        ran = {c[0] for c in calls}
        check(set(PASS_SCRIPTS) <= ran and "ctest" in ran, "%s: ran %r" % (what, sorted(ran)))
        # Every ctest run, the package check, the demo and the fuzzers find
        # /tmp read-only, and the machine's (the namespace's stand-in) is
        # left as it was. The scratch, their TMPDIR, lies in build/ and is
        # gone after; what the tests hand other users goes to
        # build/other-users-tmp, through /tmp/ringhold-other-users.
        ctest_runs = [c for c in calls if c[0] == "ctest"]
        for name in ["ctest", "check-package", "run-demo", "run-fuzz"]:
            seen = [c[1] for c in calls if c[0] == name + "-tmp"]
            check(seen == ["refused"] * (len(ctest_runs) if name == "ctest" else 1),
                  "%s: /tmp as %s found it: %r" % (what, name, seen))
        check(machine.left_in_tmp() == [], "%s: left in /tmp: %r" % (what, machine.left_in_tmp()))
        build = os.path.join(machine.root, "build")
        for call in (c for c in calls if c[0] == "ctest-tmpdir"):
            check(len(call) == 3 and call[1].startswith(os.path.join(build, "run-tests.")) and
                  call[2] == "/tmp/ringhold-other-users", "%s: %r" % (what, call))
        check(not [name for name in os.listdir(build) if name.startswith("run-tests.")],
              "%s: left in build/: %r" % (what, os.listdir(build)))
        handed = os.listdir(os.path.join(build, "other-users-tmp"))
        check(len(handed) == len(ctest_runs) and all(n.startswith("ctest-") for n in handed),
              "%s: in build/other-users-tmp: %r" % (what, handed))


# GoogleTest's XML report, as its programs write it, of the cases given as
# (name, what): "ok", "failed", "skipped" or "disabled".
def gtest_report(cases):
    rows = []
    for name, what in cases:
        status = "notrun" if what == "disabled" else "run"
        body = {"failed": '<failure message="a.cc:5&#x0A;Expected equality" type=""/>',
                "skipped": '<skipped message="a.cc:3&#x0A;no ptrace under qemu-user"/>'
                }.get(what, "")
        rows.append('<testcase name="%s" status="%s" classname="S">%s</testcase>'
                    % (name, status, body))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites name="AllTests">'
            '<testsuite name="S">%s</testsuite></testsuites>\n' % "".join(rows))


def unit_case_count(workdir, scripts):
    reports = os.path.join(workdir, "unit-cases")
    os.mkdir(reports)
    for program, cases in [
            ("green_test", [("A", "ok"), ("B", "ok"), ("Off", "disabled"), ("Skip", "skipped")]),
            ("red_test", [("A", "ok"), ("B", "failed"), ("C", "failed")])]:
        with open(os.path.join(reports, program + ".xml"), "w") as f:
            f.write(gtest_report(cases))
    with open(os.path.join(reports, "broken_test.xml"), "w") as f:
        f.write("<testsuites><testsuite")  # a program that died while writing it
    count = os.path.join(scripts, "count-unit-cases")
    for what, programs, code_wanted, last_wanted in [
            ("all passed, one skipped, one disabled", ["green_test"], 0,
             "unit test cases: 3 passed, 0 failed"),
            ("two failed", ["green_test", "red_test"], 1, "unit test cases: 4 passed, 2 failed"),
            ("no report", ["green_test", "gone_test"], 1, "unit test cases: 3 passed, 1 failed"),
            ("a broken report", ["broken_test"], 1, "unit test cases: 0 passed, 1 failed"),
            ("no program", [], 1, "unit test cases: 0 passed, 0 failed")]:
        run = subprocess.run([count, reports] + programs, capture_output=True, text=True)
        lines = run.stdout.splitlines()
        check(run.returncode == code_wanted and lines and lines[-1] == last_wanted,
              "%s: ended %d, not %d:\n%s%s" % (what, run.returncode, code_wanted, run.stdout,
                                               run.stderr))
        if "green_test" in programs:
            check("unit test case skipped: green_test S.Skip: a.cc:3 no ptrace under qemu-user"
                  in lines, "%s: the skipped case is not named:\n%s" % (what, run.stdout))


CASES = {f.__name__: f for f in [demo_installs_only_its_packages,
                                  tests_install_packages_with_their_services_off,
                                  test_command_verdict, unit_case_count]}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
