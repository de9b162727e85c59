#!/bin/bash
# Runs examples/startup.cmd with Regina REXX against a fresh simulated
# desktop: the whole profile is set, also when the program's name comes
# with blanks around it; then, with one system value refused,
# that setting is reported and the command file's exit status counts it.
set -euo pipefail
source_dir=$1 kalveron=$2 tool=$3
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-rexx.XXXXXX)
trap 'rm -rf "$work"' EXIT
export KALVERON_DESKTOP=$work/desktop
fail() { echo "startup.cmd test: $*" >&2; exit 1; }
script=$source_dir/examples/startup.cmd

out=$(regina "$script" "$kalveron" 2>&1) || fail "exit status $?: $out"
[ -z "$out" ] || fail "printed: $out"
for pair in 64:200 65:400 9:400 10:250 11:40 13:1200 16:60 14:1800 17:50 \
            15:400 18:150; do
    got=$("$tool" get sysvalue "${pair%%:*}")
    [ "$got" = "${pair#*:}" ] || fail "system value ${pair%%:*} is $got"
done
[ "$("$tool" get shiftstate)" = "20 00 00" ] || fail "NumLock not on in the driver"
[ "$("$tool" get keystate 0x1d)" = "01" ] || fail "NumLock not on in the desktop"

# The program's name with blanks around it, as CALL passes two blanks.
"$tool" reset
out=$(regina "$script" "  $kalveron " 2>&1) || fail "exit status $? with blanks: $out"
[ -z "$out" ] || fail "printed with blanks: $out"
[ "$("$tool" get sysvalue 9)" = "400" ] || fail "not set with blanks around the name"

"$tool" reset
"$tool" refuse sysvalue 16
status=0
out=$(regina "$script" "$kalveron" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "exit status $status with one refusal"
grep -q '^startup: could not set WarningDuration to 60 (rc 1)$' <<<"$out" ||
    fail "the refusal was not reported: $out"
grep -q '^Error setting warningduration 60$' <<<"$out" ||
    fail "no failure line: $out"
[ "$("$tool" get sysvalue 9)" = "400" ] || fail "the rest was not set"
echo "startup.cmd test: passed"
