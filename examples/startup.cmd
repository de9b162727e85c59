/* STARTUP.CMD: set the whole desktop profile at start-up.
 *
 * Each setting is one KALVERON run; its return code tells whether the
 * setting took.  Any that did not are reported, and the exit status is the
 * number of them.  The first argument, if given, names the program to run
 * (for a copy that is not on the PATH); it may hold blanks.
 */
parse arg program
/* CALL STARTUP.CMD  C:\TOOLS\KALVERON.EXE passes the blanks around it too. */
program = strip(program)
if program = '' then program = 'KALVERON'
/* A path with blanks is one word only in double quotes, which OS/2's CMD
 * and a Unix shell both take; a path that came quoted is left as it is. */
if pos(' ', program) > 0 & left(program, 1) <> '"' then
    program = '"'program'"'

/* The banner is not wanted here; failure lines go to standard error.
 * Every return code is looked at below, so the interpreter need not trace
 * the failing commands itself. */
trace off
parse source os .
if os = 'OS/2' then do
    '@echo off'
    discard = '>NUL'
end
else discard = '>/dev/null'

profile = 'MenuShowDelay 200',
          'MenuHideDelay 400',
          'BlinkRate 400',
          'ScrollDelay 250',
          'ScrollSpeed 40',
          'WarningFreq 1200',
          'WarningDuration 60',
          'NoteFreq 1800',
          'NoteDuration 50',
          'ErrorFreq 400',
          'ErrorDuration 150',
          'NumLock 1'

failed = 0
do i = 1 to words(profile) by 2
    setting = word(profile, i)
    value = word(profile, i + 1)
    program setting value discard
    if rc <> 0 then do
        say 'startup: could not set' setting 'to' value '(rc' rc')'
        failed = failed + 1
    end
end
if failed > 0 then say 'startup:' failed 'setting(s) failed'
exit failed
