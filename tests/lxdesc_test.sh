#!/bin/bash
# lxdesc against small LX files made here: it writes the description in its
# own letter case and changes no other byte; it refuses a description of
# another length or other letters, and a file that is no LX module, and
# then leaves the file as it was.
set -euo pipefail
lxdesc=$1
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-lxdesc.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "lxdesc test: $*" >&2; exit 1; }

# module FILE SIGNATURE DESCRIPTION: an MZ header pointing at an LX header
# at 0x40, whose non-resident name table, at 0xD0, holds DESCRIPTION.
module() {
    local length
    length=$(printf '%02x' "${#3}")
    {
        printf '%s' "$2"; head -c $((0x3C - 2)) /dev/zero; printf '\x40\x00\x00\x00'
        printf 'LX'; head -c $((0x88 - 2)) /dev/zero
        printf '\xd0\x00\x00\x00'; printf "\\x$(printf '%02x' $((${#3} + 4)))\\x00\\x00\\x00"
        printf "\\x$length%s\\x01\\x00\\x00" "$3"
    } >"$1"
}
description='@#KALVERON:1.01#@KALVERON changes one desktop setting'
echo "$description" >"$work/description"
upper=$(tr a-z A-Z <<<"$description")

module "$work/ok" MZ "$upper"
module "$work/expected" MZ "$description"
"$lxdesc" "$work/ok" "$work/description" || fail "refused a module in capitals"
cmp "$work/ok" "$work/expected" || fail "changed more than the letter case"
"$lxdesc" "$work/ok" "$work/description" || fail "refused a module already mended"
cmp "$work/ok" "$work/expected" || fail "a second run changed the module"

while IFS='|' read -r what signature text said; do
    module "$work/refused" "$signature" "$text"
    cp "$work/refused" "$work/before"
    if "$lxdesc" "$work/refused" "$work/description" 2>"$work/said"; then
        fail "$what: accepted"
    fi
    grep -q -- "$said" "$work/said" || fail "$what: said $(cat "$work/said")"
    cmp -s "$work/refused" "$work/before" || fail "$what: the file was changed"
done <<CASES
another length|MZ|${upper% SETTING}|not as long as the one given
other letters|MZ|${upper/DESKTOP/DESKTOQ}|in more than letter case
no MZ header|ZM|$upper|not an MZ file
CASES
echo "lxdesc test: passed"
