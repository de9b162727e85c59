#!/bin/bash
# A shell set up for the OS/2 build as OpenWatcom sets it up (WATCOM, its
# Linux binaries first on PATH, INCLUDE naming its headers) still builds
# the host: the host takes the system's rexxsaa.h, never OpenWatcom's.
# The OpenWatcom tree here is a stand-in whose rexxsaa.h stops any
# compiler that reads it.
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-watcom.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "host beside OpenWatcom: $*" >&2; exit 1; }

watcom=$work/watcom
mkdir -p "$watcom/h/os2" "$watcom/binl64" "$watcom/lib386/os2"
for h in "$watcom/h/rexxsaa.h" "$watcom/h/os2/rexxsaa.h"; do
    printf '#pragma read_only_file\n#error OpenWatcom header taken\n' >"$h"
done
export WATCOM=$watcom PATH=$watcom/binl64:$PATH
export INCLUDE=$watcom/h:$watcom/h/os2 LIB=$watcom/lib386/os2

cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DKALVERON_TESTS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configuring failed"; }
header=$(sed -n 's/^KALVERON_REXXSAA_DIR:PATH=//p' "$work/build/CMakeCache.txt")
case $header in
"$watcom"*) fail "rexxsaa.h taken from $header" ;;
esac
cmake --build "$work/build" --target kalvrx -j4 >"$work/build.log" 2>&1 ||
    { tail -20 "$work/build.log" >&2; fail "the package does not build"; }
