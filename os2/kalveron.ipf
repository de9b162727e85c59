.* KALVERON.INF, the online book of KALVERON for OS/2: VIEW KALVERON, or
.* VIEW KALVERON topic for the panel of a program, keyword or function.
.* A colon in text is written &colon., an ampersand &amp.
:userdoc.
:title.KALVERON for OS/2
:docprof toc=123.

.* ------------------------------------------------------------------
:h1 res=1.KALVERON for OS/2
:i1.KALVERON for OS/2
:i1.desktop settings
:p.KALVERON changes one setting of the running Presentation Manager
desktop each time it runs&colon. the menu show and hide delays, the text
cursor blink rate, the scroll delay and speed, the pitch and length of the
warning, note and error alarms, or NumLock. It is made for STARTUP.CMD and
other command files.
:p.The package holds four parts that share one list of settings&colon.
:dl tsize=14 break=none.
:dt.:link reftype=hd res=100.KALVERON:elink.
:dd.changes one setting.
:dt.:link reftype=hd res=200.KALVSAVE:elink.
:dd.prints the current settings as KALVERON commands that put them back.
:dt.:link reftype=hd res=250.KALVCHK:elink.
:dd.checks command files for KALVERON lines that would not do what they
say.
:dt.:link reftype=hd res=300.KALVRX:elink.
:dd.offers the same settings to REXX files as functions.
:edl.
:p.KALVERON.EXE, KALVSAVE.EXE and KALVCHK.EXE are 32-bit text-mode
programs that run in
an OS/2 window or full screen. They need no DLL beyond those of OS/2 itself
and read or write no file of their own. KALVRX.DLL is a REXX function
package. :link reftype=hd res=400.Installing and removing:elink. tells where
the files go.

.* ------------------------------------------------------------------
:h1 res=100.KALVERON
:i1.KALVERON
:i1.KALVERON.EXE
:i1.HELP
:p.KALVERON changes one desktop setting and ends.
:xmp.
KALVERON keyword value
KALVERON HELP
:exmp.
:p.The keyword names the setting, in any mix of upper and lower case; the
:link reftype=hd res=110.keywords:elink. panel lists them. The value is a
whole number, :link reftype=hd res=101.read:elink. as KALVERON reads it,
and passed on to the system as it is, with no range check.
:xmp.
KALVERON BlinkRate 400
KALVERON NumLock 1
:exmp.
:p.KALVERON HELP lists the keywords with their units.
:p.Every run first prints its banner and an empty line. A setting that was
applied prints nothing more; see :link reftype=hd res=102.Messages:elink.
and :link reftype=hd res=103.Exit status:elink. for the rest, and
:link reftype=hd res=104.Command files:elink. for STARTUP.CMD and REXX
files.

:h2 res=101.How a value is read
:i1.value
:p.KALVERON skips the blanks in front of the value, takes one optional
+ or - sign, then the decimal digits that follow, up to the first character
that is not a digit; the rest is ignored. A value without digits counts as
0, so NumLock on switches NumLock off.
:xmp.
12abc    is 12
-7       is -7
+5       is 5
--5      is 0 (one sign only)
abc      is 0
:exmp.
:p.A number that does not fit in 32 bits wraps around&colon. 4294967297 is
1 and 2147483648 is -2147483648.

:h2 res=102.Messages
:i1.Messages
:i1.Error setting
:i1.usage message
:p.Every run first prints the banner and an empty line&colon.
:xmp.
KALVERON for OS/2  v.1.01
:exmp.
:p.A keyword that KALVERON does not know, or a setting that the system
refused, prints a line on standard error with the keyword in lower case and
the value as KALVERON read it, for example&colon.
:xmp.
Error setting blinkrat 400
:exmp.
:p.Any other command line prints the usage message on standard error&colon.
:xmp.
Improper command syntax&colon.
Proper Entry&colon. KALVERON keyword value
Use  KALVERON HELP  for help on valid keywords and values.
:exmp.
:p.With one word, or three or more, the banner goes to standard error too.
Because the failure line goes to standard error, it stays on the screen
when standard output is sent to NUL.

:h2 res=103.Exit status
:i1.Exit status
:i1.ERRORLEVEL
:dl tsize=6 break=none.
:dt.0
:dd.the setting was applied.
:dt.1
:dd.the setting was not applied (the Error setting line was printed), or
KALVERON HELP or the usage message was printed.
:edl.
:p.A REXX file finds it in the variable RC, a batch file tests it with IF
ERRORLEVEL; :link reftype=hd res=104.Command files:elink. shows both.

:h2 res=104.Command files
:i1.STARTUP.CMD
:i1.Command files
:i1.RC
:p.OS/2 runs STARTUP.CMD from the root directory of the boot drive each
time the desktop starts. The STARTUP.CMD in this package sets a whole
desktop profile, reports each setting that failed, and ends with the number
of failures as its exit status. Change its values, then copy it to the root
directory of the boot drive, or add its lines to the STARTUP.CMD you have.
:p.In a REXX file the exit status is in RC&colon.
:xmp.
/* REXX */
'@KALVERON BlinkRate 400 >NUL'
if rc <> 0 then say 'BlinkRate was not set'
:exmp.
:p.In a batch file&colon.
:xmp.
@ECHO OFF
KALVERON BlinkRate 400 >NUL
IF ERRORLEVEL 1 ECHO BlinkRate was not set
:exmp.
:p.A REXX file can also set and read the settings without starting a
program for each&colon. see :link reftype=hd res=300.KALVRX:elink..

.* ------------------------------------------------------------------
:h2 res=110.Keywords
:i1.Keywords
:i1.alarms
:p.The twelve keywords, in the order of KALVERON HELP, with their units&colon.
:dl tsize=18 break=none.
:dt.:link reftype=hd res=111.MenuShowDelay:elink.
:dd.ms.
:dt.:link reftype=hd res=112.MenuHideDelay:elink.
:dd.ms.
:dt.:link reftype=hd res=113.BlinkRate:elink.
:dd.ms.
:dt.:link reftype=hd res=114.ScrollDelay:elink.
:dd.ms.
:dt.:link reftype=hd res=115.ScrollSpeed:elink.
:dd.ms.
:dt.:link reftype=hd res=116.WarningFreq:elink.
:dd.Hz.
:dt.:link reftype=hd res=117.WarningDuration:elink.
:dd.ms.
:dt.:link reftype=hd res=118.NoteFreq:elink.
:dd.Hz.
:dt.:link reftype=hd res=119.NoteDuration:elink.
:dd.ms.
:dt.:link reftype=hd res=120.ErrorFreq:elink.
:dd.Hz.
:dt.:link reftype=hd res=121.ErrorDuration:elink.
:dd.ms.
:dt.:link reftype=hd res=122.Numlock:elink.
:dd.1=on, 0=off
:edl.
:p.Six of them set the three alarms of the system, the warning, the note
and the error alarm&colon. the pitch of each (WarningFreq, NoteFreq,
ErrorFreq) and its length (WarningDuration, NoteDuration, ErrorDuration).

:h3 res=111.MenuShowDelay
:i1.MenuShowDelay
:p.The delay, in milliseconds, before a submenu opens under the mouse
pointer (the system value SV_MENUROLLDOWNDELAY).
:xmp.
KALVERON MenuShowDelay 200
:exmp.
:p.:link reftype=hd res=112.MenuHideDelay:elink. is the delay before it
closes.

:h3 res=112.MenuHideDelay
:i1.MenuHideDelay
:p.The delay, in milliseconds, before a submenu closes when the mouse
pointer leaves it (the system value SV_MENUROLLUPDELAY).
:xmp.
KALVERON MenuHideDelay 400
:exmp.
:p.:link reftype=hd res=111.MenuShowDelay:elink. is the delay before it
opens.

:h3 res=113.BlinkRate
:i1.BlinkRate
:i1.cursor
:p.The blink rate of the text cursor, in milliseconds (the system value
SV_CURSORRATE).
:xmp.
KALVERON BlinkRate 400
:exmp.

:h3 res=114.ScrollDelay
:i1.ScrollDelay
:p.The delay, in milliseconds, before scrolling starts to repeat while a
scroll bar arrow is held down (the system value SV_FIRSTSCROLLRATE).
:xmp.
KALVERON ScrollDelay 250
:exmp.
:p.:link reftype=hd res=115.ScrollSpeed:elink. is the rate of the repeats.

:h3 res=115.ScrollSpeed
:i1.ScrollSpeed
:p.The time, in milliseconds, between two repeats of scrolling while a
scroll bar arrow is held down (the system value SV_SCROLLRATE).
:xmp.
KALVERON ScrollSpeed 40
:exmp.
:p.:link reftype=hd res=114.ScrollDelay:elink. is the delay before the
first repeat.

:h3 res=116.WarningFreq
:i1.WarningFreq
:i1.warning alarm pitch
:p.The pitch of the warning alarm, in hertz (the system value
SV_WARNINGFREQ). :link reftype=hd res=117.WarningDuration:elink. is its
length.
:xmp.
KALVERON WarningFreq 1200
:exmp.

:h3 res=117.WarningDuration
:i1.WarningDuration
:i1.warning alarm length
:p.The length of the warning alarm, in milliseconds (the system value
SV_WARNINGDURATION). :link reftype=hd res=116.WarningFreq:elink. is its
pitch.
:xmp.
KALVERON WarningDuration 60
:exmp.

:h3 res=118.NoteFreq
:i1.NoteFreq
:i1.note alarm pitch
:p.The pitch of the note alarm, in hertz (the system value SV_NOTEFREQ).
:link reftype=hd res=119.NoteDuration:elink. is its length.
:xmp.
KALVERON NoteFreq 1800
:exmp.

:h3 res=119.NoteDuration
:i1.NoteDuration
:i1.note alarm length
:p.The length of the note alarm, in milliseconds (the system value
SV_NOTEDURATION). :link reftype=hd res=118.NoteFreq:elink. is its pitch.
:xmp.
KALVERON NoteDuration 50
:exmp.

:h3 res=120.ErrorFreq
:i1.ErrorFreq
:i1.error alarm pitch
:p.The pitch of the error alarm, in hertz (the system value SV_ERRORFREQ).
:link reftype=hd res=121.ErrorDuration:elink. is its length.
:xmp.
KALVERON ErrorFreq 400
:exmp.

:h3 res=121.ErrorDuration
:i1.ErrorDuration
:i1.error alarm length
:p.The length of the error alarm, in milliseconds (the system value
SV_ERRORDURATION). :link reftype=hd res=120.ErrorFreq:elink. is its pitch.
:xmp.
KALVERON ErrorDuration 150
:exmp.

:h3 res=122.Numlock
:i1.Numlock
:p.Switches NumLock off with 0 and on with any other number, both in the
keyboard driver and in the desktop, and leaves Caps Lock, Scroll Lock and
every other key as they were.
:xmp.
KALVERON NumLock 1
:exmp.
:p.A value without digits counts as 0&colon. KALVERON NumLock on switches
NumLock off.

.* ------------------------------------------------------------------
:h1 res=200.KALVSAVE
:i1.KALVSAVE
:i1.KALVSAVE.EXE
:i1.saving the settings
:p.KALVSAVE takes no arguments and changes nothing. It prints twelve lines,
one KALVERON command for each setting with the value that the desktop has
now, in the order of KALVERON HELP&colon.
:xmp.
KALVERON MenuShowDelay 250
KALVERON MenuHideDelay 250
 ...
KALVERON Numlock 1
:exmp.
:p.Save them as a command file, and run it later to put the desktop back
as it was. At a command prompt, or in a batch file&colon.
:xmp.
KALVSAVE > C&colon.\OS2\DESKTOP.CMD
CALL C&colon.\OS2\DESKTOP.CMD
:exmp.
:p.:link reftype=hd res=104.STARTUP.CMD:elink. is a REXX file, and in
REXX a command is a quoted string&colon. there the line is&colon.
:xmp.
'CALL C&colon.\OS2\DESKTOP.CMD'
:exmp.
:p.NumLock is read from the desktop without opening the keyboard. The
system answers 0 for a value that it cannot read, and KALVSAVE saves that
0 as it was read.
:p.KALVSAVE ends with exit status 0 when all twelve lines were written,
and with exit status 1 and a message on standard error when they were
not&colon.
:dl tsize=34 break=none.
:dt.Error reading numlock
:dd.NumLock could not be read. The other eleven lines were written, the
Numlock line was not, so the file never looks complete.
:dt.Error writing the saved settings
:dd.The output could not be written, for example because the disk is full.
:edl.
:p.When the desktop answers nothing at all (every system value 0, and
NumLock cannot be read), KALVSAVE writes no line on standard output, so
that no saved file sets every value to 0.
:p.With any argument, KALVSAVE prints a short usage message, reads nothing
and ends with exit status 1.

.* ------------------------------------------------------------------
:h1 res=250.KALVCHK
:i1.KALVCHK
:i1.KALVCHK.EXE
:i1.checking
:i1.did you mean
:p.KALVERON takes what it is given without a word&colon. KALVERON NumLock
ON switches NumLock off, as ON has no digits; KALVERON BlinkRate 4OO
(letter O) sets 4; KALVERON MenuShowDelay 400 ms prints its usage and
changes nothing. KALVCHK says so before a command file runs&colon.
:xmp.
KALVCHK PROFILE.CMD
PROFILE.CMD&colon.3&colon. value '4OO' counts as 4
PROFILE.CMD&colon.4&colon. value 'ON' counts as 0, which switches NumLock off
PROFILE.CMD&colon.5&colon. not a keyword and a value&colon. prints the usage, changes nothing
PROFILE.CMD&colon.6&colon. unknown keyword 'ScrolSpeed'; did you mean ScrollSpeed?
:exmp.
:p.It takes any number of files and checks each by KALVERON's own rules.
A file that begins with /* is a REXX file&colon. there a clause that is a
quoted string alone is a command wherever a clause begins (at the start of
a line, after a semicolon, a comment, a label, THEN, ELSE or OTHERWISE, and
after ADDRESS and an environment), and its text is checked. A file whose
first text is /* but not in its first two bytes runs as a batch file, and
KALVCHK says so. In a batch file, every command that
a line runs is checked when its program is KALVERON or KALVERON.EXE, in any
letter case, with or without a path, after blanks and an optional @&colon.
the first on the line, those after &amp., &amp.&amp., || and |, those in
( ) groups, those after IF and ELSE, after FOR ... DO, and those that
CALL, CMD /C, CMD /K, START and DETACH run. A REM line and a label run
nothing, and a file whose first line is EXTPROC is not checked. The words
end at a redirection or a separator (>, 2>, <, |, &amp., &amp.&amp. or ||).
A % in the keyword hides the command; in the value, only the value. In a
REXX file, calls of KvSet and KvQuery with a literal keyword or value are
checked by KALVRX's own rules&colon. a keyword that names no setting, for
which KvSet returns 0 and KvQuery the empty string, and a value that is no
REXX whole number in range, for which KvSet raises error 40. A command
built from variables, and a line that only a comment or a continuation
reaches, are not checked.
:p.Each finding is one line on standard output, the file's name, the line
number and the message&colon.
:dl tsize=34 break=all.
:dt.value 'W' counts as N
:dd.The value is not a plain decimal number (a sign, then digits only), or
is one that wraps&colon. 4294967297 counts as 1. For NumLock it goes on to
say whether that switches NumLock on or off.
:dt.unknown keyword 'k'
:dd.No setting has that keyword, as the file spells it. A close one is
named (did you mean BlinkRate?), also for a shortened keyword (Blink) and
for a system value's own name (CursorRate), and HELP with a value is told
that it takes none.
:dt.not a keyword and a value
:dd.The line prints the usage message and changes nothing.
:edl.
:p.KALVCHK changes nothing and reads no setting. It ends with exit status
0 when it found nothing, 1 when it reported something, and 2 when a file
could not be read (a line on standard error names it; the other files are
still checked) or no file was given.

.* ------------------------------------------------------------------
:h1 res=300.KALVRX
:i1.KALVRX
:i1.KALVRX.DLL
:i1.REXX
:i1.RxFuncAdd
:i1.error 43
:p.KALVRX.DLL is a REXX function package&colon. the same settings as
KALVERON, offered to REXX files as functions. A REXX file loads it as it
loads the system's own packages, with RxFuncAdd and KvLoadFuncs. Where
KALVRX.DLL is in no directory on the LIBPATH, RxFuncAdd still registers
it, and the first call of one of its functions stops with error 43,
Routine not found. A REXX file that checks first stops with one line
that says so instead&colon.
:xmp.
call RxFuncAdd 'KvLoadFuncs', 'KALVRX', 'KvLoadFuncs'
signal on syntax name NoKalvrx
if RxFuncQuery('KvLoadFuncs') then signal NoKalvrx
call KvLoadFuncs
signal off syntax
say 'BlinkRate is' KvQuery('BlinkRate')
exit 0
NoKalvrx&colon.
say 'KALVRX cannot be loaded&colon. is KALVRX.DLL in a LIBPATH directory?'
exit 1
:exmp.
:p.Then these functions are there&colon.
:dl tsize=24 break=none.
:dt.:link reftype=hd res=303.KvSet(keyword, value):elink.
:dd.applies one setting.
:dt.:link reftype=hd res=304.KvQuery(keyword):elink.
:dd.reads one setting.
:dt.:link reftype=hd res=305.KvSettings():elink.
:dd.lists the keywords.
:dt.:link reftype=hd res=301.KvLoadFuncs():elink.
:dd.adds every function; loading twice does no harm.
:dt.:link reftype=hd res=302.KvDropFuncs():elink.
:dd.removes them all.
:edl.
:p.The functions print nothing. Each call reads or changes the desktop as
it is at that moment, so a REXX file that runs for hours sees every change
that other programs make meanwhile. Keywords are matched as KALVERON
matches them; a value is a REXX whole number, as every REXX function takes
one (see :link reftype=hd res=303.KvSet:elink.). A
wrong call is :link reftype=hd res=306.error 40:elink.;
:link reftype=hd res=307.An example:elink. puts it together.

:h2 res=301.KvLoadFuncs
:i1.KvLoadFuncs
:xmp.
call KvLoadFuncs
:exmp.
:p.Adds every function of the package, KvLoadFuncs itself included, and
returns the empty string. Loading twice does no harm. It takes no
arguments. On OS/2 the functions are then there for every REXX program of
the system, not this one alone (see
:link reftype=hd res=302.KvDropFuncs:elink.).

:h2 res=302.KvDropFuncs
:i1.KvDropFuncs
:i1.Regina
:xmp.
call KvDropFuncs
:exmp.
:p.Removes every function of the package, KvLoadFuncs included, and
returns the empty string. It takes no arguments.
:p.On OS/2 a registration serves the whole system&colon. once KvLoadFuncs
has run, the functions are there for every REXX program of every session
until they are dropped, and KvDropFuncs takes them away from every other
REXX program that is running too, which then stops with error 43. Load
them once, as REXXUTIL's SysLoadFuncs is loaded, and leave dropping them to
the user; no example in this book drops them. On other systems, under
Regina a registration is the process's own, and under Open Object Rexx
its rxapi program keeps it for the user until the process that made it
drops it.

:h2 res=303.KvSet
:i1.KvSet
:xmp.
applied = KvSet(keyword, value)
:exmp.
:p.Applies one setting as KALVERON keyword value applies it, and
returns 1 when it was applied, or 0 when the keyword names no setting or
the system refused the value.
:xmp.
if \KvSet('BlinkRate', 400) then say 'BlinkRate was not set'
:exmp.
:p.The value is a REXX whole number, as every REXX function takes one&colon.
a REXX number in any form that REXX writes or accepts, with blanks around
it, a sign with blanks after it, a decimal point or an exponent (' - 7 ',
12.0, 1E3, 250E-1, or the 1.23456000E+9 that REXX arithmetic gives past
nine digits), whose value is a whole number from -2147483648 to
2147483647. It is applied exactly, however many digits it is written with.
For Numlock, 0 switches NumLock off and any other whole number on.
Anything else is :link reftype=hd res=306.error 40:elink..
:p.KALVERON :link reftype=hd res=101.reads:elink. its value word by
another rule, the digits up to the first character that is not one,
wrapping past 32 bits. The two agree on every plain decimal from
-2147483648 to 2147483647 and differ elsewhere&colon. for KALVERON, 12.7 is
12, 1E3 is 1, 4294967297 is 1 and on is 0, where KvSet is an incorrect
call.

:h2 res=304.KvQuery
:i1.KvQuery
:xmp.
value = KvQuery(keyword)
:exmp.
:p.Returns the setting's current value as a whole number, as KALVSAVE reads
it&colon. Numlock is 1 or 0, read from the desktop without opening the
keyboard. Returns the empty string when the keyword names no setting or
NumLock cannot be read.
:xmp.
say 'The cursor blinks every' KvQuery('BlinkRate') 'ms.'
:exmp.

:h2 res=305.KvSettings
:i1.KvSettings
:xmp.
names = KvSettings()
:exmp.
:p.Returns the twelve :link reftype=hd res=110.keywords:elink. in the
order of KALVERON HELP, one blank apart, so that words(KvSettings()) is 12.
It takes no arguments.

:h2 res=306.Error 40
:i1.Error 40
:i1.Incorrect call to routine
:i1.SIGNAL ON SYNTAX
:p.A call with too few or too many arguments, with one left out, as in
KvSet(, 5), or with a value for KvSet that is not a REXX whole number from
-2147483648 to 2147483647 (a fraction such as 12.7, a number such as 1E10,
the empty string, or a word that is no number, such as the name of a
variable that was never set) is an incorrect call&colon. REXX stops with
its error 40, Incorrect call to routine, and nothing is applied. A REXX
file that wants to go on catches it with SIGNAL ON SYNTAX; RC is then 40.
:p.Some REXX interpreters, Regina among them, never pass an omitted last
argument to a function, so that KvSet('BlinkRate', 5, ) is a call with two
arguments there.
:xmp.
signal on syntax
call KvSet 'BlinkRate'
exit
syntax&colon.
say 'error' rc
:exmp.

:h2 res=307.An example
:i1.KVDEMO.CMD
:p.This saves every setting in a stem, tries a slower cursor, and puts
everything back. KVDEMO.CMD in the package does the same and reports what
failed.
:xmp.
/* REXX */
call RxFuncAdd 'KvLoadFuncs', 'KALVRX', 'KvLoadFuncs'
call KvLoadFuncs
names = KvSettings()
do i = 1 to words(names)
    name = word(names, i)
    saved.name = KvQuery(name)
end
if \KvSet('BlinkRate', 800) then say 'BlinkRate was not set'
do i = 1 to words(names)
    name = word(names, i)
    /* a value that could not be read was saved as '' */
    if saved.name \== '' then call KvSet name, saved.name
end
:exmp.

.* ------------------------------------------------------------------
:h1 res=400.Installing and removing
:i1.installing
:i1.removing
:i1.LIBPATH
:p.Copy KALVERON.EXE, KALVSAVE.EXE and KALVCHK.EXE into a directory on
the PATH, and
KALVRX.DLL into a directory on the LIBPATH that CONFIG.SYS sets, for
example&colon.
:xmp.
COPY KALVERON.EXE C&colon.\OS2\APPS
COPY KALVSAVE.EXE C&colon.\OS2\APPS
COPY KALVCHK.EXE C&colon.\OS2\APPS
COPY KALVRX.DLL C&colon.\OS2\DLL
COPY KALVERON.INF C&colon.\OS2\BOOK
:exmp.
:p.With KALVERON.INF in a directory on the BOOKSHELF path, or in the
current directory, VIEW KALVERON opens this book and VIEW KALVERON BlinkRate
the panel of one keyword.
:p.To remove KALVERON, delete the files. Nothing else was changed.
:euserdoc.
