@ECHO OFF
REM A desktop profile with the mistakes that KALVCHK finds.
KALVERON BlinkRate 4OO
KALVERON NumLock ON
KALVERON MenuShowDelay 400 ms
KALVERON ScrolSpeed 50
KALVERON ErrorFreq 300
