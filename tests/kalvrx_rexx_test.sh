#!/bin/bash
# Runs REXX scripts that use KALVRX with Regina against a fresh simulated
# desktop, the package found beside the built programs.
#   kalvrx_rexx_test.sh SOURCE_DIR BUILD_DIR suite | example
set -euo pipefail
source_dir=$1 build=$2 what=$3
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalvrx-rexx.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KALVERON_DESKTOP=$work/desktop
export LD_LIBRARY_PATH=$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fail() { echo "kalvrx $what test: $*" >&2; exit 1; }
tool=$build/kalveron-desktop
# Regina, with the sanitizer runtime that a sanitized package needs first;
# Regina's own leaks are not the package's, whose leak check is kalvrx_tests'.
regina=(regina)
[ -z "${KALVERON_REGINA_PRELOAD:-}" ] ||
    regina=(env "LD_PRELOAD=$KALVERON_REGINA_PRELOAD" ASAN_OPTIONS=detect_leaks=0 regina)

case $what in
suite)
    KALVERON_PROGRAM=$build/kalveron KALVERON_DESKTOP_PROGRAM=$tool \
        "${regina[@]}" "$source_dir/tests/rexx/kalvrx_test.rexx"
    ;;
example)
    # The example changes three settings and puts back all twelve exactly.
    "$tool" set sysvalue 9 530
    "$tool" set sysvalue 13 -12
    "$tool" set keystate 0x1d 81
    "$tool" set shiftstate 20 00 00
    before=$(cat "$KALVERON_DESKTOP")
    out=$("${regina[@]}" "$source_dir/examples/kvdemo.cmd") || fail "exit status $?: $out"
    expected="kvdemo: BlinkRate is 800 (was 530)
kvdemo: WarningFreq is 440 (was -12)
kvdemo: Numlock is 0 (was 1)
kvdemo: all 12 settings put back"
    [ "$out" = "$expected" ] || fail "printed: $out"
    [ "$(cat "$KALVERON_DESKTOP")" = "$before" ] || fail "the desktop was not put back"

    # A setting that cannot be changed is reported and counted.
    "$tool" refuse sysvalue 13
    status=0
    out=$("${regina[@]}" "$source_dir/examples/kvdemo.cmd") || status=$?
    [ "$status" -eq 2 ] || fail "exit status $status with WarningFreq refused: $out"
    grep -qx 'kvdemo: could not set WarningFreq to 440' <<<"$out" || fail "printed: $out"
    grep -qx 'kvdemo: could not restore WarningFreq to -12' <<<"$out" || fail "printed: $out"
    grep -qx 'kvdemo: 2 setting change(s) failed' <<<"$out" || fail "printed: $out"
    ! grep -q 'put back' <<<"$out" || fail "printed: $out"

    # Where the package cannot be loaded, the example stops at once with one
    # line that says why: Regina without the package on its library path,
    # and Debian's rexx, a Regina that loads no packages at all.
    "$tool" heal
    before=$(cat "$KALVERON_DESKTOP")
    for interpreter in regina rexx; do
        if [ $interpreter = regina ]; then
            expected="kvdemo: cannot load KALVRX: libkalvrx.so must be on \
LD_LIBRARY_PATH or in the library cache (ldconfig)"
        else
            expected="kvdemo: this REXX loads no packages: run kvdemo.cmd with regina"
        fi
        status=0
        out=$(env -u LD_LIBRARY_PATH "$interpreter" \
            "$source_dir/examples/kvdemo.cmd" 2>"$work/err") || status=$?
        [ "$status" -eq 1 ] || fail "$interpreter without the package: exit status $status"
        [ "$out" = "$expected" ] || fail "$interpreter without the package printed: $out"
        [ ! -s "$work/err" ] || fail "$interpreter without the package: $(cat "$work/err")"
    done
    [ "$(cat "$KALVERON_DESKTOP")" = "$before" ] || fail "a failed load changed the desktop"
    echo "kalvrx example test: passed"
    ;;
*)
    fail "unknown test"
    ;;
esac
