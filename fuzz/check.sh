#!/usr/bin/env bash
# The fuzzing of the test command, the same on every run and every machine:
# builds the fuzz preset, showing its progress, then for each harness runs
# every input it has in the source tree once (see seeds_of in lib.sh), saved
# crashes included. It makes no new executions: those are fuzz/run.sh's
# campaigns, whose finds go into the source tree. Every harness runs at once,
# each in one process. Prints one line per harness; ends with exit code 1
# when a harness failed.
# Usage: fuzz/check.sh
source "$(dirname "$0")/lib.sh"
work=$build/check

# replay NAME: runs every input of harness NAME once, logging in
# $work/NAME.log; prints the result line, and ends with 1 on a failure.
replay() {
  local name=$1 log=$work/$1.log
  local -a seeds inputs
  mapfile -t seeds < <(seeds_of "$name")
  mapfile -t inputs < <(find "${seeds[@]}" -type f | LC_ALL=C sort)
  if ! "$build/fuzz/${name}_fuzz" -timeout=25 "${inputs[@]}" >"$log" 2>&1; then
    echo "$name: FAILED replaying its ${#inputs[@]} inputs (see $log)"
    tail -n 40 "$log"
    return 1
  fi
  echo "$name: replayed ${#inputs[@]} inputs, clean"
}

echo "fuzz: building the harnesses in $build"
build_harnesses
rm -rf "$work" && mkdir -p "$work"
declare -A pids
for name in $(harnesses); do
  replay "$name" >"$work/$name.result" &
  pids[$name]=$!
done
status=0
for name in $(harnesses); do
  wait "${pids[$name]}" || status=1
  cat "$work/$name.result"
done
exit $status
