"""The harness of the end-to-end suites: a suite is a table of cases, each
case one CTest test.

    SUITE.py --list          the cases, one a line: the name, then how CTest
                             runs it (tests/CMakeLists.txt reads this at
                             configure time, ringhold_e2e_suite)
    SUITE.py CASE ARGS...    runs one case with the suite's arguments

A case is a function of a fresh work directory and the suite's arguments,
or a list of such functions, its steps, each run in a directory of its own
below the case's; every step runs, and the case fails when one failed. A
case fails by raising (check() and its kin raise a Failure that says what
went wrong) and passes when it returns. Its work directory is removed when
it passed and kept, and named, when it failed. What a case sets up with
clean_up_after() is undone when it (or its step) ends, pass or fail.

Beside each case in its table stands how CTest runs it (case(), cases()),
which --list prints after the name as KEY=VALUE:
  cost=N          the seconds the case takes in its longest pass (memcheck,
                  mostly) on two cores, given to a case of more than 15 s:
                  CTest starts the tests of the highest COST first, and a
                  fresh tree has no record of earlier runs, so a long case
                  started last would end its pass alone
  timeout=N       CTest's bound on the case, in seconds (CTest's default,
                  1500 s, when none is given)
  labels=A,B      other_user: the case runs a program as another user
                  (nobody); its work directory is one other users can reach,
                  and the test command runs it once more from a directory of
                  mode 0700
  resources=cpu:N the case keeps N cores busy (CTest's resource "cpu", see
                  scripts/run-tests)
  skip_return_code=77  the case may be skipped (it raises Skipped, and ends
                  with 77, which CTest reports as skipped)
"""

import contextlib
import os
import re
import shutil
import stat
import sys
import tempfile
import traceback

OTHER_USER = "other_user"
SKIPPED = 77


class Failure(Exception):
    pass


class Skipped(Exception):
    """Raised by a case that cannot run in this build, saying why."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def shown(value, most=400):
    """`value` as a failure message shows it: a text as it is, anything
    else as its repr, cut to `most` characters."""
    text = value if isinstance(value, str) else repr(value)
    return text if len(text) <= most else text[:most] + "... (%d characters)" % len(text)


def difference(got, want):
    """What tells `got` from `want`: for two sequences of one kind, where
    they part."""
    if type(got) is type(want) and isinstance(got, (bytes, bytearray, str, list, tuple)):
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                  min(len(got), len(want)))
        start = max(0, at - 20)
        return ("they part at item %d (of %d and %d): got %s, want %s"
                % (at, len(got), len(want), shown(got[start:at + 60]), shown(want[start:at + 60])))
    return "got %s, want %s" % (shown(got), shown(want))


def check_equal(got, want, what="not as wanted"):
    if got != want:
        raise Failure("%s: %s" % (shown(what), difference(got, want)))


def check_in(part, whole, what="not found"):
    if part not in whole:
        raise Failure("%s: %s not in %s" % (shown(what), shown(part, 200), shown(whole)))


def check_match(text, pattern, what="no match"):
    """`pattern` (a regular expression) is found in `text`."""
    if re.search(pattern, text) is None:
        raise Failure("%s: %s does not match %s" % (shown(what), shown(text), shown(pattern, 200)))


@contextlib.contextmanager
def subcase(**params):
    """A row of a case's table: a failure inside names the row."""
    try:
        yield
    except (Failure, AssertionError) as failure:
        row = ", ".join("%s=%s" % (key, shown(value, 100)) for key, value in params.items())
        raise Failure("(%s) %s" % (row, failure)) from None


_cleanups = []


def clean_up_after(function, *args, **kwargs):
    """function(*args, **kwargs) when the case or step that calls this ends."""
    _cleanups.append((function, args, kwargs))


# Where a case puts what another user must reach (a copy of a program, a
# node directory of the BBS's user), and the TMPDIR of the wrapper, which
# valgrind writes its files in as whichever user runs it: the directory
# RINGHOLD_OTHER_USERS_TMPDIR names, else the test's own TMPDIR (the build
# tree's test-tmp, sticky and writable by all). The build tree may lie where
# only its owner may enter (root's home is 0700): scripts/run-tests names one
# outside it, which other users can reach.
OTHER_USERS_TMPDIR = os.environ.get("RINGHOLD_OTHER_USERS_TMPDIR") or tempfile.gettempdir()


def unreachable_by_others(path):
    """Why other users cannot enter `path` and write in it, as a sticky
    directory writable by all lets them; None when they can."""
    path = os.path.realpath(path)
    mode = os.stat(path).st_mode
    if mode & 0o1777 != 0o1777:
        return "%s has mode %04o, not 1777" % (path, stat.S_IMODE(mode))
    parent = os.path.dirname(path)
    while True:
        mode = os.stat(parent).st_mode
        if not mode & stat.S_IXOTH:
            return "%s (mode %04o) is closed to other users" % (parent, stat.S_IMODE(mode))
        if parent == "/":
            return None
        parent = os.path.dirname(parent)


def directory_for_other_users(prefix):
    """A new directory (mode 0755) in OTHER_USERS_TMPDIR, which other users
    can reach: what the test hands another user goes there. The caller
    removes it. Run as root (when other users come in), a Failure when they
    could not reach it, saying what to do."""
    if os.geteuid() == 0:
        why = unreachable_by_others(OTHER_USERS_TMPDIR)
        if why:
            raise Failure("other users cannot reach the tests' files: %s; set "
                          "RINGHOLD_OTHER_USERS_TMPDIR to a directory of mode 1777 they can "
                          "reach (scripts/run-tests does)" % why)
    directory = tempfile.mkdtemp(prefix=prefix, dir=OTHER_USERS_TMPDIR)
    os.chmod(directory, 0o755)
    return directory


class Case:
    """One case of a suite: what it runs (a function, or a list of steps)
    and how CTest runs it (see the module's docstring)."""

    HOW = ("cost", "timeout", "labels", "resources", "skips")

    def __init__(self, run, name=None, cost=None, timeout=None, labels=None, resources=None,
                 skips=None):
        self.steps = list(run) if isinstance(run, (list, tuple)) else None
        self.run = run
        self.name = name or run.__name__
        self.cost, self.timeout, self.resources, self.skips = cost, timeout, resources, skips
        self.labels = [labels] if isinstance(labels, str) else labels

    def listing(self):
        """The case's line of --list."""
        fields = [self.name]
        for key, value in (("cost", self.cost), ("timeout", self.timeout),
                           ("labels", ",".join(self.labels or ())),
                           ("resources", self.resources),
                           ("skip_return_code", SKIPPED if self.skips else None)):
            if value:
                fields.append("%s=%s" % (key, value))
        return " ".join(fields)

    def for_other_users(self):
        return OTHER_USER in (self.labels or ())


def case(run, name=None, **how):
    """A case of the table (cases()): `run` with how CTest runs it."""
    return Case(run, name, **how)


def cases(*entries, **defaults):
    """A suite's table, {name: Case} in order, of `entries` (functions, or
    case() for one with a name or a way of running of its own); `defaults`
    (cost=, timeout=, labels=, resources=, skips=) stand for every case
    that does not say otherwise."""
    table = {}
    for entry in entries:
        entry = entry if isinstance(entry, Case) else Case(entry)
        for key, value in defaults.items():
            if key not in Case.HOW:
                raise TypeError("no such property of a case: %s" % key)
            if getattr(entry, key) is None:
                setattr(entry, key, [value] if key == "labels" and isinstance(value, str)
                        else value)
        if entry.name in table:
            raise ValueError("two cases named %s" % entry.name)
        table[entry.name] = entry
    return table


def run_in(name, function, workdir, args):
    """Runs `function(workdir, *args)` and what it set up to clean up after;
    "PASS", "SKIP" or "FAIL" with what went wrong, printed."""
    mark = len(_cleanups)
    outcome = "PASS"
    try:
        function(workdir, *args)
    except Skipped as why:
        print("SKIP %s: %s" % (name, why))
        outcome = "SKIP"
    except (Failure, AssertionError) as failure:
        print("FAIL %s: %s" % (name, failure))
        outcome = "FAIL"
    except Exception:  # noqa: B902 - whatever broke, the case failed
        traceback.print_exc()
        print("FAIL %s: it broke (the traceback above)" % name)
        outcome = "FAIL"
    finally:
        while len(_cleanups) > mark:
            cleanup, cleanup_args, cleanup_kwargs = _cleanups.pop()
            try:
                cleanup(*cleanup_args, **cleanup_kwargs)
            except Exception:  # noqa: B902
                traceback.print_exc()
                print("FAIL %s: its clean-up broke (the traceback above)" % name)
                outcome = "FAIL"
    if outcome == "PASS":
        print("PASS %s" % name)
    sys.stdout.flush()
    return outcome


def run_cases(table, argv):
    """argv: [script, CASE, ARGS...]: runs that case of `table` (cases())
    in a fresh directory, one other users can reach for a case labelled
    other_user; the exit code is 0 when it passed, SKIPPED when it was
    skipped, 1 when it failed. [script, --list]: the table's lines."""
    if argv[1:] == ["--list"]:
        print("\n".join(entry.listing() for entry in table.values()))
        return 0
    if len(argv) < 2 or argv[1] not in table:
        print("usage: %s --list | CASE ARGS...; the cases: %s"
              % (os.path.basename(argv[0]), " ".join(table)), file=sys.stderr)
        return 2
    entry = table[argv[1]]
    try:
        if entry.for_other_users():
            workdir = directory_for_other_users("ringhold-e2e-")
        else:
            workdir = tempfile.mkdtemp(prefix="ringhold-e2e-")
    except Failure as failure:
        print("FAIL %s: %s" % (entry.name, failure))
        return 1
    if entry.steps is None:
        outcomes = [run_in(entry.name, entry.run, workdir, argv[2:])]
    else:
        outcomes = []
        for step in entry.steps:
            stepdir = os.path.join(workdir, step.__name__)
            os.mkdir(stepdir)
            os.chmod(stepdir, os.stat(workdir).st_mode)
            outcomes.append(run_in("%s.%s" % (entry.name, step.__name__), step, stepdir,
                                   argv[2:]))
        failed = outcomes.count("FAIL")
        print("%s %s: %d of %d steps failed" % ("FAIL" if failed else "PASS", entry.name, failed,
                                               len(outcomes)))
    if "FAIL" in outcomes:
        print("(work directory kept: %s)" % workdir)
        return 1
    shutil.rmtree(workdir, ignore_errors=True)
    if "SKIP" in outcomes:
        if not entry.skips:
            print("FAIL %s: skipped, but the case may not be" % entry.name)
            return 1
        return SKIPPED
    return 0
