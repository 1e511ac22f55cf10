' One administration session through the registered component of the Windows bundle, as an
' administrator's script runs it: the object by its ProgID, connect, a server created, found in
' the server list and removed, an error text from the message library, disconnect; and the
' versions of the bundle's DLLs.
'
'   cscript //nologo BundleSession.vbs HOST PORT USER PASSWORD FOLDER VERSION
'
' Prints one line per step; the exit code is the number of failed steps.
Option Explicit
On Error Resume Next

Dim failed
failed = 0

Sub Step(name, ok, detail)
    If Err.Number <> 0 Then
        detail = "script error 0x" & Hex(Err.Number) & ": " & Err.Description
        Err.Clear
        ok = False
    End If
    If ok Then
        WScript.Echo "ok: " & name
    Else
        failed = failed + 1
        WScript.Echo "FAILED: " & name & " " & detail
    End If
End Sub

Dim args, host, port, user, password, folder, version
Set args = WScript.Arguments
host = args(0)
port = CLng(args(1))
user = args(2)
password = args(3)
folder = args(4)
version = args(5)

Dim fso, dll
Set fso = CreateObject("Scripting.FileSystemObject")
For Each dll In Array("qvxCom.dll", "qvResDll.dll")
    Dim fileVersion
    fileVersion = fso.GetFileVersion(fso.BuildPath(folder, dll))
    Step dll & " file version " & version, fileVersion = version, "[" & fileVersion & "]"
Next

Dim o, rc, list, text
Set o = CreateObject("QvxCom.QVXKavro")
Step "CreateObject(""QvxCom.QVXKavro"")", TypeName(o) = "IQVXKavro", "[" & TypeName(o) & "]"
rc = o.QVX_Connect(host, port, user, password)
Step "QVX_Connect", rc = 0, "rc " & rc
rc = o.SVR_Create("Bundle Server", "127.0.0.1", 2121, "C:\ftp\bundle", 0)
Step "SVR_Create", rc = 0, "rc " & rc
rc = o.SVR_Enum(list)
Step "SVR_Enum lists the new server", rc = 0 And InStr(list, "|Bundle Server|") > 0, "rc " & rc & " [" & list & "]"
rc = o.SVR_Delete("Bundle Server")
Step "SVR_Delete", rc = 0, "rc " & rc
rc = o.SVR_GetAttr("Bundle Server", "Port", text)
Step "SVR_GetAttr of the deleted server", rc = 5001, "rc " & rc
rc = o.QVX_GetErrStr(5001, text)
Step "QVX_GetErrStr 5001 from the message library", _
    text = "Error: 5001, The server does not exist or could not be checked.", "[" & text & "]"
rc = o.QVX_Disconnect()
Step "QVX_Disconnect", rc = 0, "rc " & rc
Set o = Nothing

WScript.Echo failed & " failed"
WScript.Quit failed
