  /* REXX */
x = KvSet('Foo', 1); call KvQuery 'Blink'
if rc = 0 then 'KALVERON BlinkRate 4OO'; else address cmd "KALVERON HELP ON"
Start: /* c */ 'KALVERON NumLock ON'
