/* The benchmark's REXX side: COUNT settings, cycling through the twelve,
 * made either with KvSet in this one process or by starting KALVERON for
 * each, the way a command file would.
 *     regina settings.rexx package|programs COUNT [KALVERON] */
parse arg how count program
names = 'MenuShowDelay MenuHideDelay BlinkRate ScrollDelay ScrollSpeed',
        'WarningFreq WarningDuration NoteFreq NoteDuration ErrorFreq',
        'ErrorDuration Numlock'
if how = 'package' then do
    call RxFuncAdd 'KvLoadFuncs', 'KALVRX', 'KvLoadFuncs'
    call KvLoadFuncs
    do i = 1 to count
        if \KvSet(word(names, i // 12 + 1), i // 2) then exit 1
    end
end
else do i = 1 to count
    '"'program'"' word(names, i // 12 + 1) i // 2 '>/dev/null'
    if rc <> 0 then exit 1
end
exit 0
