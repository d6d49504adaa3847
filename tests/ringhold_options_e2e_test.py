"""ringhold's sysop options on the built program: --version, --help, other
arguments (the door's, ignored), and --check on files the door may not use. Access is really
denied: run as root, ringhold runs as nobody (setpriv); as another user,
file modes deny it.

    ringhold_options_e2e_test.py CASE RINGHOLD
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_support import (SystemLog, as_unprivileged, check, copy_for_other_users,  # noqa: E402
                         private_locks, run_cases, wrapped)


def run(ringhold, args, cwd, unprivileged=False, system_log=None):
    prefix = []
    # A node's DEVICE is a device (/dev/null): its lock is looked at, in a
    # lock directory of the test's own.
    own_locks = os.path.exists(os.path.join(cwd, "rv.cfg"))
    if unprivileged:
        prefix = as_unprivileged()
        ringhold = copy_for_other_users(ringhold)
    if own_locks:
        prefix = private_locks(prefix)
    if system_log is not None:
        prefix = system_log.prefix(prefix)
    result = subprocess.run(prefix + wrapped(ringhold, *args), cwd=cwd, capture_output=True,
                            timeout=60)
    return result.returncode, result.stdout.decode("utf-8", "replace"), \
        result.stderr.decode("utf-8", "replace")


def version_and_help(workdir, ringhold):
    code, out, err = run(ringhold, ["--version"], workdir)
    check(code == 0 and out == "Ringhold v0.50b\n", "--version: %d %r %r" % (code, out, err))
    code, out, err = run(ringhold, ["--help"], workdir)
    check(code == 0 and out.startswith("Usage: ringhold ") and "--check" in out and
          "drop file, exitinfo.bbs or DOOR.SYS (as DROPFILE says)" in " ".join(out.split()),
          "--help: %d %r" % (code, out))
    # No rv.cfg: the check points to the example node (this program is no
    # install's, so both routes are named).
    code, out, err = run(ringhold, ["--check", "--modem"], workdir)
    check(code == 1 and "a node starts from the example node: /usr/share/doc/ringhold/"
          "example-node from the package" in out, "--check --modem: %d %r" % (code, out))
    # A program of an install names the example node of its own prefix.
    prefix = tempfile.mkdtemp(prefix="ringhold-prefix-")
    try:
        os.makedirs(os.path.join(prefix, "bin"))
        example = os.path.join(prefix, "share", "doc", "ringhold", "example-node")
        os.makedirs(example)
        open(os.path.join(example, "rv.cfg"), "w").close()
        installed = os.path.join(prefix, "bin", "ringhold")
        shutil.copy(ringhold, installed)
        code, out, err = run(installed, ["--check"], workdir)
        check(code == 1 and "a node starts from the example node: cp -r %s NODE-DIRECTORY\n"
              % example in out, "installed --check: %d %r" % (code, out))
    finally:
        shutil.rmtree(prefix)
    # Any other argument is the host's, and the door runs as usual: here,
    # with no rv.cfg, it aborts on that (and, knowing no SYSLOG NO, tells a
    # system log, of the test's own, outside the node).
    # --modem counts only right after --check.
    log_dir = tempfile.mkdtemp(prefix="ringhold-syslog-")
    try:
        system_log = SystemLog(log_dir)
        for args in (["--frobnicate"], ["1", "--check"], ["-v"], ["--modem"],
                     ["--modem", "--check"], ["1", "--check", "--modem"]):
            code, out, err = run(ringhold, args, workdir, system_log=system_log)
            sent = system_log.lines()
            check(code == 1 and "Could not open rv.cfg - aborting run." in out and
                  "Usage" not in out + err and len(sent) == 1 and
                  sent[0].endswith(b": ABORTED: rv.cfg (No such file or directory)"),
                  "door run with %r: %d %r %r %r" % (args, code, out, err, sent))
    finally:
        shutil.rmtree(log_dir)
    check(os.listdir(workdir) == [], "the options wrote files: %r" % os.listdir(workdir))


def node(workdir, extra=""):
    """A node whose files are set up by the case; the directory is open to
    nobody, as a node directory is to the BBS's user."""
    os.chmod(workdir, 0o755)
    settings = ("SYSNAME1 Board\r\nMAXATTEMPTS 3\r\nUSERTIMEOUT 60\r\n"
                "DEVICE /dev/null\r\nLOGPATH ringhold.log\r\nUSERDIR callback.dat\r\n"
                "VALIDGOODBYE valid.txt\r\nINVALIDGOODBYE invalid.txt\r\nSYSLOG NO\r\n" + extra)
    with open(os.path.join(workdir, "rv.cfg"), "w", newline="") as f:
        f.write(settings)
    for name in ("valid.txt", "invalid.txt"):
        with open(os.path.join(workdir, name), "w") as f:
            f.write("bye\r\n")


def snapshot(directory):
    state = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            data = open(path, "rb").read() if stat.S_ISREG(st.st_mode) and \
                os.access(path, os.R_OK) else None
            state[path] = (st.st_mode, st.st_size, st.st_mtime_ns, data)
    return state


def denied_files(workdir, ringhold):
    node(workdir)
    # The log exists but is not the runner's to write; the directory file
    # may be read but not written; a goodbye file may not be read.
    for name, content, mode in (("ringhold.log", b"old log\r\n", 0o644),
                                ("callback.dat", b"", 0o644)):
        with open(os.path.join(workdir, name), "wb") as f:
            f.write(content)
        os.chmod(os.path.join(workdir, name), mode)
    os.chmod(os.path.join(workdir, "invalid.txt"), 0o600)
    if os.geteuid() != 0:
        for name in ("ringhold.log", "callback.dat"):
            os.chmod(os.path.join(workdir, name), 0o444)
        os.chmod(os.path.join(workdir, "invalid.txt"), 0o000)
    before = snapshot(workdir)
    code, out, err = run(ringhold, ["--check"], workdir, unprivileged=True)
    check(code == 1, "exit code %d\n%s%s" % (code, out, err))
    for wanted in ('LOGPATH "ringhold.log" cannot be written (it exists but cannot be written: '
                   'Permission denied)',
                   'USERDIR "callback.dat" cannot be used (it exists but cannot be read and '
                   'written: Permission denied)',
                   'INVALIDGOODBYE "invalid.txt" cannot be opened (Permission denied)',
                   'VALIDGOODBYE "valid.txt": opens',
                   '"/dev/null" does not open (not a serial device)'):
        check(wanted in out, "the report lacks %r:\n%s" % (wanted, out))
    check(snapshot(workdir) == before, "--check changed the node directory")


def directory_not_writable(workdir, ringhold):
    node(workdir)
    # Nothing exists yet, and the directory takes no new file from the runner.
    os.chmod(workdir, 0o555)
    try:
        before = snapshot(workdir)
        code, out, err = run(ringhold, ["--check"], workdir, unprivileged=True)
    finally:
        os.chmod(workdir, 0o755)
    check(code == 1, "exit code %d\n%s" % (code, out))
    for key, name in (("LOGPATH", "ringhold.log"), ("USERDIR", "callback.dat")):
        wanted = ('%s "%s" ' % (key, name)) + ("cannot be written" if key == "LOGPATH"
                                               else "cannot be used") + \
            ' (it does not exist and cannot be created in ".": Permission denied)'
        check(wanted in out, "the report lacks %r:\n%s" % (wanted, out))
    check(snapshot(workdir) == before, "--check changed the node directory")


def writable_node_is_left_alone(workdir, ringhold):
    node(workdir)
    before = snapshot(workdir)
    code, out, err = run(ringhold, ["--check"], workdir)
    # Only the device keeps this node from running.
    check(code == 1 and out.count("problem:") == 1 and "/dev/null" in out,
          "exit code %d\n%s" % (code, out))
    check('LOGPATH "ringhold.log": does not exist yet; the door will create it in "."' in out,
          out)
    check(snapshot(workdir) == before, "--check created or changed a file")


CASES = {case.__name__: case for case in
         [version_and_help, denied_files, directory_not_writable, writable_node_is_left_alone]}

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv, other_users={"denied_files", "directory_not_writable"}))
