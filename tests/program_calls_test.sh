#!/bin/bash
# Each program holds the platform calls that it makes and no other, so that
# what a read-only program can do shows in what it links: kalveron sets
# system values and switches NumLock, kalvsave only reads, and kalvchk,
# which reads command files, makes none.
#   program_calls_test.sh KALVERON KALVSAVE KALVCHK
set -euo pipefail
fail() { echo "program calls test: $*" >&2; exit 1; }
calls() {
    nm --defined-only "$1" |
        awk '$3 ~ /^(Win(Set|Query)SysValue|WinSetKeyboardStateTable|Dos(Open|DevIOCtl|Close))$/ { print $3 }' |
        sort | tr '\n' ' '
}
got=$(calls "$1")
[ "$got" = "DosClose DosDevIOCtl DosOpen WinSetKeyboardStateTable WinSetSysValue " ] ||
    fail "kalveron holds: $got"
got=$(calls "$2")
[ "$got" = "WinQuerySysValue WinSetKeyboardStateTable " ] || fail "kalvsave holds: $got"
got=$(calls "$3")
[ -z "$got" ] || fail "kalvchk holds: $got"
echo "program calls test: passed"
