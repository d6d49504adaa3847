#!/bin/sh
# The door command of one node: the BBS runs this with the caller on line,
# after it has written the caller's drop file into the node's directory. It
# runs ringhold there and, when the caller was validated (exit code 0),
# raises the caller's access with bitlatch: the flag below. It always ends
# with ringhold's exit code (see ringhold(1); bitlatch(1) for the flags).
#
# Which caller bitlatch marks follows DROPFILE in rv.cfg, read as the door
# reads it, never which files lie in the directory (an old exitinfo.bbs
# beside a DOOR.SYS names an earlier caller):
#  - exitinfo.bbs (DROPFILE not given, empty or EXITINFO.BBS): "bitlatch a5
#    on EXIT", the caller's record in users.bbs by its number, and
#    exitinfo.bbs.
#  - DOOR.SYS with a users.bbs here: the caller by the name on DOOR.SYS
#    line 10, blanks as "_". bitlatch changes the FIRST user in users.bbs
#    of that name, the letters a to z matched in either case: see that two
#    users' names never differ in case alone. A name bitlatch would take for
#    something else, or not at all, is refused: empty, EXIT, AFTER or ALL in
#    any case, one holding "_" or a control byte, one over 35 bytes.
#  - DOOR.SYS and no users.bbs: the host keeps its users in a base of its
#    own; put its command at HOST COMMAND below.
# bitlatch has set the flag when it ends with its closing line and reported
# neither a name not found nor a runtime error; otherwise a line on
# standard error says the flag was not set.

flag=a5

cd "$(dirname "$0")" || exit 1
ringhold
code=$?
[ "$code" -eq 0 ] || exit "$code"

# Bytes, not characters: a name's length, and a to z the only letters.
LC_ALL=C
export LC_ALL

say() {
  printf 'door.sh: %s\n' "$*" >&2
}

# The file of this directory that a DOS name means, as the programs find
# it: the name as written, else the first in byte order of the entries
# that match $2, the name's pattern with the letters in either case.
dos_file() {
  if [ -e "$1" ] || [ -L "$1" ]; then
    printf '%s\n' "$1"
    return
  fi
  for entry in $2; do
    # shellcheck disable=SC2254 # $2 is the pattern
    case $entry in $2) printf '%s\n' "$entry" ;; esac
  done | sort | sed -n 1p
}

# DROPFILE of rv.cfg ($1) as the door reads it: a line ends at LF (a CR
# before it is dropped), a Ctrl-Z ends the text, "%" starts a comment line;
# the keyword, in any case, is all before the first blank and the value all
# after it; the last DROPFILE line counts; a to z are upper-cased.
drop_file_setting() {
  # The Ctrl-Z appended ends the text as the door ends it, and tells a
  # last line without a line end, which keeps a CR at its end.
  { cat -- "$1"; printf '\032'; } | awk '
    {
      line = $0
      end = index(line, "\032")
      if (end) line = substr(line, 1, end - 1)
      else sub(/\r$/, "", line)
      blank = index(line, " ")
      if (substr(line, 1, 1) != "%" && blank &&
          toupper(substr(line, 1, blank - 1)) == "DROPFILE")
        value = toupper(substr(line, blank + 1))
      if (end) exit
    }
    END { printf "%s", value }'
}

# The caller's name from DOOR.SYS ($1) as the door reads it: line 10, lines
# ending at CR LF, LF or CR, blanks cut at both ends. Fails (exit code 3)
# when the line holds a control byte.
door_sys_name() {
  awk '
    {
      record = $0
      sub(/\r$/, "", record)
      count = split(record, part, "\r")
      if (count == 0) { count = 1; part[1] = "" }
      for (i = 1; i <= count; i++)
        if (++number == 10) { name = part[i]; exit }
    }
    END {
      for (i = 1; i <= length(name); i++)
        if (substr(name, i, 1) < " ") exit 3
      sub(/^ +/, "", name)
      sub(/ +$/, "", name)
      printf "%s", name
    }' <"$1"
}

# Runs bitlatch on the target $1 (EXIT, or a name with "_" for blanks), its
# output on standard output as ever; says so when the flag was not set.
run_bitlatch() {
  output=$(bitlatch "$flag" on "$1")
  status=$?
  printf '%s\n' "$output"
  nl='
'
  case $nl$(printf '%s\n' "$output" | tr -d '\r')$nl in
    *"${nl}Runtime error "*)
      say "flag $flag not set: bitlatch reported a runtime error (exit code $status)" ;;
    *"' not found in users.bbs. Exiting without doing anything.$nl"*)
      say "flag $flag not set: bitlatch found no user of the caller's name in users.bbs" ;;
    *"${nl}Thanks for using Bitlatch...$nl"*) ;;
    *)
      say "flag $flag not set: bitlatch did not finish its change (exit code $status)" ;;
  esac
}

# Under DOOR.SYS: the caller by name, when the name is one bitlatch takes
# as a user's name.
mark_door_sys_caller() {
  door_sys=$(dos_file DOOR.SYS '[Dd][Oo][Oo][Rr].[Ss][Yy][Ss]')
  if [ -z "$door_sys" ] || [ ! -f "$door_sys" ] || [ ! -r "$door_sys" ]; then
    say "flag $flag not set: no DOOR.SYS can be read here"
    return
  fi
  if ! name=$(door_sys_name "$door_sys"); then
    say "flag $flag not set: the caller's name on $door_sys line 10 holds a control byte"
    return
  fi
  why=
  case $name in
    '') why="is empty" ;;
    *_*) why="holds \"_\", which bitlatch reads as a blank" ;;
  esac
  # shellcheck disable=SC2018,SC2019 # a to z alone, as bitlatch folds them
  case $(printf '%s' "$name" | tr a-z A-Z) in
    EXIT | AFTER | ALL) why="is $name, which bitlatch takes for its special name" ;;
  esac
  [ "${#name}" -le 35 ] || why="is longer than the 35 bytes bitlatch takes"
  if [ -n "$why" ]; then
    say "flag $flag not set: the caller's name on $door_sys line 10 $why"
    return
  fi
  run_bitlatch "$(printf '%s' "$name" | tr ' ' _)"
}

# Under DOOR.SYS with no users.bbs here.
mark_in_host_user_base() {
  # HOST COMMAND: the host's own command that raises the caller's access
  # goes here, in place of the line below (the caller is the one its
  # DOOR.SYS names).
  say "no users.bbs here: the host keeps its own user base; flag $flag is for its command (HOST COMMAND in door.sh)"
}

settings=$(dos_file rv.cfg '[Rr][Vv].[Cc][Ff][Gg]')
if [ -z "$settings" ] || [ ! -f "$settings" ] || [ ! -r "$settings" ]; then
  say "flag $flag not set: no rv.cfg can be read here to name the drop file"
else
  case $(drop_file_setting "$settings") in
    '' | EXITINFO.BBS) run_bitlatch EXIT ;;
    DOOR.SYS)
      if [ -n "$(dos_file users.bbs '[Uu][Ss][Ee][Rr][Ss].[Bb][Bb][Ss]')" ]; then
        mark_door_sys_caller
      else
        mark_in_host_user_base
      fi
      ;;
    *) say "flag $flag not set: DROPFILE in $settings is neither EXITINFO.BBS nor DOOR.SYS" ;;
  esac
fi
exit "$code"
