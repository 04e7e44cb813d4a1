#!/usr/bin/env bash
# The manual pages, as the build makes them, name the project's version,
# format without a single warning and render with man.
# Usage: manpages.sh MAN_DIR VERSION   (MAN_DIR holds kelvor.1 and ru/kelvor.1)
source "$(dirname "$0")/lib.sh"
man_dir=$1 version=$2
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

for page in "$english" "$russian"; do
  grep -q "^\.TH KELVOR 1 [0-9-]* \"kelvor $version\" " "$page" ||
    fail "the .TH line of $page does not name kelvor $version"
done

quiet english-groff groff -man -ww -z "$english"
quiet english-groff-utf8 groff -man -Tutf8 -ww -z "$english"
quiet russian-groff-utf8 groff -k -man -Tutf8 -ww -z "$russian"

renders english "$english" "EXIT STATUS"
renders russian "$russian" "КОДЫ ВОЗВРАТА"
echo "manual pages: clean"
