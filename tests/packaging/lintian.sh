#!/usr/bin/env bash
# lintian finds nothing at all to say about the Debian package cpack makes.
# Ends with 77, skipped, when lintian is not installed.
# Usage: lintian.sh CPACK BUILD_DIR
source "$(dirname "$0")/lib.sh"
cpack=$1 build_dir=$2
if ! command -v lintian >/dev/null; then
  echo "SKIPPED: lintian is not installed (Debian package lintian)"
  exit 77
fi
make_temp
build_package "$cpack" "$build_dir"

# As root lintian warns that it runs as root, whatever the package.
as_root=()
[ "$(id -u)" -ne 0 ] || as_root=(--allow-root)
# lintian keeps files of its own in TMPDIR and leaves some behind: they go
# into the temporary directory, which goes at exit.
mkdir "$work/tmp"
status=0
TMPDIR=$work/tmp lintian "${as_root[@]}" --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/lintian.out" ]; then
  fail "lintian exited with $status:"$'\n'"$(cat "$work/lintian.out")"
fi
echo "lintian on $(basename "$deb"): nothing to say"
