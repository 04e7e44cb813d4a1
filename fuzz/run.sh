#!/bin/sh
# Builds the fuzz preset and runs every harness for SECONDS seconds each,
# seeded from fuzz/corpus/<harness>/ and the directories fuzz/seeds.txt
# names, and prints the executions each made. New inputs go to
# build/fuzz/corpus/<harness>/, crashing ones to build/fuzz/artifacts/.
# Ends with exit code 1 when a harness failed.
set -eu

seconds=${1:?usage: fuzz/run.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

cd "$root"
# The harnesses write their files in a temporary directory; one in memory
# makes them several times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
cmake --preset fuzz >/dev/null
cmake --build "$build" --target fuzz_harnesses >/dev/null

# The seed directories of harness $1 that exist.
seeds_of() {
  [ -d "fuzz/corpus/$1" ] && echo "$root/fuzz/corpus/$1"
  grep -v '^#' fuzz/seeds.txt | while read -r harness dir; do
    [ "$harness" = "$1" ] && [ -d "$dir" ] && echo "$root/$dir"
  done
  return 0
}

status=0
for source in fuzz/*_fuzz.cc; do
  name=$(basename "$source" _fuzz.cc)
  mkdir -p "$build/corpus/$name" "$build/artifacts"
  log=$build/$name.log
  # shellcheck disable=SC2046
  if "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" $(seeds_of "$name") \
      >"$log" 2>&1; then
    result=clean
  else
    result="FAILED (see $log)"
    status=1
    tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$name: ${runs:-0} executions in $seconds s, $result"
done
exit $status
