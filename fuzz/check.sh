#!/usr/bin/env bash
# The fuzzing of the test command, the same on every run and every machine:
# builds the fuzz preset, then for each harness replays every input it has
# in the source tree (see seeds_of in lib.sh), saved crashes included, and
# then runs RUNS executions (100000 unless given) from that corpus with a
# fixed seed. Every harness runs at once, each in one process. Prints one
# line per harness; ends with exit code 1 when a harness failed.
# Usage: fuzz/check.sh [RUNS]
source "$(dirname "$0")/lib.sh"
runs=${1:-100000}
work=$build/check

# failed LOG WHAT: the result line of a harness that failed WHAT, and the
# end of its LOG; ends with 1.
failed() {
  echo "$name: FAILED $2 (see $1)"
  tail -n 40 "$1"
  return 1
}

# check NAME: replays and fuzzes harness NAME, logging in $work/NAME*.log;
# prints the result line, and ends with 1 on a failure.
check() {
  local name=$1 program=$build/fuzz/$1_fuzz
  local -a seeds inputs
  mapfile -t seeds < <(seeds_of "$name")
  mapfile -t inputs < <(find "${seeds[@]}" -type f | LC_ALL=C sort)
  "$program" "${inputs[@]}" >"$work/$name.replay.log" 2>&1 ||
    failed "$work/$name.replay.log" "replaying its ${#inputs[@]} inputs" || return 1
  mkdir "$work/$name"
  # New inputs go to the scratch directory first on the line, never into the
  # source tree. The same seed gives the same executions as long as the
  # addresses do not change: so no address randomisation, the corpus never
  # reloaded, and the same arguments and environment wherever the source
  # tree is, which lay out the stack.
  env -i PATH=/usr/bin:/bin TMPDIR="$TMPDIR" "${fixed_addresses[@]}" "$program" -seed=1 -runs="$runs" \
    -reload=0 -timeout=25 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    "$work/$name" "${seeds[@]}" >"$work/$name.log" 2>&1 ||
    failed "$work/$name.log" "fuzzing after replaying ${#inputs[@]} inputs" || return 1
  echo "$name: replayed ${#inputs[@]} inputs, then $runs executions from seed 1:" \
    "$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/$name.log" | tail -n 1), clean"
}

# Address randomisation off, where the system lets a process ask for it (a
# container may refuse); where not, the runs are still bounded and seeded.
fixed_addresses=(setarch -R)
if ! setarch -R true 2>/dev/null; then
  fixed_addresses=()
  echo "fuzz: address randomisation cannot be turned off here; the executions may differ between runs"
fi

build_harnesses
rm -rf "$work" && mkdir -p "$work"
declare -A pids
for name in $(harnesses); do
  check "$name" >"$work/$name.result" &
  pids[$name]=$!
done
status=0
for name in $(harnesses); do
  wait "${pids[$name]}" || status=1
  cat "$work/$name.result"
done
exit $status
