# Shared by the packaging tests: a temporary directory removed at exit,
# failure reports, the Debian package, and the checks of installed files.

set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# make_temp: sets $work to a new temporary directory, removed at exit.
make_temp() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-packaging.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# expect_file INSTALLED SOURCE: INSTALLED exists and has SOURCE's bytes.
expect_file() {
  [ -f "$1" ] || fail "missing $1"
  cmp -s "$1" "$2" || fail "$1 differs from $2"
}

# expect_gzipped INSTALLED PLAIN: INSTALLED is PLAIN gzipped, without the
# name or time stamp of the file it was made from.
expect_gzipped() {
  [ -f "$1" ] || fail "missing $1"
  gzip -dc "$1" | cmp -s - "$2" || fail "$1 does not unpack to $2"
  # The flags byte and the four bytes of the time stamp.
  [ "$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')" = 0000000000 ] ||
    fail "$1 carries a file name or time stamp"
}

# build_package CPACK BUILD_DIR: sets $deb to the one Debian package that
# cpack makes from BUILD_DIR, in the temporary directory.
build_package() {
  "$1" -G DEB --config "$2/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack exited with $?:"$'\n'"$(cat "$work/cpack.log")"
  shopt -s nullglob
  local packages=("$work"/out/*.deb)
  [ ${#packages[@]} -eq 1 ] || fail "cpack made ${#packages[@]} packages: ${packages[*]}"
  deb=${packages[0]}
}

# expect_runs BINARY: run without arguments, from an empty directory and
# without a controlling terminal, it exits with 0 and prints something.
expect_runs() {
  local binary=$1 run_dir status=0
  [ -x "$binary" ] || fail "$binary is not an executable file"
  run_dir=$(mktemp -d "$work/run.XXXXXX")
  (cd "$run_dir" && setsid -w "$binary" </dev/null >"$run_dir.out" 2>"$run_dir.err") || status=$?
  [ "$status" -eq 0 ] || fail "$binary exited with $status: $(cat "$run_dir.err")"
  [ -s "$run_dir.out" ] || fail "$binary printed nothing"
  [ -z "$(ls -A "$run_dir")" ] || fail "$binary left files behind: $(ls -A "$run_dir")"
}
