#!/usr/bin/env bash
# cpack builds a Debian package whose unpacked contents are a working kelvor
# with its manual pages and documents.
# Usage: deb.sh CPACK BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
cpack=$1 build_dir=$2 source_dir=$3
make_temp

"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack exited with $?:"$'\n'"$(cat "$work/cpack.log")"
shopt -s nullglob
packages=("$work"/out/*.deb)
[ ${#packages[@]} -eq 1 ] || fail "cpack made ${#packages[@]} packages: ${packages[*]}"
deb=${packages[0]}

# field NAME: the control field NAME of the package.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelvor ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Depends | grep -q 'libc6' || fail "Depends lacks libc6: '$(field Depends)'"
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long description"
# A line of the long description indented by more than one blank shows
# verbatim, unwrapped.
! field Description | tail -n +2 | grep -q '^  ' || fail "the long description is indented twice"
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read the control part"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
expect_file "$root/usr/share/man/man1/kelvor.1" "$source_dir/man/kelvor.1"
expect_file "$root/usr/share/man/ru/man1/kelvor.1" "$source_dir/man/ru/kelvor.1"
expect_file "$root/usr/share/doc/kelvor/README.md" "$source_dir/README.md"
expect_runs "$root/usr/bin/kelvor"
echo "package $(basename "$deb"): complete"
