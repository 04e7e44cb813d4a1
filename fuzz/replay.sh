#!/usr/bin/env bash
# One harness of the test command: runs PROGRAM, harness NAME linked with
# replay_main.cc, on every input the source tree holds for NAME (see
# seeds_of in lib.sh), each once. A single allocation beyond 2 GiB is a
# finding, as it is in a campaign.
# Usage: fuzz/replay.sh NAME PROGRAM
source "$(dirname "$0")/lib.sh"
name=${1:?usage: fuzz/replay.sh NAME PROGRAM} program=${2:?usage: fuzz/replay.sh NAME PROGRAM}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=2048"
mapfile -t seeds < <(seeds_of "$name")
echo "$name: the inputs of ${seeds[*]}"
exec "$program" "${seeds[@]}"
