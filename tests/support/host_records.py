"""The host BBS's records as the tests and the demo write them: a users.bbs
record, the exchange record of exitinfo.bbs (the caller's user record
inside it) and sysinfo.bbs.

A record starts from `base`, its bytes as the host left them (random bytes,
so that a test sees any byte that moves or changes; zeros when not given),
and only the fields given are written over it. Texts are counted strings: a
length byte, then the characters; a str is taken as Latin-1. With
`fill_rooms` a text is cut to its room and the rest of the room is NUL, as
the BBS writes it; without, the text is written whole (also past its room)
and the bytes after it stay as they were."""

import struct

USER_SIZE = 158
EXIT_SIZE = 453
SYS_SIZE = 168

# A user record: (offset, room) of the texts, and the flag bytes A to D.
NAME = (0, 35)
PASSWORD = (62, 15)
PHONE1 = (78, 12)
PHONE2 = (91, 12)
FLAGS = 120

# The exchange record: the connection speed (signed), the caller's user
# record, the caller's record number in users.bbs.
BAUD = 0
EXIT_USER = 241
USER_RECORD_NUMBER = 445

# sysinfo.bbs: the last caller's name.
LAST_CALLER = (4, 35)


def text_bytes(text):
    return text.encode("latin-1") if isinstance(text, str) else bytes(text)


def put_counted(record, field, text, fill_rooms=True, length=None):
    """Writes `text` into the bytearray `record` at `field` (offset, room);
    `length` is the length byte when it is not the text's own."""
    offset, room = field
    data = text_bytes(text)
    if fill_rooms:
        data = data[:room]
    record[offset] = len(data) if length is None else length
    if fill_rooms:
        data += bytes(room - len(data))
    record[offset + 1:offset + 1 + len(data)] = data


def user_record(name=None, password=None, phone1=None, phone2=None, base=None, fill_rooms=True,
                name_length=None):
    record = bytearray(base if base is not None else USER_SIZE)
    for field, value in ((NAME, name), (PASSWORD, password), (PHONE1, phone1), (PHONE2, phone2)):
        if value is not None:
            put_counted(record, field, value, fill_rooms,
                        name_length if field is NAME else None)
    return bytes(record)


def exit_info(user, baud=None, record_number=None, base=None):
    record = bytearray(base if base is not None else EXIT_SIZE)
    if baud is not None:
        struct.pack_into("<h", record, BAUD, baud)
    record[EXIT_USER:EXIT_USER + USER_SIZE] = user
    if record_number is not None:
        struct.pack_into("<H", record, USER_RECORD_NUMBER, record_number)
    return bytes(record)


def sys_info(last_caller, base=None, fill_rooms=True):
    record = bytearray(base if base is not None else SYS_SIZE)
    put_counted(record, LAST_CALLER, last_caller, fill_rooms)
    return bytes(record)


def flagged(record, flag, on, base=0):
    """`record` with `flag` (such as "a5") turned on or off in the user
    record at `base`."""
    record = bytearray(record)
    index = base + FLAGS + "ABCD".index(flag[0].upper())
    mask = 1 << (int(flag[1]) - 1)
    record[index] = record[index] | mask if on else record[index] & ~mask & 0xFF
    return bytes(record)


def with_flag_byte(record, base, flag_byte, value):
    """`record` with flag byte `flag_byte` (0 for A to 3 for D) of the user
    record at `base` set to `value`."""
    record = bytearray(record)
    record[base + FLAGS + flag_byte] = value
    return bytes(record)


def door_sys(name, password, phone1, phone2, rate=2400, user_number=8, lines=52, end="\r\n",
             port="COM1:", changes=None):
    """A DOOR.SYS of `lines` lines (31 or 52 as hosts write them; 14 to 25
    leave the user number out), each ended by `end`. The door's lines as
    given, every other line a host's value; `changes` ({line: text})
    replaces lines after that. Texts are Latin-1; bytes are taken as
    they are."""
    text = [b"x%d" % n for n in range(1, max(lines, 26) + 1)]
    for number, value in ((1, port), (2, str(rate)), (10, name), (12, phone1), (13, phone2),
                          (14, password), (26, str(user_number))):
        text[number - 1] = text_bytes(value)
    for number, value in (changes or {}).items():
        text[number - 1] = text_bytes(value)
    end = text_bytes(end)
    return b"".join(line + end for line in text[:lines])
