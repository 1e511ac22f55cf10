@echo off
rem Registers qvxCom.dll (the COM class QvxCom.QVXKavro and its type library) from this folder.
rem Run from a command prompt started as administrator. The DLL stays where it is: registering
rem records its path, so move the folder first, then register.
setlocal
set "dll=%~dp0qvxCom.dll"
if not exist "%dll%" (
  echo qvxCom.dll is not in %~dp0
  exit /b 2
)
regsvr32 /s "%dll%"
if errorlevel 1 (
  echo Registering %dll% failed: run this script from a command prompt started as administrator.
  exit /b 1
)
echo Registered %dll%
exit /b 0
