#!/usr/bin/env bash
# The bash completion, loaded by bash-completion under the command's name,
# completes each word of a kelvor command line in a real bash: the command
# letters, the libraries, the source text of add, the new library of
# recover, and the variant numbers that the real kelvor lists for delete
# and export. Ends with 77, skipped, when bash-completion is not installed.
# Usage: completion.sh COMPLETION KELVOR
source "$(dirname "$0")/lib.sh"
completion=$1 kelvor=$2
loader=/usr/share/bash-completion/bash_completion
if [ ! -f "$loader" ]; then
  echo "SKIPPED: bash-completion is not installed (Debian package bash-completion)"
  exit 77
fi
make_temp
mkdir -p "$work/data/completions" "$work/home" "$work/lib/папка"
cp "$completion" "$work/data/completions/kelvor"

# The driver: a bash that loads bash-completion and, through it, kelvor's
# completion, then completes the words it is given as a command line whose
# last word is under the cursor, and prints the completions in byte order.
cat >"$work/driver.sh" <<'DRIVER'
source "$1" || exit 3
BASH_COMPLETION_USER_DIR=$2
shift 2
__load_completion kelvor || exit 4
[[ $(complete -p kelvor) == "complete -F _kelvor kelvor" ]] || exit 5
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
_kelvor kelvor "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
DRIVER

# expect EXPECTED WORD...: completing the command line kelvor WORD... in a
# UTF-8 locale gives the lines of EXPECTED, in byte order.
expect() {
  local expected=$1 got status=0
  shift
  got=$(cd "$work/lib" && env -i PATH="$(dirname "$kelvor"):$PATH" HOME="$work/home" \
    LC_ALL=C.UTF-8 bash --norc --noprofile "$work/driver.sh" "$loader" "$work/data" kelvor "$@") ||
    status=$?
  [ "$status" -eq 0 ] || fail "completing kelvor $* ended with $status"
  [ "$got" = "$expected" ] || fail "completing kelvor $*:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
}

# The library: 27 variants, more than a page of the list, numbers of one to
# three digits, added by kelvor itself.
numbers=(3 12 250 7 1 2 4 5 6 8 9 10 11 13 14 15 16 17 18 19 20 21 22 23 24 25 100)
for n in "${numbers[@]}"; do printf 'Вариант номер %d\n+заметка %d\n0\n' "$n" "$n"; done \
  >"$work/lib/тексты.txt"
(cd "$work/lib" && LC_ALL=C "$kelvor" a библиотека.var тексты.txt <<<y >/dev/null) ||
  fail "kelvor a could not make the library"
cp "$work/lib/библиотека.var" "$work/lib/урок(1).var"
cp "$work/lib/библиотека.var" "$work/lib/уроки.VAR"
cp "$work/lib/библиотека.var" "$work/lib/"$'\xa1\xa8\xa1\xab'.var  # "библ" in code page 866
printf 'Just a text file.\r\n' >"$work/lib/notes.txt"

all=$(printf '%s\n' "${numbers[@]}" | LC_ALL=C sort)
libraries=$(printf '%s\n' $'\xa1\xa8\xa1\xab'.var библиотека.var 'урок(1).var' папка уроки.VAR |
  LC_ALL=C sort)
files=$(cd "$work/lib" && printf '%s\n' * | LC_ALL=C sort)

expect "$(printf '%s\n' a c d e l p r)" ''
expect L L
expect "$libraries" l ''
expect "$libraries" c ''
expect "$libraries" A ''
expect библиотека.var d б
expect $'\xa1\xa8\xa1\xab'.var p $'\xa1'
expect "$files" a библиотека.var ''
expect "$all" d библиотека.var ''
expect "$(printf '%s\n' 2 20 21 22 23 24 25 250)" e библиотека.var 2
expect "$all" E $'\xa1\xa8\xa1\xab'.var ''
expect "$all" d 'урок\(1\).var' ''
expect "$all" e '"урок(1).var"' ''
expect "$(printf '%s\n' 10 100)" d "'урок(1).var'" 10
expect папка r библиотека.var ''
# Nothing where the command takes nothing, or the file is no library.
expect '' l библиотека.var ''
expect '' d notes.txt ''
expect '' d нет.var ''
expect '' x ''
expect '' a библиотека.var тексты.txt ''
echo "bash completion of kelvor: complete"
