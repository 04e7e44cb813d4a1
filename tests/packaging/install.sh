#!/usr/bin/env bash
# cmake --install into a temporary prefix gives a working kelvor with its
# manual pages, documents and bash completion.
# Usage: install.sh CMAKE BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
cmake=$1 build_dir=$2 source_dir=$3
make_temp
prefix=$work/prefix

"$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install exited with $?:"$'\n'"$(cat "$work/install.log")"

doc=$prefix/share/doc/kelvor
expect_gzipped "$prefix/share/man/man1/kelvor.1.gz" "$build_dir/man/kelvor.1"
expect_gzipped "$prefix/share/man/ru/man1/kelvor.1.gz" "$build_dir/man/ru/kelvor.1"
expect_file "$doc/README.md" "$source_dir/README.md"
expect_file "$doc/copyright" "$source_dir/packaging/copyright"
expect_file "$prefix/share/bash-completion/completions/kelvor" \
  "$source_dir/packaging/kelvor.bash-completion"
expect_gzipped "$doc/changelog.gz" "$build_dir/packaging/changelog"
if [ -d "$source_dir/examples" ]; then
  diff -r -x .gitattributes "$source_dir/examples" "$doc/examples" ||
    fail "the installed examples differ from $source_dir/examples"
fi
expect_runs "$prefix/bin/kelvor"

# man finds the pages by name under the prefix.
found=$(env -i PATH="$PATH" LC_ALL=C.UTF-8 man -M "$prefix/share/man" -w kelvor)
[ "$found" = "$prefix/share/man/man1/kelvor.1.gz" ] || fail "man -w kelvor gave '$found'"
found=$(env -i PATH="$PATH" LC_ALL=C.UTF-8 man -M "$prefix/share/man/ru" -w kelvor)
[ "$found" = "$prefix/share/man/ru/man1/kelvor.1.gz" ] || fail "man -w kelvor (ru) gave '$found'"
echo "install into $prefix: complete"
