@ECHO OFF
REM RINGHOLD.BAT: the Ringhold callback door for a DOS BBS host that runs
REM under DOSBox or dosemu2 on Linux. ringhold-bridge(8), beside the
REM emulator, runs the door ringhold on the node's serial device; this batch
REM asks for it and ends with ringhold's exit code as the errorlevel.
REM
REM Run it in the node's directory (where the host writes EXITINFO.BBS),
REM with RHWAIT.COM in the same directory or on the PATH:
REM     RINGHOLD [SECONDS]
REM SECONDS bounds the wait (default 900): after it, errorlevel 1 (aborted).
REM Give at least the longest run that ringhold-bridge shows for the node.
REM
REM Under DOSBox, RESCAN lets DOS see the result file made on Linux.
IF EXIST Z:\RESCAN.COM Z:\RESCAN.COM >NUL
RHWAIT START
IF ERRORLEVEL 1 GOTO END
:WAIT
IF EXIST Z:\RESCAN.COM Z:\RESCAN.COM >NUL
RHWAIT WAIT %1
IF ERRORLEVEL 255 GOTO WAIT
:END
