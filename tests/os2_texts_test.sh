#!/bin/bash
# The texts of the OS/2 package as the build converted them: plain printable
# ASCII, CR LF after every line and nowhere else, no line over 79 columns,
# and otherwise exactly the text kept in the source tree.
set -euo pipefail
texts=$1 source_dir=$2
fail() { echo "OS/2 texts test: $*" >&2; exit 1; }
export LC_ALL=C

check() {
    local text=$texts/$1 source=$source_dir/$2
    [ -s "$text" ] || fail "$1 was not made"
    ! grep -q $'[^ -~\r]' "$text" || fail "$1: a byte that is not printable ASCII"
    ! grep -q $'\r.' "$text" || fail "$1: a CR without its LF"
    ! grep -q -v $'\r$' "$text" || fail "$1: a line that does not end in CR LF"
    [ "$(tail -c 2 "$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
        fail "$1: the last line does not end in CR LF"
    local long
    long=$(awk '{ sub(/\r$/, "") } length > 79 { print FNR ": " length }' "$text")
    [ -z "$long" ] || fail "$1: lines over 79 columns: $long"
    cmp -s <(sed 's/$/\r/' "$source") "$text" ||
        fail "$1 is not $2 with CR LF line ends"
}
check README.TXT os2/README.TXT
check STARTUP.CMD examples/startup.cmd
check KVDEMO.CMD examples/kvdemo.cmd
check PROFILE.CMD examples/profile.cmd
check LICENSE.TXT LICENSE
echo "OS/2 texts test: passed"
