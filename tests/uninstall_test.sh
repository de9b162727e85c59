#!/bin/bash
# Installs from a build of the test's own and uninstalls.  The round trip:
# exactly what the install put there goes, and the folders that it made; a
# folder that stood before and another package's file stay, whatever ran in
# between (cpack, a reconfigure, a second install); each install is taken
# back in turn, the last first, and then the uninstall says what to do.  The
# same under DESTDIR.  Then a table of trees changed after the install: a
# swapped prefix, a link or folder of another user on the way, an installed
# file or folder replaced by a link, another package's file in a folder that
# the install made, a prefix with glob characters.
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-uninstall.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "uninstall test: $*" >&2; exit 1; }
build=$work/build prefix=$work/prefix
unset KALVERON_UNRECORDED_INSTALL

cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKALVERON_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j4 >/dev/null
install_into() { cmake --install "$build" --prefix "$1" >/dev/null; }
uninstall() { cmake --build "$build" --target uninstall >"$work/said" 2>&1; }
tree() { (cd "$1" && find . | LC_ALL=C sort); }
# What a file or tree holds: its names, kinds and bytes.
holds() { find "$1" -printf '%P %y %l\n' | LC_ALL=C sort; find "$1" -type f -exec md5sum {} +; }

# What stood before: an empty folder the install also uses, and another
# package's program.
mkdir -p "$prefix/share/man/man3" "$prefix/bin"
echo 'another package' >"$prefix/bin/other-tool"
before=$(tree "$prefix")

cmake --install "$build" >/dev/null
[ -x "$prefix/bin/kalveron" ] || fail "nothing was installed"
install_into "$work/elsewhere"
(cd "$build" && cpack >/dev/null)
cmake "$build" >/dev/null
cmake --install "$build" >/dev/null
uninstall || fail "the uninstall failed: $(cat "$work/said")"
[ "$(tree "$prefix")" = "$before" ] ||
    fail "left behind or removed: $(diff <(echo "$before") <(tree "$prefix") || true)"
[ "$(cat "$prefix/bin/other-tool")" = 'another package' ] ||
    fail "another package's file was changed"
[ -x "$work/elsewhere/bin/kalveron" ] || fail "the install before the last was removed"
uninstall || fail "the install into another prefix was not taken back: $(cat "$work/said")"
[ ! -e "$work/elsewhere" ] || fail "left elsewhere: $(tree "$work/elsewhere")"
[ -d "$build/_CPack_Packages" ] || fail "cpack staged nothing"
uninstall && fail "a third uninstall found something to take back"
grep -q 'no install from this build folder is recorded.*with the DESTDIR it was made with' \
    "$work/said" || fail "the uninstall did not say what to do: $(cat "$work/said")"

# With DESTDIR: every folder under it was made by the install.
dest=$work/dest
DESTDIR=$dest cmake --install "$build" >/dev/null
[ -x "$dest$prefix/bin/kalveron" ] || fail "nothing was installed under DESTDIR"
uninstall && fail "an uninstall without DESTDIR took back the DESTDIR install"
DESTDIR=$dest uninstall || fail "the DESTDIR uninstall failed: $(cat "$work/said")"
[ ! -e "$dest" ] || fail "left under DESTDIR: $(tree "$dest")"
[ "$(tree "$prefix")" = "$before" ] || fail "the DESTDIR uninstall touched the prefix"

# Trees changed after the install.  Each case installs into $case/...,
# changes the tree (its "after" step), uninstalls and checks the status,
# what was said, and that the path "kept" still holds what it held.
# A change made as another user needs root.
root_only() { [ "$(id -u)" = 0 ]; }
run_case() {
    local name=$1 into=$2 after=$3 status=$4 said=$5 kept=$6
    local case=$work/case-$name
    mkdir -p "$case/shared" "$case/via-target"
    ln -s via-target "$case/via"
    install_into "$case/$into"
    (cd "$case" && eval "$after")
    local kept_before got=0
    kept_before=$(holds "$case/$kept")
    uninstall || got=1
    [ "$got" = "$status" ] ||
        fail "$name: the uninstall's status was not $status: $(cat "$work/said")"
    grep -q -- "$said" "$work/said" ||
        fail "$name: the uninstall did not say \"$said\": $(cat "$work/said")"
    [ "$(holds "$case/$kept")" = "$kept_before" ] || fail "$name: changed what it kept:
$(diff <(echo "$kept_before") <(holds "$case/$kept") || true)"
    [ ! -e "$case/$into/bin/kalveron" ] || [ "$status" != 0 ] ||
        fail "$name: the install was not taken back"
    rm -rf "$case"
    # A refused uninstall leaves no record behind for the next case.
    uninstall && fail "$name: a record stayed behind"
    return 0
}
# name|install into|after the install|status: 0 done, 1 refused|said|kept
while IFS='|' read -r name into after status said kept; do
    [ -n "$name" ] || continue
    case $name in root-*) root_only || continue ;; esac
    run_case "$name" "$into" "$after" "$status" "$said" "$kept" </dev/null
done <<'EOF'
swapped-prefix|shared/tools|mv shared/tools aside && ln -s ../aside shared/tools|1|shared/tools is a link that the install did not find there|aside
swapped-folder|shared/tools|mv shared/tools/share/man aside && ln -s ../../../aside shared/tools/share/man|1|shared/tools/share/man is a link that the install did not find there|aside
prefix-through-a-link|via/tools|true|0|Removing: .*/via/tools/bin/kalveron|via
root-link-of-another-user|via/tools|chown -h 65534 via|1|via is a link of uid 65534|via-target/tools
root-folder-of-another-user|shared/tools|chown 65534 shared/tools/bin|1|shared/tools/bin is a folder of uid 65534|shared/tools/bin
file-replaced-by-a-link|shared/tools|echo victim >victim && ln -sf ../../../victim shared/tools/bin/kalveron|0|Removing: .*/shared/tools/bin/kalveron|victim
made-folder-replaced-by-a-link|shared/tools|mkdir -p other/doc && echo theirs >other/doc/README.md && rm -r shared/tools/share/doc/kalveron && ln -s ../../../../other/doc shared/tools/share/doc/kalveron|1|shared/tools/share/doc/kalveron/ alone: it is no longer a folder|other
glob-characters-in-the-prefix|stage[1]/usr|echo theirs >'stage[1]/usr/share/man/man1/other.1'|0|Leaving: .*/stage\[1\]/usr/share/man/man1/|stage[1]/usr/share/man/man1/other.1
EOF
echo "uninstall test: passed"
