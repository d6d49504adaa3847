"""Callback directory files as the door writes them, for the tests and the
benchmark of ringhold-dir: one 58-byte record after another, the phone's
12 bytes as the host had them (NUL bytes after a short number), the name
as a counted string of room 35 (a length byte, then the room, whose bytes
after the name are whatever the host left there), the date MM-DD-YY, and
the user record number, 16 bits little-endian."""

import struct

RECORD_SIZE = 58


def record(phone, name, date=b"01-02-24", user=1, length=None, room_fill=b"\xa0"):
    """One record. `phone` is cut or padded with NULs to 12 bytes; `length`,
    when given, is written as the name's length byte whatever the name is
    (above 35 the whole room counts); the room after the name is filled
    with `room_fill`."""
    phone = bytes(phone)[:12].ljust(12, b"\0")
    name = bytes(name)
    room = (name + room_fill * 35)[:35]
    date = bytes(date)[:8].ljust(8, b"\0")
    out = phone + bytes([len(name) if length is None else length]) + room + date + \
        struct.pack("<H", user)
    assert len(out) == RECORD_SIZE
    return out


# A directory with what a board's file gathers over the years: numbers in
# every form (padded with NULs, dashes, parentheses, a trailing blank, a
# control byte), duplicates, names in code page 437 (the umlauts of
# "Jürgen Müller", upper and lower case), quotes, commas, backslashes, an
# escape sequence, text a spreadsheet would take for a formula, an empty
# name, a length byte beyond the room, and user record numbers from 0 to
# 65535. Twelve records, so that the number column is two wide.
VARIED = [
    record(b"703-555-0142", b"Joe User", b"12-21-23", 17),
    record(b"5550199", b'Ann "Doe", Jr.', b"01-02-24", 3),
    record(b"212-555-0100", b"Zo\x89", b"03-04-24", 65535),
    record(b"703-555-0142", b"Joe User", b"05-06-24", 17),
    record(b"(555)010-99", b"J\x81rgen M\x81ller", b"07-08-24", 1204),
    record(b"5550111\x07", b"Back\\slash \x1b[31mred", b"09-10-24", 0),
    record(b"+1-555-0100 ", b'=HYPERLINK("http://x")', b"@1-02-24", 5),
    record(b"7035550142", b"GR\x9aN \xc9\xcd\xbb", b"11-12-24", 300, length=200,
           room_fill=b"\xb0"),
    record(b"", b"", b"\0\0\0\0\0\0\0\0", 0),
    record(b"555.0123", b"Smith, Bob \x7f\xff", b"02-29-24", 42),
    record(b"555-0142", b"HANS M\x9aLLER", b"01-01-25", 9),
    record(b"5550142", b"\x01 smiley", b"12-31-99", 65534),
]
# A record cut short: what a full disk leaves at the end.
SHORT_TAIL = record(b"301-555-0000", b"Cut Short", b"04-05-24", 7)[:20]


def varied_directory():
    return b"".join(VARIED)


# The records a large file repeats: a name in code page 437, a short number,
# numbers of every width, so that the columns and the matches vary.
LARGE_PATTERN = [
    record(b"703-555-%04d" % i, b"Caller Number %d" % i, b"%02d-%02d-24" % (i % 12 + 1, i % 28 + 1),
           i * 7 % 65536)
    for i in range(0, 97)
] + [
    record(b"5550199", b"J\x81rgen M\x81ller", b"07-08-24", 1204),
    record(b"(555)010-99", b"Ann \"Doe\", Jr.", b"01-02-24", 3),
    record(b"+1-555-0100 ", b"=SUM(A1)", b"@1-02-24", 65535),
]


def write_large_directory(path, records):
    """Writes a file of `records` records, the pattern repeated, in a few
    large writes."""
    block = b"".join(LARGE_PATTERN)
    per_block = len(LARGE_PATTERN)
    repeat = 10000 // per_block + 1
    chunk = block * repeat
    left = records
    with open(path, "wb") as f:
        while left > 0:
            take = min(left, repeat * per_block)
            f.write(chunk[:take * RECORD_SIZE])
            left -= take
