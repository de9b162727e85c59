#!/bin/bash
# Installs into a fresh prefix, stripped, and checks what a user gets: the
# programs, also by their OS/2 names, the REXX package exporting its five
# functions and nothing else, by both its names, man pages that render and
# lint without a warning, the licence, README and examples, completions that
# bash loads and that complete what the programs accept, and the CPack
# archive of the tree.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}"/kalveron-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

# The user's own build folder: its record of their last install stays theirs.
KALVERON_UNRECORDED_INSTALL=1 cmake --install "$build" --prefix "$prefix" --strip >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
installed=(bin/kalveron bin/kalvsave bin/kalvchk bin/kalveron-desktop
           bin/KALVERON bin/KALVSAVE bin/KALVCHK
           "$libdir/libkalvrx.so" "$libdir/libKALVRX.so"
           share/man/man1/kalveron.1 share/man/man1/kalvsave.1
           share/man/man1/kalvchk.1
           share/man/man1/kalveron-desktop.1 share/man/man3/kalvrx.3
           share/bash-completion/completions/kalveron
           share/bash-completion/completions/KALVERON
           share/bash-completion/completions/kalveron-desktop
           share/doc/kalveron/LICENSE share/doc/kalveron/README.md
           share/doc/kalveron/startup.cmd share/doc/kalveron/kvdemo.cmd
           share/doc/kalveron/profile.cmd)
for f in "${installed[@]}"; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for program in kalveron kalvsave kalvchk; do
    name=$(tr a-z A-Z <<<"$program")
    [ "$(readlink "$prefix/bin/$name")" = "$program" ] ||
        fail "bin/$name is not a link to $program"
    [ "$(readlink "$prefix/share/man/man1/$name.1")" = "$program.1" ] ||
        fail "man1/$name.1 is not a link to $program.1"
done
# kalveron(1) leads to every other page.
see_also=$(LC_ALL=C MANWIDTH=200 man -l "$prefix/share/man/man1/kalveron.1" 2>/dev/null |
           sed -n '/^SEE ALSO/,$p')
for page in kalvsave.1 kalvchk.1 kalveron-desktop.1 kalvrx.3; do
    name=${page%.*} section=${page##*.}
    grep -q "$name($section)" <<<"$see_also" ||
        fail "kalveron(1)'s SEE ALSO lacks $name($section): $see_also"
done

for page in man1/kalveron.1 man1/kalvsave.1 man1/kalvchk.1 man1/kalveron-desktop.1 \
            man3/kalvrx.3; do
    warnings=$(groff -t -ww -z -man "$prefix/share/man/$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
    rendered=$(MANWIDTH=80 man -l "$prefix/share/man/$page" 2>&1 >/dev/null)
    [ -z "$rendered" ] || fail "man -l $page: $rendered"
    if command -v mandoc >/dev/null; then
        lint=$(mandoc -Tlint "$prefix/share/man/$page" 2>&1) ||
            fail "mandoc -Tlint $page: $lint"
    fi
done

# The package is also libKALVRX.so, for the interpreters that open
# lib<name>.so in the letter case given: a library of its own name, so that
# the loader's cache, which files libraries by their sonames, holds both.
# Neither links an interpreter, and each exports its five functions alone.
for library in libkalvrx.so libKALVRX.so; do
    file=$prefix/$libdir/$library
    soname=$(readelf -d "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "$library" ] || fail "$library has the soname '$soname'"
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    ! grep -qiE "regina|rexx" <<<"$needed" || fail "$library links an interpreter: $needed"
    # Nothing of the project's own comes from the host, which could answer
    # it in the package's stead: its names, the desktop's namespace, the
    # platform calls and the REXX functions are all the package's.
    imported=$(nm -D --undefined-only "$file" | awk '{ print $2 }' |
               grep -E '_ZN7desktop|Kalveron|Setting|NumLock|^(Win|Dos)[A-Z]|^Kv' || true)
    [ -z "$imported" ] || fail "$library imports: $imported"
    exported=$(nm -D --defined-only "$file" | awk '{ print $3 }' | sort | tr '\n' ' ')
    [ "$exported" = "KvDropFuncs KvLoadFuncs KvQuery KvSet KvSettings " ] ||
        fail "$library exports: $exported"
done
ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
: >"$work/ld.so.conf"
"$ldconfig" -X -C "$work/ld.so.cache" -f "$work/ld.so.conf" "$prefix/$libdir"
cached=$("$ldconfig" -p -C "$work/ld.so.cache" | grep -i 'libkalvrx\.so ' | sort)
[ "$cached" = "$(printf '\tlibKALVRX.so (libc6,x86-64) => %s\n\tlibkalvrx.so (libc6,x86-64) => %s' \
                 "$prefix/$libdir/libKALVRX.so" "$prefix/$libdir/libkalvrx.so")" ] ||
    fail "the loader's cache does not hold both names: $cached"

# Regina loads the package from where it was installed, by the package's
# name.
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

# OS/2 command lines run as written, from sh and from a REXX file, and
# KALVSAVE's own output puts the desktop back.
export KALVERON_DESKTOP=$work/os2-names-desktop
(
    export PATH=$prefix/bin:$PATH
    sh -c 'KALVERON BlinkRate 400 >/dev/null' || fail "sh: KALVERON failed"
    [ "$(kalveron-desktop get sysvalue BlinkRate)" = 400 ] || fail "sh: not set"
    if command -v regina >/dev/null; then
        printf '%s\n' "'KALVERON BlinkRate 401 >/dev/null'" 'exit rc' >"$work/os2.cmd"
        regina "$work/os2.cmd" || fail "regina: KALVERON gave $?"
        [ "$(kalveron-desktop get sysvalue 9)" = 401 ] || fail "regina: not set"
    fi
    kalveron-desktop set keystate 0x1d 1
    (cd "$work" && KALVSAVE >saved.cmd) || fail "KALVSAVE failed"
    kalveron-desktop reset
    sh "$work/saved.cmd" >/dev/null || fail "sh saved.cmd failed"
    # What KALVSAVE writes, KALVCHK finds clean.
    KALVCHK "$work/saved.cmd" || fail "KALVCHK found something in saved.cmd"
    [ "$(kalveron-desktop get sysvalue 9)" = 401 ] &&
        [ "$(kalveron-desktop get keystate 0x1d)" = 01 ] ||
        fail "sh saved.cmd did not put the desktop back"
)
unset KALVERON_DESKTOP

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
expect "$(complete_words KALVERON _kalveron "$prefix/bin/KALVERON" bl)" \
       "BlinkRate " "the completion by the OS/2 name"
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
expect "$(complete_words kalveron-desktop _kalveron_desktop "$tool" get sysvalue Bl)" \
       "BlinkRate " "system value keywords"
faults=$(complete_words kalveron-desktop _kalveron_desktop "$tool" fail "")
[ "$(echo $faults | wc -w)" -eq 6 ] || fail "6 faults expected: $faults"
export KALVERON_DESKTOP=$work/desktop
for fault in $faults; do
    "$tool" fail "$fault" || fail "the tool does not take fault $fault"
done

# The archive holds the same tree.
(cd "$build" && cpack -G TGZ -B "$work/package" >/dev/null)
listing=$(tar -tzf "$work"/package/kalveron-*.tar.gz)
for f in "${installed[@]}"; do
    grep -q "/$f\$" <<<"$listing" || fail "$f is not in the archive"
done
# Stripped, as the install above is: each program and library is the same
# file in both.
mkdir "$work/unpacked"
tar -xzf "$work"/package/kalveron-*.tar.gz -C "$work/unpacked"
for f in bin/kalveron bin/kalvsave bin/kalvchk bin/kalveron-desktop \
         "$libdir/libkalvrx.so" "$libdir/libKALVRX.so"; do
    cmp -s "$prefix/$f" "$work"/unpacked/kalveron-*/"$f" ||
        fail "$f in the archive is not the stripped file"
done
echo "install test: passed"
