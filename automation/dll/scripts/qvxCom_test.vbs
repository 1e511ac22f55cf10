' qvxCom from VBScript, the way an administrator's script uses it: every method and twin of
' QVXKavro through IDispatch, outputs read from variables passed by reference, against a running
' administration service.
'
'   cscript //nologo qvxCom_test.vbs HOST PORT USER PASSWORD CLOSED_PORT
'
' A script error would end cscript without a word, so every call runs under "On Error Resume Next"
' and each check also fails on a pending error. The last line is "N passed, N failed" and the exit
' code is the number of failures.
Option Explicit
On Error Resume Next

Dim passed, failed
passed = 0
failed = 0

Sub Report(name, ok, detail)
    If ok Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL: " & name & " " & detail
    End If
End Sub

' The pending script error, if any, as text; clears it.
Function TakeError()
    TakeError = ""
    If Err.Number <> 0 Then
        TakeError = "script error 0x" & Hex(Err.Number) & ": " & Err.Description
        Err.Clear
    End If
End Function

Sub Expect(name, actual, expected)
    Dim e
    e = TakeError()
    If e <> "" Then
        Report name, False, e
    Else
        Report name, CStr(actual) = CStr(expected), "got [" & actual & "], expected [" & expected & "]"
    End If
End Sub

Sub ExpectContains(name, text, part)
    Dim e
    e = TakeError()
    If e <> "" Then
        Report name, False, e
    Else
        Report name, InStr(1, text, part, vbBinaryCompare) > 0, "[" & text & "] lacks [" & part & "]"
    End If
End Sub

Dim args, host, port, user, password, closedPort
Set args = WScript.Arguments
host = args(0)
port = CLng(args(1))
user = args(2)
password = args(3)
closedPort = CLng(args(4))

Dim o, rc, lErr, text, list, value, id
Set o = CreateObject("QvxCom.QVXKavro")
Expect "CreateObject by ProgID", TypeName(o), "IQVXKavro"
Dim versioned
Set versioned = CreateObject("QvxCom.QVXKavro.1")
Expect "CreateObject by versioned ProgID", TypeName(versioned), "IQVXKavro"
Set versioned = Nothing

' Never connected: every operation logs in with empty values and fails with 1304.
rc = o.SVR_Enum(list)
Expect "SVR_Enum before any connect", rc, 1304

' A closed port.
rc = o.QVX_Connect(host, closedPort, user, password)
Expect "QVX_Connect to a closed port", rc, 1304
lErr = -1
o.QVX_Connect2 host, closedPort, user, password, lErr
Expect "QVX_Connect2 to a closed port", lErr, 1304
rc = o.QVX_GetErrStr(1304, text)
Expect "QVX_GetErrStr result", rc, 0
Expect "QVX_GetErrStr 1304", Left(text, 13), "Error: 1304, "
Report "QVX_GetErrStr 1304 has its message text", Len(text) > 13, "[" & text & "]"
rc = o.QVX_GetErrStr(5001, text)
Expect "QVX_GetErrStr 5001", text, "Error: 5001, The server does not exist or could not be checked."
rc = o.QVX_GetErrStr(0, text)
Report "QVX_GetErrStr 0 gives a text", TakeError() = "" And Len(text) > 0, "[" & text & "]"

' Connected.
rc = o.QVX_Disconnect()
Expect "QVX_Disconnect when not connected", rc, 0
rc = o.QVX_Connect(host, port, user, password)
Expect "QVX_Connect", rc, 0
lErr = -1
rc = o.QVX_Connect2(host, port, user, password, lErr)
Expect "QVX_Connect2 result", rc, 0
Expect "QVX_Connect2 lError", lErr, 0

' Servers.
rc = o.SVR_Create("VbsAlpha", "127.0.0.1", 2121, "C:\ftp\alpha", 0)
Expect "SVR_Create", rc, 0
rc = o.SVR_Create("VbsAlpha", "", 0, "", 0)
Expect "SVR_Create existing", rc, 5002
o.SVR_Create2 "VbsBeta", "", 0, "", 0, lErr
Expect "SVR_Create2", lErr, 0
rc = o.SVR_Enum(list)
Expect "SVR_Enum", rc, 0
ExpectContains "SVR_Enum list", list, "|VbsAlpha|"
list = ""
lErr = -1
o.SVR_Enum2 list, lErr
Expect "SVR_Enum2", lErr, 0
ExpectContains "SVR_Enum2 list", list, "|VbsBeta|"
rc = o.SVR_GetAttr("VbsAlpha", "Port", value)
Expect "SVR_GetAttr", value, "2121"
rc = o.SVR_SetAttr("VbsAlpha", "Port", "2222")
Expect "SVR_SetAttr", rc, 0
value = ""
o.SVR_GetAttr2 "VbsAlpha", "Port", value, lErr
Expect "SVR_GetAttr2", value & "/" & lErr, "2222/0"
o.SVR_SetAttr2 "VbsAlpha", "Host", "127.0.0.2", lErr
Expect "SVR_SetAttr2", lErr, 0
rc = o.SVR_GetAttr("VbsAlpha", "Host", value)
Expect "SVR_GetAttr after SVR_SetAttr2", value, "127.0.0.2"
rc = o.SVR_GetAttr("VbsAlpha", "NoSuchKey", value)
Expect "SVR_GetAttr of an unknown key", rc, 5007
rc = o.SVR_Start("VbsAlpha")
Expect "SVR_Start", rc, 0
rc = o.SVR_Stop("VbsAlpha")
Expect "SVR_Stop", rc, 0
rc = o.SVR_Restart("VbsAlpha")
Expect "SVR_Restart", rc, 0
o.SVR_Start2 "VbsAlpha", lErr
Expect "SVR_Start2", lErr, 0
o.SVR_Stop2 "VbsAlpha", lErr
Expect "SVR_Stop2", lErr, 0
o.SVR_Restart2 "VbsAlpha", lErr
Expect "SVR_Restart2", lErr, 0
rc = o.SVR_GetSessions("VbsAlpha", text)
Expect "SVR_GetSessions", rc, 0
ExpectContains "SVR_GetSessions document", text, "<?xml"
text = ""
o.SVR_GetSessions2 "VbsAlpha", text, lErr
Expect "SVR_GetSessions2", lErr, 0
ExpectContains "SVR_GetSessions2 document", text, "<?xml"
rc = o.SVR_Stop("NoSuchServer")
Expect "SVR_Stop of a missing server", rc, 5001

' Groups.
rc = o.GRP_Enum("VbsAlpha", list)
Expect "GRP_Enum", list, "|Everyone|"
rc = o.GRP_Create("VbsAlpha", "Staff")
Expect "GRP_Create", rc, 0
o.GRP_Create2 "VbsAlpha", "Guests", lErr
Expect "GRP_Create2", lErr, 0
rc = o.GRP_Create("VbsAlpha", "Staff")
Expect "GRP_Create existing", rc, 5006
o.GRP_Enum2 "VbsAlpha", list, lErr
Expect "GRP_Enum2", list & lErr, "|Everyone|Staff|Guests|0"
rc = o.GRP_SetAttr("VbsAlpha", "Staff", "HomeDir", "C:\staff")
Expect "GRP_SetAttr", rc, 0
rc = o.GRP_GetAttr("VbsAlpha", "Staff", "homedir", value)
Expect "GRP_GetAttr", value, "C:\staff"
o.GRP_SetAttr2 "VbsAlpha", "Staff", "HomeDirEnabled", "1", lErr
Expect "GRP_SetAttr2", lErr, 0
value = ""
o.GRP_GetAttr2 "VbsAlpha", "Staff", "HomeDirEnabled", value, lErr
Expect "GRP_GetAttr2", value & "/" & lErr, "1/0"

' Users.
rc = o.USR_Enum("VbsAlpha", list)
Expect "USR_Enum of no users", list, ""
rc = o.USR_Create("VbsAlpha", "alice", "pw-a")
Expect "USR_Create", rc, 0
o.USR_Create2 "VbsAlpha", "bob", "pw-b", lErr
Expect "USR_Create2", lErr, 0
rc = o.USR_Create("VbsAlpha", "alice", "again")
Expect "USR_Create existing", rc, 5006
rc = o.USR_Enum("VbsAlpha", list)
Expect "USR_Enum", list, "alice|bob|"
list = ""
o.USR_Enum2 "VbsAlpha", list, lErr
Expect "USR_Enum2", list & lErr, "alice|bob|0"
rc = o.USR_SetAttr("VbsAlpha", "alice", "FullName", "Alice Example")
Expect "USR_SetAttr", rc, 0
rc = o.USR_GetAttr("VbsAlpha", "alice", "FullName", value)
Expect "USR_GetAttr", value, "Alice Example"
o.USR_SetAttr2 "VbsAlpha", "bob", "EmailAddress", "bob@example.org", lErr
Expect "USR_SetAttr2", lErr, 0
value = ""
o.USR_GetAttr2 "VbsAlpha", "bob", "EmailAddress", value, lErr
Expect "USR_GetAttr2", value & "/" & lErr, "bob@example.org/0"
rc = o.USR_GetAttr("VbsAlpha", "bob", "UserId", id)
Expect "USR_GetAttr UserId", rc, 0

' Members, by name and by identifier, and membership.
rc = o.GRP_SetMembers("VbsAlpha", "Staff", "alice|" & id)
Expect "GRP_SetMembers", rc, 0
rc = o.GRP_GetMembers("VbsAlpha", "Staff", list)
Expect "GRP_GetMembers", list, "alice|bob|"
rc = o.GRP_GetAttr("VbsAlpha", "Staff", "members", value)
Expect "GRP_GetAttr members", value, "alice|bob|"
o.GRP_SetMembers2 "VbsAlpha", "Guests", "bob", lErr
Expect "GRP_SetMembers2", lErr, 0
list = ""
o.GRP_GetMembers2 "VbsAlpha", "Guests", list, lErr
Expect "GRP_GetMembers2", list & lErr, "bob|0"
rc = o.USR_SetAttr("VbsAlpha", "alice", "Membership", "Guests")
Expect "USR_SetAttr Membership", rc, 0
rc = o.USR_GetAttr("VbsAlpha", "alice", "Membership", value)
ExpectContains "USR_GetAttr Membership", value, "|Guests|"

' Deleting.
rc = o.USR_Delete("VbsAlpha", "alice")
Expect "USR_Delete", rc, 0
o.USR_Delete2 "VbsAlpha", "bob", lErr
Expect "USR_Delete2", lErr, 0
rc = o.USR_Delete("VbsAlpha", "bob")
Expect "USR_Delete of a missing user", rc, 5003
rc = o.GRP_Delete("VbsAlpha", "Staff")
Expect "GRP_Delete", rc, 0
o.GRP_Delete2 "VbsAlpha", "Guests", lErr
Expect "GRP_Delete2", lErr, 0
rc = o.GRP_Delete("VbsAlpha", "Staff")
Expect "GRP_Delete of a missing group", rc, 5005

' Reconnecting after QVX_Disconnect, with the stored values.
rc = o.QVX_Disconnect()
Expect "QVX_Disconnect", rc, 0
rc = o.SVR_Delete("VbsAlpha")
Expect "SVR_Delete after reconnecting", rc, 0
o.QVX_Disconnect2 lErr
Expect "QVX_Disconnect2", lErr, 0
o.SVR_Delete2 "VbsBeta", lErr
Expect "SVR_Delete2 after reconnecting", lErr, 0
rc = o.SVR_Delete("VbsAlpha")
Expect "SVR_Delete of a missing server", rc, 5001
rc = o.QVX_GetErrStr(rc, text)
Expect "QVX_GetErrStr of the last failure", text, "Error: 5001, The server does not exist or could not be checked."
rc = o.QVX_Disconnect()
Set o = Nothing
Expect "release", TakeError(), ""

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
