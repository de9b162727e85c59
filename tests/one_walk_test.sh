#!/bin/bash
# A program's run walks its state path once and reads the file once, and
# again only in a change of its own, under the lock: counted in what the
# kernel is asked (strace), at the default path, for kalvsave's twelve
# reads, a system value's change and NumLock's two changes.  The REXX
# package asks afresh at every call, as its own tests show.  Without strace
# it says so and is skipped.
#   one_walk_test.sh KALVERON KALVSAVE
set -euo pipefail
command -v strace >/dev/null ||
    { echo "one walk test: skipped: no strace (apt-get install strace)"; exit 77; }
kalveron=$1 kalvsave=$2
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-walk.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "one walk test: $*" >&2; exit 1; }
mkdir "$work/home"

# count WHAT PROGRAM ARGS...: how often the run opened the state's folder,
# opened the state file to read it, and opened the lock file.
count() {
    env -i HOME="$work/home" PATH=/usr/bin:/bin \
        strace -f -e trace=openat -o "$work/calls" "$@" >/dev/null 2>&1 || true
    local folder file lock
    folder=$(grep -c 'openat([0-9]*, "kalveron", .*O_DIRECTORY' "$work/calls" || true)
    file=$(grep -c 'openat([0-9]*, "desktop", O_RDONLY|O_NOCTTY|O_NONBLOCK' "$work/calls" || true)
    lock=$(grep -c 'openat([0-9]*, "desktop.lock"' "$work/calls" || true)
    echo "$folder $file $lock"
}
# The first run makes the folders.
env -i HOME="$work/home" PATH=/usr/bin:/bin "$kalveron" BlinkRate 400 >/dev/null ||
    fail "kalveron BlinkRate 400 failed"
# expect FOLDER READS LOCK PROGRAM ARGS...
expect() {
    local expected="$1 $2 $3" got
    shift 3
    got=$(count "$@")
    [ "$got" = "$expected" ] ||
        fail "${*##*/}: folder, reads and lock opened $got times, not $expected"
}
expect 1 1 0 "$kalvsave"
expect 1 1 1 "$kalveron" BlinkRate 500
expect 1 3 1 "$kalveron" NumLock 1
expect 0 0 0 "$kalveron" HELP
echo "one walk test: passed"
