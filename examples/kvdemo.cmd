/* KVDEMO.CMD: try some settings out, then put the desktop back.
 *
 * Loads the KALVRX functions, saves all twelve settings into a stem with
 * KvQuery, changes a few with KvSet, and restores every one from the
 * stem.  The exit status is the number of settings that could not be
 * read, and of changes and restores that failed; 1, with one line that
 * says why, when the package cannot be loaded.
 */

/* An interpreter that cannot find the package registers nothing, or
 * registers it and raises error 43 at its first call; one that loads no
 * packages at all says 60. */
added = RxFuncAdd('KvLoadFuncs', 'KALVRX', 'KvLoadFuncs')
signal on syntax name NoPackage
if RxFuncQuery('KvLoadFuncs') then signal NoPackage
call KvLoadFuncs
signal off syntax

names = KvSettings()
failed = 0
do i = 1 to words(names)
    name = word(names, i)
    saved.name = KvQuery(name)
    if saved.name == '' then do
        say 'kvdemo: cannot read' name
        failed = failed + 1
    end
end
if failed > 0 then exit failed

/* A slow cursor, a low warning tone and NumLock off, for a moment. */
trial = 'BlinkRate 800 WarningFreq 440 Numlock 0'
do i = 1 to words(trial) by 2
    name = word(trial, i)
    if KvSet(name, word(trial, i + 1)) then
        say 'kvdemo:' name 'is' KvQuery(name) '(was' saved.name')'
    else do
        say 'kvdemo: could not set' name 'to' word(trial, i + 1)
        failed = failed + 1
    end
end

do i = 1 to words(names)
    name = word(names, i)
    if \KvSet(name, saved.name) then do
        say 'kvdemo: could not restore' name 'to' saved.name
        failed = failed + 1
    end
end
if failed = 0 then say 'kvdemo: all' words(names) 'settings put back'
else say 'kvdemo:' failed 'setting change(s) failed'
exit failed

NoPackage:
parse source system .
if added = 60 then
    say 'kvdemo: this REXX loads no packages: run kvdemo.cmd with regina'
else if system = 'OS/2' then
    say 'kvdemo: cannot load KALVRX: KALVRX.DLL must be in a LIBPATH folder'
else
    say 'kvdemo: cannot load KALVRX: libkalvrx.so must be on LD_LIBRARY_PATH',
        'or in the library cache (ldconfig)'
exit 1
