@echo off
rem Removes the registration of qvxCom.dll from this folder (its class, ProgIDs and type library).
rem Run from a command prompt started as administrator, before the folder is deleted or moved.
setlocal
set "dll=%~dp0qvxCom.dll"
if not exist "%dll%" (
  echo qvxCom.dll is not in %~dp0
  exit /b 2
)
regsvr32 /u /s "%dll%"
if errorlevel 1 (
  echo Unregistering %dll% failed: run this script from a command prompt started as administrator.
  exit /b 1
)
echo Unregistered %dll%
exit /b 0
