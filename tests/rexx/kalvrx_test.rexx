/* KALVRX under Regina against a private simulated desktop: every setting
 * set and read back, values as REXX whole numbers, unknown keywords,
 * NumLock among other key bits, refusals, error 40 for every wrong call,
 * changes by other programs, and dropping the package.
 *
 *     regina kalvrx_test.rexx
 * with KALVERON_DESKTOP naming a fresh state file, KALVERON_PROGRAM and
 * KALVERON_DESKTOP_PROGRAM the two programs (their paths may hold blanks),
 * and libkalvrx.so where Regina finds it. */
kalveron = value('KALVERON_PROGRAM', , 'ENVIRONMENT')
tool = value('KALVERON_DESKTOP_PROGRAM', , 'ENVIRONMENT')
trace off
failures = 0
checks = 0
q = '"'

call check RxFuncAdd('KvLoadFuncs', 'KALVRX', 'KvLoadFuncs'), 0, 'RxFuncAdd'
call check KvLoadFuncs(), '', 'KvLoadFuncs()'
call check KvLoadFuncs(), '', 'KvLoadFuncs() again'
functions = 'KvLoadFuncs KvDropFuncs KvSet KvQuery KvSettings'
do i = 1 to words(functions)
    call check RxFuncQuery(word(functions, i)), 0, word(functions, i) 'loaded'
end

call check KvSettings(), 'MenuShowDelay MenuHideDelay BlinkRate',
    'ScrollDelay ScrollSpeed WarningFreq WarningDuration NoteFreq',
    'NoteDuration ErrorFreq ErrorDuration Numlock', 'KvSettings()'
call check words(KvSettings()), 12, 'words(KvSettings())'

/* keyword as typed, its system value index, a value to set */
settings = 'MENUSHOWDELAY 64 -1',
           'menuhidedelay 65 2147483647',
           'BlinkRate 9 -2147483648',
           'sCROLLdELAY 10 0',
           'ScrollSpeed 11 40',
           'warningFREQ 13 440',
           'WarningDuration 16 60',
           'NoteFreq 14 1800',
           'noteduration 17 50',
           'ErrorFreq 15 400',
           'ErrorDURATION 18 150'
do i = 1 to words(settings) by 3
    parse value subword(settings, i, 3) with keyword index value
    call check KvSet(keyword, value), 1, 'KvSet('keyword',' value')'
    call check KvQuery(keyword), value, 'KvQuery('keyword')'
    call check desktop('get sysvalue' index), value, 'system value' index
end

/* A value is a REXX whole number in any form that REXX writes or takes,
 * applied exactly; KALVERON agrees on every plain decimal. */
numbers.1 = ' - 7 ';       values.1 = -7
numbers.2 = '12.';         values.2 = 12
numbers.3 = '.5E1';        values.3 = 5
numbers.4 = 1E3;           values.4 = 1000
numbers.5 = '1e+3';        values.5 = 1000
numbers.6 = 250E-1;        values.6 = 25
numbers.7 = 2.5E2;         values.7 = 250
numbers.8 = 123456 * 10000; values.8 = 1234560000 /* 1.23456000E+9 */
numbers.9 = copies('0', 299)'7'; values.9 = 7
numbers.10 = '-2147483648'; values.10 = '-2147483648'
numbers.11 = '2147483647'; values.11 = 2147483647
numbers.12 = '007';        values.12 = 7
numbers.0 = 12
do i = 1 to numbers.0
    call check KvSet('BlinkRate', numbers.i), 1, 'KvSet(BlinkRate,' numbers.i')'
    call check KvQuery('blinkrate'), values.i, 'BlinkRate after' numbers.i
    if datatype(numbers.i, 'W') & verify(numbers.i, '-0123456789') = 0 then do
        call check Kalveron('BlinkRate' numbers.i), 0, 'kalveron BlinkRate' numbers.i
        call check desktop('get sysvalue 9'), values.i,,
            'kalveron agrees on' numbers.i
    end
end

/* Anything else is an incorrect call, and applies nothing. */
call KvSet 'BlinkRate', 444
call KvSet 'Numlock', 1
drop blinkrat
notwhole = "KvSet('BlinkRate','12.7') KvSet('BlinkRate',25E-1)",
           "KvSet('BlinkRate',1E10) KvSet('BlinkRate',4294967297)",
           "KvSet('BlinkRate',2147483648) KvSet('BlinkRate',blinkrat)",
           "KvSet('BlinkRate','12abc') KvSet('BlinkRate','')",
           "KvSet('BlinkRate','-') KvSet('BlinkRate','.')",
           "KvSet('BlinkRate','1E') KvSet('BlinkRate',copies(9,300))",
           "KvSet('BlinkRate','12'||'00'x) KvSet('BlinkRate','09'x||'5')",
           "KvSet('Numlock','') KvSet('Numlock','on') KvSet('x','y')"
call IncorrectCalls notwhole
call check KvQuery('BlinkRate'), 444, 'BlinkRate after the incorrect values'
call check KvQuery('Numlock'), 1, 'Numlock after the incorrect values'

/* Words that name no setting change nothing. */
call KvSet 'BlinkRate', 333
unknown = 'blink blinkrates help numlocks x'
do i = 1 to words(unknown)
    call check KvSet(word(unknown, i), 5), 0, 'KvSet('word(unknown, i)', 5)'
    call check KvQuery(word(unknown, i)), '', 'KvQuery('word(unknown, i)')'
end
call check KvSet('', 5), 0, 'KvSet of an empty keyword'
call check KvQuery(''), '', 'KvQuery of an empty keyword'
call check KvSet('blinkrate' || '00'x, 5), 0, 'KvSet of a keyword with a NUL'
call check KvQuery('blinkrate' || '00'x), '', 'KvQuery of a keyword with a NUL'
call check KvSet(copies('blinkrate', 100), 5), 0, 'KvSet of a long keyword'
call check KvQuery(copies('blinkrate', 100)), '', 'KvQuery of a long keyword'
call check KvQuery('blinkrate'), 333, 'BlinkRate after the unknown keywords'

/* NumLock: both bits follow, every other bit stays. */
call desktop 'set keystate 0x1d 80'
call desktop 'set shiftstate 50 a5 03'
call check KvQuery('NumLock'), 0, 'NumLock off among other bits'
call check KvSet('NUMLOCK', 1), 1, 'KvSet(NUMLOCK, 1)'
call check KvQuery('numlock'), 1, 'NumLock on'
call check desktop('get keystate 0x1d'), '81', 'key state with NumLock on'
call check desktop('get shiftstate'), '70 a5 03', 'shift state with NumLock on'
call check KvSet('Numlock', 0), 1, 'KvSet(Numlock, 0)'
call check KvQuery('numlock'), 0, 'NumLock off'
call check desktop('get keystate 0x1d'), '80', 'key state with NumLock off'
call check desktop('get shiftstate'), '50 a5 03', 'shift state with NumLock off'
call check KvSet('numlock', -1), 1, 'KvSet(numlock, -1)'
call check KvQuery('numlock'), 1, 'NumLock on from -1'

/* What the platform refuses or cannot read. */
call desktop 'refuse sysvalue 16'
call check KvSet('WarningDuration', 5), 0, 'a refused system value'
call check KvQuery('WarningDuration'), 60, 'the refused value unchanged'
call desktop 'heal'
call desktop 'fail KEYSTATE_READ'
call check KvQuery('numlock'), '', 'KvQuery(numlock) with the table unreadable'
call check KvSet('numlock', 0), 0, 'KvSet(numlock) with the table unreadable'
call desktop 'heal'

/* Every wrong call is error 40, and applies nothing.  (Regina passes no
 * trailing omitted argument: KvSettings(,) is KvSettings().) */
wrong = 'KvSet() KvSet("BlinkRate") KvSet(,5) KvSet("BlinkRate",)',
        'KvSet("BlinkRate",5,6) KvSet(,) KvSet(,,5) KvQuery() KvQuery(,)',
        'KvQuery(,"blinkrate") KvQuery("BlinkRate","x") KvSettings(1)',
        'KvSettings(,1) KvLoadFuncs(1) KvDropFuncs(1) KvDropFuncs(,1)'
call IncorrectCalls wrong
call check KvQuery('BlinkRate'), 333, 'BlinkRate after the wrong calls'

/* Another program's change is seen by the next call. */
call check Kalveron('BlinkRate 321'), 0, 'kalveron BlinkRate 321'
call check KvQuery('blinkrate'), 321, 'KvQuery after kalveron'
call desktop 'set sysvalue 10 77'
call check KvQuery('ScrollDelay'), 77, 'KvQuery after kalveron-desktop'
call check Kalveron('NumLock 0'), 0, 'kalveron NumLock 0'
call check KvQuery('numlock'), 0, 'KvQuery(numlock) after kalveron'

/* Dropped, every function is unknown; loaded again, they are back. */
call check KvDropFuncs(), '', 'KvDropFuncs()'
do i = 1 to words(functions)
    call check RxFuncQuery(word(functions, i)), 1, word(functions, i) 'dropped'
end
call check RxFuncAdd('KvLoadFuncs', 'KALVRX', 'KvLoadFuncs'), 0, 'RxFuncAdd again'
call check KvLoadFuncs(), '', 'KvLoadFuncs() after KvDropFuncs()'
call check KvQuery('blinkrate'), 321, 'KvQuery after loading again'

say 'kalvrx_test.rexx:' checks - failures 'passed,' failures 'failed'
exit failures > 0

check: procedure expose failures checks
    parse arg got, expected, what
    checks = checks + 1
    if got == expected then return
    failures = failures + 1
    say 'FAILED' what': got "'got'", expected "'expected'"'
    return

/* Each call of the list, one blank apart, must raise error 40. */
IncorrectCalls: procedure expose failures checks
    parse arg calls
    do i = 1 to words(calls)
        call IncorrectCall word(calls, i)
    end
    return

/* The call must raise error 40. */
IncorrectCall: procedure expose failures checks
    parse arg call
    checks = checks + 1
    signal on syntax name Incorrect
    interpret 'discard =' call
    failures = failures + 1
    say 'FAILED' call 'returned "'discard'" instead of raising error 40'
    return
Incorrect:
    if rc = 40 then return
    failures = failures + 1
    say 'FAILED' call 'raised error' rc 'instead of 40'
    return

/* kalveron-desktop's answer, one line. */
desktop: procedure expose tool q
    parse arg args
    address system q || tool || q args with output stem answer.
    if rc <> 0 | answer.0 <> 1 then return 'kalveron-desktop' args 'failed'
    return answer.1

Kalveron: procedure expose kalveron q
    parse arg args
    address system q || kalveron || q args '>/dev/null'
    return rc
