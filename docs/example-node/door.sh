#!/bin/sh
# The door command of one node: the BBS runs this with the caller on line,
# after it has written exitinfo.bbs into the node's directory. Adjust the
# directory and the flag; see ringhold(1) for the exit codes.
cd "$(dirname "$0")" || exit 1
ringhold
code=$?
case $code in
  0) bitlatch a5 on EXIT ;;  # validated: the flag that raises the caller's access
esac
exit $code
