#!/bin/bash
# Runs the REXX examples that the texts show, with Regina against a fresh
# simulated desktop: each example block of README.md, os2/README.TXT, the
# book and kalvrx(3) that is a REXX file, loads the package, or calls one
# of its functions with literal arguments.  A fragment that calls the
# package without loading it gets the two loading lines first.  Every one
# must end with status 0, print nothing on standard error, and report no
# setting as not set.
#   text_examples_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-texts.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "text examples test: $*" >&2; exit 1; }
export LC_ALL=C
export LD_LIBRARY_PATH=$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
regina=(regina)
[ -z "${KALVERON_REGINA_PRELOAD:-}" ] ||
    regina=(env "LD_PRELOAD=$KALVERON_REGINA_PRELOAD" ASAN_OPTIONS=detect_leaks=0 regina)

# KALVERON as the examples name it; "@" is CMD's "do not echo".
mkdir "$work/bin" "$work/blocks"
for name in KALVERON @KALVERON; do
    ln -s "$build/kalveron" "$work/bin/$name"
done
export PATH=$work/bin:$PATH

# Every block into its own file: indented runs of README.md (4 blanks) and
# README.TXT (2 blanks), :xmp. of the book, .nf of kalvrx(3)'s EXAMPLE.
awk -v out="$work/blocks/readme" '
    /^    / { if (!open) n++; open = 1; print substr($0, 5) > (out "." n); next }
    { open = 0 }' "$source_dir/README.md"
awk -v out="$work/blocks/readme-txt" '
    /^  / { if (!open) n++; open = 1; print substr($0, 3) > (out "." n); next }
    { open = 0 }' "$source_dir/os2/README.TXT"
awk -v out="$work/blocks/book" '
    /^:exmp\./ { open = 0; next }
    open { gsub(/&colon\./, ":"); gsub(/&amp\./, "\\&"); print > (out "." n) }
    /^:xmp\./ { n++; open = 1 }' "$source_dir/os2/kalveron.ipf"
awk -v out="$work/blocks/kalvrx3" '
    /^\.SH / { example = $2 == "EXAMPLE" }
    example && /^\.fi/ { open = 0 }
    example && open {
        gsub(/\\e/, "\\"); gsub(/\\\(aq/, "\047"); gsub(/\\-/, "-")
        print > (out "." n)
    }
    example && /^\.nf/ { n++; open = 1 }' "$source_dir/rexx/kalvrx.3"

ran=""
for block in "$work"/blocks/*; do
    first=$(head -n 1 "$block")
    if [ "$first" != "/* REXX */" ] && ! grep -q "RxFuncAdd" "$block" &&
        ! grep -q "Kv[A-Za-z]*[( ]'" "$block"; then
        continue
    fi
    script=$work/script.rexx
    {
        if ! grep -q "RxFuncAdd" "$block" && grep -q "Kv" "$block"; then
            echo "call RxFuncAdd 'KvLoadFuncs', 'KALVRX', 'KvLoadFuncs'"
            echo "call KvLoadFuncs"
        fi
        cat "$block"
    } >"$script"
    rm -f "$work/desktop"
    status=0
    out=$(cd "$work" && KALVERON_DESKTOP=$work/desktop "${regina[@]}" "$script" \
        2>"$work/stderr") || status=$?
    what="${block##*/}: $(tr '\n' ' ' <"$block")"
    [ "$status" -eq 0 ] || fail "$what: exit status $status: $out $(cat "$work/stderr")"
    [ ! -s "$work/stderr" ] || fail "$what: printed on standard error: $(cat "$work/stderr")"
    ! grep -q "not set" <<<"$out" || fail "$what: printed: $out"
    echo "ran $what"
    ran+=" ${block##*/}"
done
# Each text shows REXX examples: none found means the extraction broke.
for text in readme readme-txt book kalvrx3; do
    grep -q " $text\." <<<"$ran" || fail "no REXX example found in $text"
done
echo "text examples test: passed"
