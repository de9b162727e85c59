#!/bin/bash
# Installs into a fresh prefix and checks what a user gets: the programs,
# the REXX package exporting its five functions and nothing else, man pages
# that render without a warning, completions that bash loads and that
# complete what the programs accept, and the CPack archive of the tree.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in bin/kalveron bin/kalvsave bin/kalveron-desktop "$libdir/libkalvrx.so" \
         share/man/man1/kalveron.1 share/man/man1/kalvsave.1 \
         share/man/man1/kalveron-desktop.1 share/man/man3/kalvrx.3 \
         share/bash-completion/completions/kalveron \
         share/bash-completion/completions/kalveron-desktop; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done

for page in man1/kalveron.1 man1/kalvsave.1 man1/kalveron-desktop.1 man3/kalvrx.3; do
    warnings=$(groff -t -ww -z -man "$prefix/share/man/$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
    rendered=$(MANWIDTH=80 man -l "$prefix/share/man/$page" 2>&1 >/dev/null)
    [ -z "$rendered" ] || fail "man -l $page: $rendered"
done

# The package is also libKALVRX.so, a link beside it, for the interpreters
# that open lib<name>.so in the letter case given; it links no interpreter.
[ "$(readlink "$prefix/$libdir/libKALVRX.so")" = libkalvrx.so ] ||
    fail "libKALVRX.so is not a link to libkalvrx.so"
needed=$(readelf -d "$prefix/$libdir/libkalvrx.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
         tr '\n' ' ')
! grep -qiE "regina|rexx" <<<"$needed" || fail "libkalvrx.so links an interpreter: $needed"

# The package exports its five functions alone, and Regina loads it from
# where it was installed, by the package's name.
exported=$(nm -D --defined-only "$prefix/$libdir/libkalvrx.so" | awk '{ print $3 }' |
           sort | tr '\n' ' ')
[ "$exported" = "KvDropFuncs KvLoadFuncs KvQuery KvSet KvSettings " ] ||
    fail "libkalvrx.so exports: $exported"
# Regina, with the sanitizer runtime that a sanitized package needs first;
# Regina's own leaks are not the package's, whose leak check is kalvrx_tests'.
regina=(regina)
[ -z "${KALVERON_REGINA_PRELOAD:-}" ] ||
    regina=(env "LD_PRELOAD=$KALVERON_REGINA_PRELOAD" ASAN_OPTIONS=detect_leaks=0 regina)
if command -v regina >/dev/null; then
    printf '%s\n' "call RxFuncAdd 'KvLoadFuncs', 'KALVRX', 'KvLoadFuncs'" \
        'call KvLoadFuncs' 'say words(KvSettings())' >"$work/load.rexx"
    loaded=$(LD_LIBRARY_PATH=$prefix/$libdir KALVERON_DESKTOP=$work/rexx-desktop \
             "${regina[@]}" "$work/load.rexx" 2>&1) || true
    [ "$loaded" = 12 ] || fail "Regina did not load the installed package: $loaded"
fi

# complete WORD...: what the installed completion offers for the last word.
complete_words() {
    local program=$1 function=$2
    shift 2
    bash --norc --noprofile -c '
        source "$1"; shift
        complete -p "$(basename "$1")" >/dev/null || exit 3
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        '"$function"'
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' \
        bash "$prefix/share/bash-completion/completions/$program" "$@" | sort | tr '\n' ' '
}

kalveron=$prefix/bin/kalveron
expect() {
    local got=$1 want=$2 what=$3
    [ "$got" = "$want" ] || fail "$what: got '$got', want '$want'"
}
# HELP ends with status 1 by design.
keywords=$({ "$kalveron" HELP 2>/dev/null || true; } | sed -n '3,$s/ .*//p' |
           sort | tr '\n' ' ')
expect "$(complete_words kalveron _kalveron "$kalveron" "")" \
       "$(printf '%s\n' $keywords HELP | sort | tr '\n' ' ')" "all first words"
expect "$(complete_words kalveron _kalveron "$kalveron" nOtE)" \
       "NoteDuration NoteFreq " "case-insensitive first word"
expect "$(complete_words kalveron _kalveron "$kalveron" he)" "HELP " "HELP"
expect "$(complete_words kalveron _kalveron "$kalveron" NUMLOCK "")" "0 1 " \
       "numlock values"
expect "$(complete_words kalveron _kalveron "$kalveron" blinkrate "")" "" \
       "no values for other settings"
[ "$(echo $keywords | wc -w)" -eq 12 ] || fail "12 keywords expected: $keywords"

tool=$prefix/bin/kalveron-desktop
expect "$(complete_words kalveron-desktop _kalveron_desktop "$tool" "")" \
       "fail get heal refuse reset set show " "verbs"
expect "$(complete_words kalveron-desktop _kalveron_desktop "$tool" get "")" \
       "keystate shiftstate sysvalue " "get operands"
expect "$(complete_words kalveron-desktop _kalveron_desktop "$tool" refuse sysvalue 6)" \
       "64 65 " "system value indexes"
faults=$(complete_words kalveron-desktop _kalveron_desktop "$tool" fail "")
[ "$(echo $faults | wc -w)" -eq 6 ] || fail "6 faults expected: $faults"
export KALVERON_DESKTOP=$work/desktop
for fault in $faults; do
    "$tool" fail "$fault" || fail "the tool does not take fault $fault"
done

# The archive holds the same tree.
(cd "$build" && cpack -G TGZ -B "$work/package" >/dev/null)
listing=$(tar -tzf "$work"/package/kalveron-*.tar.gz)
for f in bin/kalveron bin/kalvsave bin/kalveron-desktop "$libdir/libkalvrx.so" \
         "$libdir/libKALVRX.so" \
         share/man/man1/kalveron.1 share/man/man1/kalvsave.1 share/man/man3/kalvrx.3 \
         share/bash-completion/completions/kalveron-desktop; do
    grep -q "/$f\$" <<<"$listing" || fail "$f is not in the archive"
done
echo "install test: passed"
