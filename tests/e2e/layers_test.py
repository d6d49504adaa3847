"""The folders as layers, checked against the table in docs/DEVELOPING.md
(Layout): a folder may include itself and the folders its row names,
nothing else, and its targets link only the libraries of those folders.
Every #include of the C and C++ sources and every target_link_libraries
(and ringhold_unit_test) of the CMakeLists is read; a unit test beside its
code (NAME_test.cc) may use testing/ as well. A finding names the file, the
line and the include or link that breaks the table.

Usage: layers_test.py CASE SOURCE_DIR
       layers_test.py --list   (the cases, one a line, for CTest)
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from e2e_cases import Failure, case, cases, check, check_equal, check_in, run_cases  # noqa: E402

ANY = "any"
SOURCE_SUFFIXES = (".h", ".cc", ".c")
UNIT_TEST = re.compile(r"_test\.cc\Z")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
CMAKE_CALL = re.compile(r"\b(add_library|add_executable|target_link_libraries|"
                        r"ringhold_unit_test)\s*\(", re.I)
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}


def read_table(markdown):
    """The layer table of the developer notes: {folder: set of the folders
    it may use, or ANY}. A row's first cell names its folders ("door/
    (door/check/ with it)" is door), the second "—", "any of them" or a
    list."""
    lines = markdown.splitlines()
    try:
        start = next(i for i, line in enumerate(lines)
                     if re.match(r"\|\s*folder\s*\|\s*may include\s*\|", line))
    except StopIteration:
        raise ValueError("no table | folder | may include | in the developer notes")
    table = {}
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) != 2:
            raise ValueError("a row of the layer table is not two cells: %r" % line)
        folders = set(re.findall(r"(?<![\w/])([a-z_]+)/", cells[0]))
        uses = ANY if cells[1] == "any of them" else set(re.findall(r"(?<![\w/])([a-z_]+)/",
                                                                    cells[1]))
        if not folders or (uses != ANY and not uses and cells[1] != "—"):
            raise ValueError("a row of the layer table names no folder: %r" % line)
        for folder in folders:
            table[folder] = uses
    return table


def may_use(table, folder, used, unit_test):
    if used == folder:
        return True
    uses = table[folder]
    return uses == ANY or used in uses or (unit_test and used == "testing")


def shown(uses):
    return "any folder" if uses == ANY else \
        (", ".join(sorted(f + "/" for f in uses)) or "no other folder")


def top_folder(path):
    return path.split("/", 1)[0] if "/" in path else ""


def include_findings(files, table):
    """files: {path below the source root: text}. The includes that break
    the table, one line each; and how many includes of the table's folders
    were read."""
    findings, read = [], 0
    for path, text in sorted(files.items()):
        folder = top_folder(path)
        if folder not in table:
            continue
        unit_test = bool(UNIT_TEST.search(path))
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or top_folder(match.group(1)) not in table:
                continue
            read += 1
            used = top_folder(match.group(1))
            if not may_use(table, folder, used, unit_test):
                findings.append("%s:%d: %s: %s/ may include only %s" % (
                    path, number, line.strip(), folder, shown(table[folder])))
    return findings, read


def cmake_calls(text):
    """The calls of `text` that define or link targets: (line, command,
    arguments), comments dropped."""
    code = "\n".join(re.sub(r"#.*", "", line) for line in text.splitlines())
    calls = []
    for match in CMAKE_CALL.finditer(code):
        depth, end = 1, match.end()
        while end < len(code) and depth:
            depth += {"(": 1, ")": -1}.get(code[end], 0)
            end += 1
        arguments = code[match.end():end - 1].split()
        calls.append((code.count("\n", 0, match.start()) + 1, match.group(1).lower(), arguments))
    return calls


def link_findings(cmake_files, table):
    """cmake_files: {path of a CMakeLists.txt: text}. The links that break
    the table, one line each; and how many links between the house's
    targets were read."""
    defined = {}
    calls = []
    for path, text in sorted(cmake_files.items()):
        folder = top_folder(path)
        for number, command, arguments in cmake_calls(text):
            if arguments and "$" not in arguments[0] and command != "target_link_libraries":
                defined[arguments[0]] = folder
            calls.append((path, folder, number, command, arguments))
    findings, read = [], 0
    for path, folder, number, command, arguments in calls:
        if command not in ("target_link_libraries", "ringhold_unit_test") or not arguments:
            continue
        target = arguments[0]
        owner = defined.get(target)
        if owner not in table:
            continue
        for library in arguments[1:]:
            if library in LINK_KEYWORDS or library not in defined:
                continue
            read += 1
            used = defined[library]
            if not may_use(table, owner, used, command == "ringhold_unit_test"):
                findings.append("%s:%d: %s(%s ... %s): %s/ may use only %s" % (
                    path, number, command, target, library, owner, shown(table[owner])))
    return findings, read


def unlisted_folders(paths, table):
    """The top folders that hold C or C++ sources and have no row."""
    return sorted({top_folder(path) + "/" for path in paths
                   if path.endswith(SOURCE_SUFFIXES) and top_folder(path)
                   and top_folder(path) not in table})


def house_files(source):
    """The sources and the CMakeLists of the tree, below `source`, without
    build trees (build/, or any folder that holds a CMakeCache.txt) and
    hidden folders."""
    sources, cmake = {}, {}
    for directory, folders, names in os.walk(source):
        if "CMakeCache.txt" in names:
            folders[:] = []
            continue
        folders[:] = sorted(f for f in folders if not f.startswith(".") and
                            not (directory == source and f == "build"))
        for name in names:
            path = os.path.relpath(os.path.join(directory, name), source)
            if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
                with open(os.path.join(source, path), encoding="utf-8",
                          errors="surrogateescape") as f:
                    (cmake if name == "CMakeLists.txt" else sources)[path] = f.read()
    return sources, cmake


TABLE_TEXT = """Some text.

| folder | may include |
|---|---|
| platform/ | — |
| ports/, line/ | platform/ |
| verifier/ | line/, platform/ |
| door/ (door/check/ with it) | verifier/, line/, ports/, platform/ |
| testing/ | any of them |

After the table.
"""


def refusal(pattern, function, *args):
    """`function(*args)` must refuse with a ValueError whose text
    `pattern` matches."""
    try:
        function(*args)
    except ValueError as refused:
        check(re.search(pattern, str(refused)), "refused, but not for %r: %s" % (pattern, refused))
        return
    raise Failure("%s%r was not refused" % (function.__name__, args))


def the_rows_are_read(workdir, source):
    check_equal(read_table(TABLE_TEXT), {
        "platform": set(), "ports": {"platform"}, "line": {"platform"},
        "verifier": {"line", "platform"}, "door": {"verifier", "line", "ports", "platform"},
        "testing": ANY})


def a_table_that_is_not_there_or_not_whole_is_refused(workdir, source):
    refusal("no table", read_table, "| folder | uses |\n|---|---|\n| a/ | b/ |\n")
    refusal("two cells", read_table, "| folder | may include |\n|---|---|\n| a/ | b/ | c/ |\n")
    refusal("names no folder", read_table, "| folder | may include |\n|---|---|\n| a/ | some |\n")


# A small house that keeps the table, and the same house with one fault of
# each kind seeded into it.
CLEAN_SOURCES = {
    "platform/clock.h": '#include <cstdint>\n#include "platform/tick.h"\n',
    "ports/serial.cc": '#include "ports/serial.h"\n#include "platform/clock.h"\n',
    "verifier/run.cc": '#include "verifier/run.h"\n#include "line/console.h"\n'
                       '#include "gtest/gtest.h"\n',
    "verifier/run_test.cc": '#include "verifier/run.h"\n#include "testing/fake.h"\n',
    "door/check/device.cc": '#include "door/port.h"\n#include "ports/serial.h"\n',
    "testing/fake.h": '#include "door/check/device.h"\n',
    "other/x.txt": "not a source\n",
}
CLEAN_CMAKE = {
    "CMakeLists.txt": "function(f name)\n  target_link_libraries(${name} PRIVATE ${ARGN})\n"
                      "endfunction()\n",
    "platform/CMakeLists.txt": "add_library(platform STATIC clock.cc)\n",
    "ports/CMakeLists.txt": "add_library(ports STATIC serial.cc)\n"
                            "target_link_libraries(ports PUBLIC platform PkgConfig::LIBTELNET)\n",
    "line/CMakeLists.txt": "add_library(line STATIC console.cc)\n"
                           "target_link_libraries(line PUBLIC platform)\n",
    "verifier/CMakeLists.txt": "add_library(verifier STATIC run.cc)\n"
                               "target_link_libraries(verifier\n  PUBLIC line platform)  # ports\n"
                               "ringhold_unit_test(run_test verifier testing)\n",
    "door/CMakeLists.txt": "add_library(door STATIC port.cc)\n"
                           "target_link_libraries(door PUBLIC verifier ports)\n",
    "testing/CMakeLists.txt": "add_library(testing STATIC fake.cc)\n"
                              "target_link_libraries(testing PUBLIC door)\n",
}


def a_house_that_keeps_the_table_has_no_finding(workdir, source):
    table = read_table(TABLE_TEXT)
    check_equal(include_findings(CLEAN_SOURCES, table), ([], 10))
    check_equal(link_findings(CLEAN_CMAKE, table), ([], 9))
    check_equal(unlisted_folders(CLEAN_SOURCES, table), [])


def a_seeded_include_is_named(workdir, source):
    sources = dict(CLEAN_SOURCES)
    sources["verifier/run.cc"] += '#include "door/port.h"\n'
    sources["platform/clock.h"] = '#  include <ports/serial.h>\n' + sources["platform/clock.h"]
    sources["verifier/run_test.cc"] += '#include "ports/serial.h"\n'
    sources["line/console.cc"] = '#include "testing/fake.h"\n'
    findings, _ = include_findings(sources, read_table(TABLE_TEXT))
    check_equal(findings, [
        "line/console.cc:1: #include \"testing/fake.h\": line/ may include only platform/",
        "platform/clock.h:1: #  include <ports/serial.h>: platform/ may include only "
        "no other folder",
        "verifier/run.cc:4: #include \"door/port.h\": verifier/ may include only line/, "
        "platform/",
        "verifier/run_test.cc:3: #include \"ports/serial.h\": verifier/ may include only "
        "line/, platform/",
    ])


def a_seeded_link_is_named(workdir, source):
    cmake = dict(CLEAN_CMAKE)
    cmake["verifier/CMakeLists.txt"] = cmake["verifier/CMakeLists.txt"].replace(
        "PUBLIC line platform)", "PUBLIC line platform\n  ports)")
    cmake["line/CMakeLists.txt"] += "ringhold_unit_test(console_test line door)\n"
    findings, _ = link_findings(cmake, read_table(TABLE_TEXT))
    check_equal(findings, [
        "line/CMakeLists.txt:3: ringhold_unit_test(console_test ... door): line/ may use "
        "only platform/",
        "verifier/CMakeLists.txt:2: target_link_libraries(verifier ... ports): verifier/ "
        "may use only line/, platform/",
    ])


def a_folder_without_a_row_is_named(workdir, source):
    sources = dict(CLEAN_SOURCES, **{"gadgets/gadget.cc": '#include "verifier/run.h"\n'})
    check_equal(unlisted_folders(sources, read_table(TABLE_TEXT)), ["gadgets/"])


def the_house(source):
    """The table of the developer notes, the sources and the CMakeLists."""
    with open(os.path.join(source, "docs", "DEVELOPING.md"), encoding="utf-8") as f:
        table = read_table(f.read())
    sources, cmake = house_files(os.path.abspath(source))
    return table, sources, cmake


def every_folder_of_sources_has_a_row(workdir, source):
    table, sources, _ = the_house(source)
    check_equal(unlisted_folders(sources, table), [])


def the_includes_keep_the_table(workdir, source):
    table, sources, _ = the_house(source)
    findings, read = include_findings(sources, table)
    check(findings == [], "\n" + "\n".join(findings))
    # What is read is the house's: a reader that found nothing would pass
    # any house.
    check(read > 500, "only %d includes read" % read)
    check_in('#include "door/door_run.h"', sources["door/ringhold_main.cc"])


def the_links_keep_the_table(workdir, source):
    table, _, cmake = the_house(source)
    findings, read = link_findings(cmake, table)
    check(findings == [], "\n" + "\n".join(findings))
    check(read > 100, "only %d links read" % read)


CASES = cases(
    case([the_rows_are_read, a_table_that_is_not_there_or_not_whole_is_refused],
         name="TableTest"),
    case([a_house_that_keeps_the_table_has_no_finding, a_seeded_include_is_named,
          a_seeded_link_is_named, a_folder_without_a_row_is_named], name="FixtureTest"),
    case([every_folder_of_sources_has_a_row, the_includes_keep_the_table,
          the_links_keep_the_table], name="HouseTest"))

if __name__ == "__main__":
    sys.exit(run_cases(CASES, sys.argv))
