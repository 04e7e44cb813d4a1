#!/usr/bin/env bash
# Prints what the crash matrix covered in the last test run of a build
# directory: one line a case and the sum. ctest keeps the output of passed
# tests only in its log, so this brings the figures to the console.
set -euo pipefail
log="${1:-build/dev}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "crash matrix: no test log at $log" >&2; exit 1; }
grep -a -E '^crash matrix [^ ]+: ' "$log" | grep -v '^crash matrix total:' | sort -u |
  awk '{ print; points += $6; errors += $9; bad += $12; cases++ }
       END { printf "crash matrix, all cases: %d cases, %d crash points, %d injected errors, %d outcomes neither old nor new\n", cases, points, errors, bad;
             exit bad != 0 }'
