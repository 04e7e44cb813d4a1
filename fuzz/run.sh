#!/usr/bin/env bash
# A fuzzing campaign, to find new faults: builds the fuzz preset and runs
# every harness in turn for SECONDS seconds with WORKERS processes (as many
# as there are cores unless given), seeded from the inputs of the source
# tree (see seeds_of in lib.sh) and a random seed. Prints the executions and
# the seconds each harness ran. New inputs go to build/fuzz/corpus/<harness>/,
# crashing ones to build/fuzz/artifacts/. Ends with exit code 1 when a
# harness failed.
# Usage: fuzz/run.sh SECONDS [WORKERS]
source "$(dirname "$0")/lib.sh"
seconds=${1:?usage: fuzz/run.sh SECONDS [WORKERS]}
workers=${2:-$(nproc)}

# campaign NAME: runs harness NAME; prints its result line, and ends with
# 1 when it failed.
campaign() {
  local name=$1 log=$build/$1.log start result=clean status=0
  mkdir -p "$build/corpus/$name"
  start=$(date +%s)
  # shellcheck disable=SC2046
  "$build/fuzz/${name}_fuzz" -fork="$workers" -max_total_time="$seconds" -timeout=25 \
    -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" $(seeds_of "$name") \
    >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || result="FAILED (see $log)"
  echo "$name: $(executions "$log") executions$(ran_for $(($(date +%s) - start))), $result"
  [ "$status" -eq 0 ] || tail -n 40 "$log"
  return "$status"
}

# executions LOG: the executions the last status line of LOG counts.
executions() {
  local count
  count=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$1" | tail -n 1)
  echo "${count:-0}"
}

# ran_for ELAPSED: " in ELAPSED s" when the harness ran its whole time,
# ", stopped after ELAPSED s" when it ended before.
ran_for() {
  if [ "$1" -ge "$seconds" ]; then echo " in $1 s"; else echo ", stopped after $1 s"; fi
}

build_harnesses
status=0
for name in $(harnesses); do
  campaign "$name" || status=1
done
exit $status
