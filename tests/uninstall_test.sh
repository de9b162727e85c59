#!/bin/bash
# Installs into a prefix of the test's own from a build of its own, runs
# what may come in between (an install elsewhere, as the install test
# makes, cpack, a reconfigure, a second install), and uninstalls: exactly
# what the install put there goes, and the folders that it made; a folder
# that stood before and another package's file stay.  The same with
# DESTDIR, taken back with the same DESTDIR.
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-uninstall.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "uninstall test: $*" >&2; exit 1; }
build=$work/build prefix=$work/prefix

cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKALVERON_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j4 >/dev/null

# What stood before: an empty folder the install also uses, and another
# package's program.
mkdir -p "$prefix/share/man/man3" "$prefix/bin"
echo 'another package' >"$prefix/bin/other-tool"
tree() { (cd "$1" && find . | LC_ALL=C sort); }
before=$(tree "$prefix")

cmake --install "$build" >/dev/null
[ -x "$prefix/bin/kalveron" ] || fail "nothing was installed"
cmake --install "$build" --prefix "$work/elsewhere" >/dev/null
(cd "$build" && cpack >/dev/null)
cmake "$build" >/dev/null
cmake --install "$build" >/dev/null
cmake --build "$build" --target uninstall >/dev/null
[ "$(tree "$prefix")" = "$before" ] ||
    fail "left behind or removed: $(diff <(echo "$before") <(tree "$prefix") || true)"
[ "$(cat "$prefix/bin/other-tool")" = 'another package' ] ||
    fail "another package's file was changed"
[ -x "$work/elsewhere/bin/kalveron" ] || fail "the install elsewhere was removed"
if cmake --build "$build" --target uninstall >/dev/null 2>&1; then
    fail "a second uninstall found something to take back"
fi

# With DESTDIR: every folder under it was made by the install.
dest=$work/dest
DESTDIR=$dest cmake --install "$build" >/dev/null
[ -x "$dest$prefix/bin/kalveron" ] || fail "nothing was installed under DESTDIR"
cmake --build "$build" --target uninstall >/dev/null 2>&1 &&
    fail "an uninstall without DESTDIR took back the DESTDIR install"
DESTDIR=$dest cmake --build "$build" --target uninstall >/dev/null
[ ! -e "$dest" ] || fail "left under DESTDIR: $(tree "$dest")"
[ "$(tree "$prefix")" = "$before" ] || fail "the DESTDIR uninstall touched the prefix"
