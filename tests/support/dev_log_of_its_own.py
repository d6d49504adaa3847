#!/usr/bin/python3
"""Runs a command with a /dev/log of the test's own:

    dev_log_of_its_own.py SOCKET COMMAND [ARG...]

to be run in a mount namespace of its own (unshare -m --propagation
private; see SystemLog in e2e_support.py). There /dev becomes a tmpfs that
holds what the machine's /dev holds (each entry bound from it, links
copied, so devices, /dev/pts and /dev/shm are as they were; /dev/ptmx a
link to /dev/pts/ptmx) and /dev/log, bound to SOCKET. So the command's
syslog lines reach the test and never the machine's system log, whether the
machine has a /dev/log or not, and nothing of the machine's /dev changes.
Then it execs COMMAND."""

import ctypes
import os
import stat
import sys
import tempfile

MS_BIND = 4096
MS_REC = 16384
MNT_DETACH = 2

libc = ctypes.CDLL(None, use_errno=True)
libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                       ctypes.c_void_p]
libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]


def mount(source, target, fstype, flags, data=None):
    if libc.mount(source.encode(), target.encode(), fstype.encode() if fstype else None, flags,
                  data.encode() if data else None) != 0:
        error = ctypes.get_errno()
        raise OSError(error, "mount %s on %s: %s" % (source, target, os.strerror(error)))


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    socket_path, command = os.path.abspath(argv[1]), argv[2:]
    # The machine's /dev, seen from beside the socket while the tmpfs goes
    # over /dev; unmounted again before the command runs.
    real = tempfile.mkdtemp(prefix="dev-of-the-machine.", dir=os.path.dirname(socket_path))
    mount("/dev", real, None, MS_BIND | MS_REC)
    mount("ringhold-dev", "/dev", "tmpfs", 0, "mode=0755")
    for name in os.listdir(real):
        if name == "log":
            continue
        source, target = os.path.join(real, name), os.path.join("/dev", name)
        mode = os.lstat(source).st_mode
        if stat.S_ISLNK(mode):
            os.symlink(os.readlink(source), target)
            continue
        if name == "ptmx" and stat.S_ISCHR(mode):
            # A new pseudo-terminal comes from the devpts mounted on "pts"
            # beside the ptmx it is opened through, which a ptmx bound alone
            # has not: the link to the devpts's own ptmx, as in containers.
            os.symlink("pts/ptmx", target)
            continue
        if stat.S_ISDIR(mode):
            os.mkdir(target)
        else:
            os.close(os.open(target, os.O_WRONLY | os.O_CREAT, 0o600))
        mount(source, target, None, MS_BIND | MS_REC)
    os.close(os.open("/dev/log", os.O_WRONLY | os.O_CREAT, 0o600))
    mount(socket_path, "/dev/log", None, MS_BIND)
    if libc.umount2(real.encode(), MNT_DETACH) != 0:
        raise OSError(ctypes.get_errno(), "umount " + real)
    os.rmdir(real)
    os.execvp(command[0], command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
