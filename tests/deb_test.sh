#!/bin/bash
# Builds the Debian package as a user would, from a plain configure of the
# source into a folder whose path holds a blank, and checks it: lintian
# finds no error and no warning; shlibdeps named its dependencies; it holds
# the programs, their man pages gzipped, the completions, a copyright file
# and a changelog; installed with dpkg into a root of the test's own, its
# programs and pages work, and a purge leaves nothing behind.  Without
# cpack's DEB tools (dpkg-dev) or lintian it says so and is skipped.
set -euo pipefail
source=$1
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null ||
        { echo "deb test: skipped: no $tool (apt-get install dpkg-dev lintian)"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb test: $*" >&2; exit 1; }
build="$work/build dir"

cmake -S "$source" -B "$build" -DKALVERON_TESTS=OFF >/dev/null
cmake --build "$build" -j4 >/dev/null
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack -G DEB failed"
debs=("$build"/kalveron_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}

found=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null) ||
    fail "lintian failed: $found"
if grep -E '^[EW]: ' <<<"$found"; then
    fail "lintian reported the lines above"
fi

depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6 (>= ' <<<"$depends" || fail "no dependencies from shlibdeps: $depends"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in usr/bin/kalveron usr/bin/kalvsave usr/bin/kalvchk usr/bin/kalveron-desktop \
        usr/bin/KALVERON usr/bin/KALVSAVE usr/bin/KALVCHK \
        usr/lib/libkalvrx.so usr/lib/libKALVRX.so \
        usr/share/man/man1/kalveron.1.gz usr/share/man/man1/KALVERON.1.gz \
        usr/share/man/man1/kalvsave.1.gz usr/share/man/man1/kalvchk.1.gz \
        usr/share/man/man1/kalveron-desktop.1.gz usr/share/man/man3/kalvrx.3.gz \
        usr/share/bash-completion/completions/kalveron \
        usr/share/bash-completion/completions/KALVERON \
        usr/share/bash-completion/completions/kalveron-desktop \
        usr/share/doc/kalveron/copyright usr/share/doc/kalveron/changelog.gz; do
    grep -qx "./$path" <<<"$listing" || fail "the package lacks /$path"
done
if grep -E '/man/man[0-9]/[^/]*\.[0-9]$' <<<"$listing"; then
    fail "the pages above are not gzipped"
fi

# A root of the test's own: its dpkg database knows no other package, and
# the package's scripts run outside any chroot.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_here() {
    dpkg --instdir="$root" --admindir="$root/var/lib/dpkg" --log=/dev/null \
        --force-not-root --force-script-chrootless --force-depends "$@"
}
dpkg_here -i "$deb" >/dev/null 2>&1 || fail "dpkg -i failed"
help=$(PATH=$root/usr/bin:$PATH KALVERON HELP 2>/dev/null) && fail "KALVERON HELP answered 0"
grep -q 'CURRENTLY SUPPORTED OPTIONS' <<<"$help" || fail "KALVERON HELP printed: $help"
KALVERON_DESKTOP=$work/desk PATH=$root/usr/bin:$PATH kalvsave >/dev/null ||
    fail "kalvsave failed from the package"
for page in man1/KALVERON.1.gz man1/kalvchk.1.gz man3/kalvrx.3.gz; do
    MANWIDTH=80 man -l "$root/usr/share/man/$page" 2>&1 >/dev/null | grep . &&
        fail "$page does not render cleanly"
done
LC_ALL=C MANWIDTH=200 man -l "$root/usr/share/man/man3/kalvrx.3.gz" 2>/dev/null |
    grep -q '/usr/share/doc/kalveron/kvdemo.cmd' ||
    fail "kalvrx(3) does not name the package's kvdemo.cmd"
dpkg_here --purge kalveron >/dev/null 2>&1 || fail "dpkg --purge failed"
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | LC_ALL=C sort)
[ "$left" = $'.\n./var\n./var/lib' ] || fail "left after the purge: $left"
echo "deb test: passed"
