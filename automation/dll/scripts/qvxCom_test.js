// qvxCom from JScript: JScript passes no variable by reference, so a caller hands an object in
// place of each output ("var out = {}") and reads the output from its "value" property; the
// call's own value is the method's result code (a twin's: the code it put into lError).
//
//   cscript //nologo qvxCom_test.js HOST PORT USER PASSWORD CLOSED_PORT
//
// Every check runs inside try/catch (cscript would end silently on an error). The last line is
// "N passed, N failed" and the exit code is the number of failures.
var passed = 0, failed = 0;

function report(name, ok, detail) {
    if (ok) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAIL: " + name + " " + detail);
    }
}

// Runs fn() and compares what it returns with expected.
function expect(name, fn, expected) {
    try {
        var actual = fn();
        report(name, String(actual) === String(expected),
               "got [" + actual + "], expected [" + expected + "]");
    } catch (e) {
        report(name, false, "script error 0x" + (e.number >>> 0).toString(16) + ": " + e.message);
    }
}

var args = WScript.Arguments;
var host = args(0), port = parseInt(args(1), 10), user = args(2), password = args(3);
var closedPort = parseInt(args(4), 10);
var o = null;
expect("new ActiveXObject", function () {
    o = new ActiveXObject("QvxCom.QVXKavro");
    return typeof o;
}, "object");

var out = {}, err = {};
expect("QVX_Connect to a closed port", function () {
    return o.QVX_Connect(host, closedPort, user, password);
}, 1304);
expect("QVX_Connect2 to a closed port", function () {
    var rc = o.QVX_Connect2(host, closedPort, user, password, err);
    return rc + "/" + err.value;
}, "1304/1304");
expect("QVX_GetErrStr into an object", function () {
    out = {};
    var rc = o.QVX_GetErrStr(1304, out);
    return rc + "/" + out.value.substr(0, 13);
}, "0/Error: 1304, ");
expect("QVX_GetErrStr 5003", function () {
    out = {};
    o.QVX_GetErrStr(5003, out);
    return out.value.substr(0, 13);
}, "Error: 5003, ");

expect("QVX_Connect", function () { return o.QVX_Connect(host, port, user, password); }, 0);
expect("SVR_Create", function () { return o.SVR_Create("JsGamma", "", 0, "", 0); }, 0);
expect("SVR_Create2 of an existing server", function () {
    err = {};
    var rc = o.SVR_Create2("JsGamma", "", 0, "", 0, err);
    return rc + "/" + err.value;
}, "5002/5002");
expect("SVR_Enum into an object", function () {
    out = {};
    var rc = o.SVR_Enum(out);
    return rc + "/" + (out.value.indexOf("|JsGamma|") >= 0);
}, "0/true");
expect("SVR_Enum2 into objects", function () {
    out = {};
    err = {};
    var rc = o.SVR_Enum2(out, err);
    return rc + "/" + err.value + "/" + (out.value.indexOf("|JsGamma|") >= 0);
}, "0/0/true");
expect("SVR_GetAttr into an object", function () {
    out = {};
    var rc = o.SVR_GetAttr("JsGamma", "Port", out);
    return rc + "/" + out.value;
}, "0/21");
expect("GRP_Create", function () { return o.GRP_Create("JsGamma", "Team"); }, 0);
expect("USR_Create", function () { return o.USR_Create("JsGamma", "carol", "s3cret"); }, 0);
expect("GRP_SetMembers", function () { return o.GRP_SetMembers("JsGamma", "Team", "carol"); }, 0);
expect("GRP_GetMembers2 into objects", function () {
    out = {};
    err = {};
    var rc = o.GRP_GetMembers2("JsGamma", "Team", out, err);
    return rc + "/" + out.value + "/" + err.value;
}, "0/carol|/0");
expect("USR_GetAttr into an object", function () {
    out = {};
    o.USR_GetAttr("JsGamma", "carol", "Username", out);
    return out.value;
}, "carol");
expect("USR_Enum into an object", function () {
    out = {};
    o.USR_Enum("JsGamma", out);
    return out.value;
}, "carol|");
expect("SVR_GetSessions into an object", function () {
    out = {};
    var rc = o.SVR_GetSessions("JsGamma", out);
    return rc + "/" + (out.value.indexOf("<?xml") === 0);
}, "0/true");
expect("QVX_Disconnect", function () { return o.QVX_Disconnect(); }, 0);
expect("USR_Delete after reconnecting", function () { return o.USR_Delete("JsGamma", "carol"); }, 0);
expect("GRP_Delete", function () { return o.GRP_Delete("JsGamma", "Team"); }, 0);
expect("SVR_Delete", function () { return o.SVR_Delete("JsGamma"); }, 0);
expect("SVR_Delete of a missing server", function () { return o.SVR_Delete("JsGamma"); }, 5001);
expect("QVX_Disconnect2", function () {
    err = {};
    var rc = o.QVX_Disconnect2(err);
    return rc + "/" + err.value;
}, "0/0");
o = null;

WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
