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
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import host_records  # noqa: E402

FIELDS = {"name": host_records.NAME, "password": host_records.PASSWORD,
          "phone1": host_records.PHONE1, "phone2": host_records.PHONE2}


def text(caller, key):
    """The field's text as the BBS stores it, in code page 437."""
    value = caller.get(key, "")
    data = value.encode("cp437")
    room = FIELDS[key][1]
    if len(data) > room:
        raise ValueError("%r is longer than its room of %d" % (value, room))
    return data


def exit_info(caller):
    user = host_records.user_record(**{key: text(caller, key) for key in FIELDS})
    return host_records.exit_info(user, baud=int(caller.get("baud", 0)),
                                  record_number=int(caller.get("user_record_number", 0)))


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
