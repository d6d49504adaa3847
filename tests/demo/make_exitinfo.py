#!/usr/bin/python3
"""Writes the host files of the demo node: exitinfo.bbs for one caller
described in JSON, and a users.bbs of the board's members with the caller's
record among them.

    make_exitinfo.py CALLER.json EXITINFO.BBS [MEMBERS.json USERS.BBS]

The caller's description names the fields the verifier reads, and the
flags he has now:

    {"name": "Joe Caller", "password": "Secret",
     "phone1": "703-555-0142", "phone2": "202-555-0199",
     "baud": 2400, "user_record_number": 3, "flags": ["A1"]}

The members file lists the other users in the order of their records:
{"members": [{"name": ..., "password": ..., "flags": [...]}, ...]}; the
caller's record goes in at user_record_number (counted from 0), the same
bytes as in exitinfo.bbs, as the BBS copies them there.

Texts are stored as the BBS stores them: a length byte, then the characters
in a room of fixed size (name 35, password 15, phone numbers 12), the rest
of the room NUL. Every other byte of the records is 0.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import host_records  # noqa: E402

FIELDS = {"name": host_records.NAME, "password": host_records.PASSWORD,
          "phone1": host_records.PHONE1, "phone2": host_records.PHONE2}


def text(user, key):
    """The field's text as the BBS stores it, in code page 437."""
    value = user.get(key, "")
    data = value.encode("cp437")
    room = FIELDS[key][1]
    if len(data) > room:
        raise ValueError("%r is longer than its room of %d" % (value, room))
    return data


def user_record(user):
    """The 158-byte users.bbs record of a user described as above."""
    record = host_records.user_record(**{key: text(user, key) for key in FIELDS if key in user})
    for flag in user.get("flags", []):
        record = host_records.flagged(record, flag, True)
    return record


def exit_info(caller):
    return host_records.exit_info(user_record(caller), baud=int(caller.get("baud", 0)),
                                  record_number=int(caller.get("user_record_number", 0)))


def users_file(caller, members):
    """users.bbs: the members' records with the caller's at his number."""
    number = int(caller.get("user_record_number", 0))
    if number > len(members):
        raise ValueError("the caller's user_record_number %d is past the %d members' records"
                         % (number, len(members)))
    records = [user_record(member) for member in members]
    records.insert(number, user_record(caller))
    return b"".join(records)


def main(argv):
    if len(argv) not in (3, 5):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        caller = json.load(f)
    with open(argv[2], "wb") as f:
        f.write(exit_info(caller))
    if len(argv) == 5:
        with open(argv[3], encoding="utf-8") as f:
            members = json.load(f)["members"]
        with open(argv[4], "wb") as f:
            f.write(users_file(caller, members))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
