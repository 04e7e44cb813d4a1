#!/usr/bin/env bash
# Checks the #include lines of the sources under SRC_DIR: every include
# points at a subsystem below the includer's own (or at its own), in the
# order of the top CMakeLists.txt, and at one the includer's subsystem
# links with (its CMakeLists.txt, directly or through another), and no
# files include each other round in a circle. A file's header and its
# source count as one: a.h including b.h while b.cc includes a.h is a
# circle too.
# Usage: include_graph.sh SRC_DIR
set -euo pipefail
src=${1:?usage: include_graph.sh SRC_DIR}
cd "$src"

# The subsystems, lowest first.
order=(platform textutil storage model textformats dialogue commands app)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

# The subsystems each one links with, directly or through another: its
# own CMakeLists.txt names those it links with directly.
links_of() {
  sed -n -E "s/^(kelvor_subsystem\($1|target_link_libraries\(kelvor_$1 PUBLIC)( DEPS)? ?([^)]*)\).*/\3/p" \
    "$1/CMakeLists.txt" | sed 's/kelvor_//g'
}
declare -A reach
for name in "${order[@]}"; do
  reach[$name]=" "
  for linked in $(links_of "$name"); do reach[$name]+="$linked ${reach[$linked]:-} "; done
done

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
status=0
while IFS= read -r file; do
  from=${file%.*}
  while IFS= read -r included; do
    to=${included%.*}
    [ "$to" = "$from" ] && continue
    # The test support and the libraries' headers are no part of src/.
    [ -n "${rank[${to%%/*}]:-}" ] || continue
    if [ ! -e "$included" ]; then
      echo "$file: includes $included, which is not there" >&2
      status=1
      continue
    fi
    echo "$from $to" >>"$edges"
    if [ "${rank[${to%%/*}]}" -gt "${rank[${from%%/*}]}" ]; then
      echo "$file: includes $included of a subsystem above its own" >&2
      status=1
    elif [ "${to%%/*}" != "${from%%/*}" ] && [[ "${reach[${from%%/*}]}" != *" ${to%%/*} "* ]]; then
      echo "$file: includes $included of a subsystem ${from%%/*} does not link with" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort)

# tsort names every file of a circle it meets and fails.
if ! tsort "$edges" >/dev/null 2>"$edges.loops"; then
  echo "files that include each other round in a circle:" >&2
  cat "$edges.loops" >&2
  status=1
fi
rm -f "$edges.loops"
exit $status
