# shellcheck shell=bash
# Shared by run.sh and replay.sh: the build of the harnesses, their names,
# their seed directories and the temporary directory they write in.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=build/fuzz

# The harnesses write their files in a temporary directory; one in memory
# makes them several times faster.
if [ -z "${TMPDIR:-}" ]; then
  TMPDIR=/tmp
  [ -d /dev/shm ] && [ -w /dev/shm ] && TMPDIR=/dev/shm
fi
export TMPDIR

# build_harnesses: configures and builds the fuzz preset, printing the
# build's steps as they go.
build_harnesses() {
  cmake --preset fuzz >/dev/null
  cmake --build "$build" --target fuzz_harnesses
  mkdir -p "$build/artifacts"
}

# harnesses: the name of every harness, fuzz/NAME_fuzz.cc.
harnesses() {
  local source
  for source in fuzz/*_fuzz.cc; do basename "$source" _fuzz.cc; done
}

# seeds_of NAME: the directories of the source tree that hold inputs of
# harness NAME and exist, relative to its root: fuzz/corpus/NAME,
# fuzz/crashes/NAME and those fuzz/seeds.txt names.
seeds_of() {
  local harness dir
  for dir in "fuzz/corpus/$1" "fuzz/crashes/$1"; do
    [ -d "$dir" ] && echo "$dir"
  done
  grep -v '^#' fuzz/seeds.txt | while read -r harness dir; do
    [ "$harness" = "$1" ] && [ -d "$dir" ] && echo "$dir"
  done
  return 0
}
