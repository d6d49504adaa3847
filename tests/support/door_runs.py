"""A node of the door and one run of it over a real line: the line tests'
caller, the settings every line test starts from, the node directory's
files, and what the caller answers on the way to the callback."""

import os
import subprocess

import host_records
from e2e_support import wrapped

# A log line's time stamp, as a pattern.
STAMP = rb"\d\d-\d\d \d\d:\d\d"


def exit_info(baud=2400, name="John Doe", password="SECRET", phone1="703-555-1234",
              phone2="202-555-9876", record_number=7):
    """The line tests' caller, every other byte 0."""
    user = host_records.user_record(name, password, phone1, phone2)
    return host_records.exit_info(user, baud=baud, record_number=record_number)


GOOD = "Welcome aboard!\r\n"


def write_node(directory, settings, exitinfo=None):
    """A node directory: the goodbye files, rv.cfg of `settings` (KEY, VALUE
    pairs) and, when given, exitinfo.bbs."""
    os.makedirs(directory, exist_ok=True)
    for name, text in (("good.txt", GOOD), ("bad.txt", "Sorry.\r\n")):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text.encode())
    with open(os.path.join(directory, "rv.cfg"), "wb") as f:
        f.write("".join("%s %s\r\n" % pair for pair in settings).encode("latin-1"))
    if exitinfo is not None:
        with open(os.path.join(directory, "exitinfo.bbs"), "wb") as f:
            f.write(exitinfo)


class Run:
    """One ringhold run in its own directory."""

    def __init__(self, ringhold, workdir, settings, exitinfo=None, prefix=()):
        self.workdir = workdir
        write_node(workdir, settings, exitinfo)
        process = subprocess.Popen(list(prefix) + wrapped(ringhold), cwd=workdir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out, self.err = process.communicate(timeout=120)
        self.pid = process.pid
        self.code = process.returncode

    def directory(self):
        with open(os.path.join(self.workdir, "rh.dat"), "rb") as f:
            return f.read()

    def log(self):
        with open(os.path.join(self.workdir, "rh.log"), "rb") as f:
            return f.read()

    def log_lines(self):
        return [line for line in self.log().split(b"\r\n") if line and not line.startswith(b"%")]


def base_settings(device):
    return [("SYSNAME1", "The Test Board"), ("SYSNAME2", "in Testville"), ("PORT", "0"),
            ("DEVICE", device), ("LOGPATH", "rh.log"), ("USERDIR", "rh.dat"),
            ("USERTIMEOUT", "60"), ("MODEMTIMEOUT", "5"), ("MAXATTEMPTS", "2"),
            ("WAITTIME", "0"), ("MODEMINIT", "ATE0"), ("MODEMRESET", "ATZ"),
            ("DIALPREFIX", "ATDT"), ("OFFHOOK", "ATH1"), ("ONHOOK", "ATH0"),
            ("AREACODE", "703"), ("LONGDISTANCE", "NOLDCALL"), ("YOURCITYST", "Testville, VA"),
            ("VALIDGOODBYE", "good.txt"), ("INVALIDGOODBYE", "bad.txt"), ("SYSLOG", "NO")]


def with_setting(settings, key, value):
    """The settings with `key` set to `value`, or left out when it is None."""
    return [(k, v) for k, v in settings if k != key] + ([(key, value)] if value is not None else [])


# What the caller answers on the way to the callback: the first number, not
# long distance, Enter to start. Like a person watching the screen, the
# caller types once the verifier reads (keys typed before are dropped) and
# each key after the echo of the one before.
def answer(prompt, keys, echo=True):
    return [{"wait_for": prompt}, {"wait_for_purge": True}, {"type": keys, "echoed": echo}]


TO_THE_CALLBACK = (answer("Which number is your modem connected to now: ", "1\r") +
                   answer("<Y/N>", "N\r") + answer("Press <ENTER>.", "\r"))


def password(text):
    return answer("Please enter your password carefully: ", text + "\r", "*")
