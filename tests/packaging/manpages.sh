#!/usr/bin/env bash
# The manual pages format without a single warning and render with man.
# Usage: manpages.sh MAN_DIR   (the directory holding kelvor.1 and ru/kelvor.1)
source "$(dirname "$0")/lib.sh"
man_dir=$1
make_temp

# quiet NAME COMMAND...: COMMAND succeeds and writes nothing at all.
quiet() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>&1 || fail "$name: $* exited with $?: $(cat "$work/$name.out")"
  [ ! -s "$work/$name.out" ] || fail "$name: $* warned:"$'\n'"$(cat "$work/$name.out")"
}

# renders NAME PAGE HEADING: man -l formats PAGE for a UTF-8 terminal with no
# message on stderr, and the text shows the section HEADING.
renders() {
  local name=$1 page=$2 heading=$3
  env -i PATH="$PATH" LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat \
    man -l "$page" >"$work/$name.txt" 2>"$work/$name.err" ||
    fail "$name: man -l exited with $?: $(cat "$work/$name.err")"
  [ ! -s "$work/$name.err" ] || fail "$name: man -l warned:"$'\n'"$(cat "$work/$name.err")"
  [ -s "$work/$name.txt" ] || fail "$name: man -l gave no text"
  grep -q -x "$heading" "$work/$name.txt" || fail "$name: no section $heading in the rendered page"
}

english=$man_dir/kelvor.1
russian=$man_dir/ru/kelvor.1

# A page without a coding line is read as Latin-1: the English page must be
# plain ASCII. The Russian page is UTF-8 and says so in its first line.
LC_ALL=C grep -q -n -P '[^\x00-\x7F]' "$english" && fail "$english holds non-ASCII bytes"
iconv -f UTF-8 -t UTF-8 "$russian" >/dev/null || fail "$russian is not valid UTF-8"
head -n 1 "$russian" | grep -q 'coding: UTF-8' || fail "$russian lacks its coding line"

quiet english-groff groff -man -ww -z "$english"
quiet english-groff-utf8 groff -man -Tutf8 -ww -z "$english"
quiet russian-groff-utf8 groff -k -man -Tutf8 -ww -z "$russian"

renders english "$english" "EXIT STATUS"
renders russian "$russian" "КОДЫ ВОЗВРАТА"
echo "manual pages: clean"
