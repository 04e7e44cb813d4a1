#!/bin/sh
# Whole-process comparison of kelvor with sqlite3, cat and cp (see
# bench/README.md). Usage: bench/compare.sh [ROUNDS [--sizes N,N...]]
#
# Builds the release preset and the benchmark build (bench-switches),
# generates the source texts of 1000, 4000 and 16380 variants under
# build/bench/ (or under $KELVOR_BENCH_DIR), runs each command and its
# peers, and each speed-up on and off, interleaved ROUNDS times (20 unless
# told) and prints the tables. KELVOR_BENCH_CPUS=0,1 runs everything on
# those processors alone (taskset). Further arguments go to compare.py
# (--sizes 16380). A benchmark, not a test: nothing here is run by the
# test command.
set -eu

rounds=${1:-20}
case $rounds in
  ''|*[!0-9]*|0) echo "usage: bench/compare.sh [ROUNDS [--sizes N,N...]]" >&2; exit 2 ;;
esac
[ $# -eq 0 ] || shift

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

missing=
for tool in sqlite3 python3 cmake ninja ${KELVOR_BENCH_CPUS:+taskset}; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
  echo "bench/compare.sh: missing:$missing" >&2
  echo "install them with: apt-get install$(echo "$missing" | sed "s/ninja/ninja-build/")" >&2
  exit 1
fi

# The build says what it does on the standard error; the standard output
# carries the tables only.
cmake --preset release >&2
cmake --build --preset release >&2
cmake --preset bench-switches >&2
cmake --build --preset bench-switches >&2

dir=${KELVOR_BENCH_DIR:-$root/build/bench}
mkdir -p "$dir"
commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
filesystem=$(df -T "$dir" | awk 'NR == 2 { print $2 }')
pin=
[ -z "${KELVOR_BENCH_CPUS:-}" ] || pin="taskset -c $KELVOR_BENCH_CPUS"
echo "kelvor $commit (release build), $(sqlite3 --version | cut -d' ' -f1 | sed 's/^/sqlite3 /'), $($pin nproc) CPUs, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "scratch directory $dir ($filesystem)"
# Every row that names no locale runs in the C locale, the DOS face.
export LC_ALL=C
exec $pin python3 "$root/bench/compare.py" --kelvor "$root/build/release/src/app/kelvor" \
  --switches "$root/build/bench-switches/src/app/kelvor" --floor "$root/build/release/bench/io_floor" \
  --lean "$root/build/release/bench/lean_add" --dir "$dir" --rounds "$rounds" "$@"
