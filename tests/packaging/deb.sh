#!/usr/bin/env bash
# cpack builds a Debian package of the project's version whose unpacked
# contents are a working kelvor with its manual pages, documents and bash
# completion.
# Usage: deb.sh CPACK BUILD_DIR SOURCE_DIR VERSION
source "$(dirname "$0")/lib.sh"
cpack=$1 build_dir=$2 source_dir=$3 version=$4
make_temp
build_package "$cpack" "$build_dir"

# field NAME: the control field NAME of the package.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelvor ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
field Maintainer | grep -q '^kelvor developers <[^@ ]*@[^@ ]*\.[^@ ]*>$' ||
  fail "the Maintainer '$(field Maintainer)' does not name the project with a mail address"
field Depends | grep -q 'libc6' || fail "Depends lacks libc6: '$(field Depends)'"
# kelvor speaks UTF-8 at a UTF-8 terminal itself: the package wants no luit.
for relation in Depends Recommends Suggests; do
  ! field "$relation" | grep -qi luit || fail "$relation names luit: '$(field "$relation")'"
done
[ "$(field Description | wc -l)" -gt 1 ] || fail "no long description"
# A line of the long description indented by more than one blank shows
# verbatim, unwrapped.
! field Description | tail -n +2 | grep -q '^  ' || fail "the long description is indented twice"
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read the control part"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
doc=$root/usr/share/doc/kelvor
expect_gzipped "$root/usr/share/man/man1/kelvor.1.gz" "$build_dir/man/kelvor.1"
expect_gzipped "$root/usr/share/man/ru/man1/kelvor.1.gz" "$build_dir/man/ru/kelvor.1"
expect_file "$doc/README.md" "$source_dir/README.md"
expect_file "$doc/copyright" "$source_dir/packaging/copyright"
expect_file "$root/usr/share/bash-completion/completions/kelvor" \
  "$source_dir/packaging/kelvor.bash-completion"
expect_gzipped "$doc/changelog.gz" "$build_dir/packaging/changelog"
[ "$(gzip -dc "$doc/changelog.gz" | head -n 1)" = "kelvor ($version) unstable; urgency=medium" ] ||
  fail "the changelog does not begin with version $version"
expect_runs "$root/usr/bin/kelvor"
echo "package $(basename "$deb"): complete"
