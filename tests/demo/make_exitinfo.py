#!/usr/bin/python3
"""Writes an exitinfo.bbs for one caller described in JSON.

    make_exitinfo.py CALLER.json EXITINFO.BBS

The description names the fields the verifier reads:

    {"name": "Joe Caller", "password": "Secret",
     "phone1": "703-555-0142", "phone2": "202-555-0199",
     "baud": 2400, "user_record_number": 17}

Texts are stored as the BBS stores them: a length byte, then the characters
in a room of fixed size (name 35, password 15, phone numbers 12), the rest
of the room NUL. Every other byte of the 453-byte record is 0.
"""

import json
import struct
import sys

RECORD_SIZE = 453
USER = 241  # the caller's user record inside the exchange record
FIELDS = {  # name: (offset in the exchange record, room)
    "name": (USER + 0, 35),
    "password": (USER + 62, 15),
    "phone1": (USER + 78, 12),
    "phone2": (USER + 91, 12),
}
BAUD_OFFSET = 0
USER_RECORD_NUMBER_OFFSET = 445


def counted(text, room):
    data = text.encode("cp437")
    if len(data) > room:
        raise ValueError("%r is longer than its room of %d" % (text, room))
    return bytes([len(data)]) + data.ljust(room, b"\0")


def exit_info(caller):
    record = bytearray(RECORD_SIZE)
    for key, (offset, room) in FIELDS.items():
        record[offset:offset + room + 1] = counted(caller.get(key, ""), room)
    struct.pack_into("<h", record, BAUD_OFFSET, int(caller.get("baud", 0)))
    struct.pack_into("<H", record, USER_RECORD_NUMBER_OFFSET,
                     int(caller.get("user_record_number", 0)))
    return bytes(record)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        caller = json.load(f)
    with open(argv[2], "wb") as f:
        f.write(exit_info(caller))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
