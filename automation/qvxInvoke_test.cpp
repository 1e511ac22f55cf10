// IDispatch of QVXKavro without a service: names, argument conversion, by-reference variables,
// output objects, results and failures. A recording object stands in for the methods that would
// talk to a service; QVX_GetErrStr and the twins are the real ones.
#include "automation/qvxInvoke.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "automation/QVXKavro.h"
#include "automation/qvxComObject.h"
#include "automation/qvxDispatchTable.h"
#include "automation/qvxGuids.h"

namespace qvx {
namespace {

// Drives the real IDispatch entry points through a QVXKavro subclass that records three methods
// and returns a settable code. The Invoking fixture creates the object through qvxComObject and
// resolves names with GetIDsOfNames. Its Call helper reverses the arguments into DISPPARAMS. Str,
// Int, Ref and Obj build the VARIANTs the tests pass, and the tests keep ownership of them and
// free them with Free. ScriptObject imitates a script object whose properties are created by name,
// so output objects can be checked after a call.
qvString Text(BSTR text) {
    // Taking the length from SysStringLen keeps embedded zeros; a null BSTR becomes empty text.
    return text ? qvString(reinterpret_cast<const char16_t*>(text), SysStringLen(text)) : qvString();
}
BSTR NewText(qvStringView text) {
    // The BSTR belongs to the caller, which must free it.
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

class Recorder : public QVXKavro {
public:
    HRESULT STDMETHODCALLTYPE QVX_Connect(BSTR host, USHORT port, BSTR user, BSTR password) override {
        // The port is formatted as a decimal, so a test sees what the method actually received
        // after conversion.
        calls.push_back(u"QVX_Connect " + Text(host) + u" " + qvFormat(u"%u", port) + u" " + Text(user) + u" " +
                        Text(password));
        return result;
    }
    HRESULT STDMETHODCALLTYPE SVR_Enum(BSTR* list) override {
        // Records the text PrepareOutput handed the method for its output.
        calls.push_back(u"SVR_Enum " + Text(*list));
        *list = NewText(u"|a|b|");  // overwritten without freeing, as the methods do
        return result;
    }
    HRESULT STDMETHODCALLTYPE GRP_GetAttr(BSTR, BSTR, BSTR, BSTR*) override {
        calls.push_back(u"GRP_GetAttr");
        return result;  // stores nothing, as for a setting the group does not know
    }
    std::vector<qvString> calls;
    // Returned by every recorded method; 0 unless a test sets it.
    HRESULT result = 0;

protected:
    // The protected destructor means the object can only be destroyed through its COM wrapper's
    // Release.
    ~Recorder() = default;
};

using RecorderObject = qvxComObject<Recorder>;

class Invoking : public ::testing::Test {
protected:
    void SetUp() override {
        // Create hands out one reference, which TearDown releases.
        ASSERT_EQ(RecorderObject::Create(IID_IQVXKavro, reinterpret_cast<void**>(&object)), S_OK);
        // Casts down through QVXKavro to reach the recorder's fields.
        recorder = static_cast<Recorder*>(static_cast<QVXKavro*>(object));
    }
    void TearDown() override { object->Release(); }

    DISPID Id(const char16_t* name) {
        LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(name))};
        DISPID id = DISPID_UNKNOWN;
        // An unknown name fails the test, and DISPID_UNKNOWN is returned.
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        return id;
    }
    // Calls `name` with `args` in their natural order (reversed here as IDispatch wants them).
    HRESULT Call(const char16_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr,
                 UINT* argError = nullptr, EXCEPINFO* exception = nullptr) {
        // The VARIANT copies are shallow: the BSTRs stay owned by the test's variables.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // Both flags are passed; qvxInvoke accepts a call carrying either.
        return object->Invoke(Id(name), IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, result,
                              exception, argError);
    }

    IQVXKavro* object = nullptr;
    Recorder* recorder = nullptr;
};

VARIANT Str(qvStringView text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = NewText(text);
    return v;
}
VARIANT Int(LONG number) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = number;
    return v;
}
// The reference owns nothing; clearing it leaves the target alone.
VARIANT Ref(VARIANT* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
}
void Free(std::vector<VARIANT*> values) {
    for (VARIANT* v : values) VariantClear(v);
}

TEST_F(Invoking, NamesAndIds) {
    // The ids are not contiguous, and "qvx_disconnect" shows that name lookup ignores case.
    const std::map<std::u16string, DISPID> expected = {
        {u"QVX_Connect", 1}, {u"qvx_disconnect", 2}, {u"SVR_Enum", 6}, {u"USR_SetAttr", 23},
        {u"QVX_Connect2", 24}, {u"QVX_Disconnect2", 25}, {u"SVR_Create2", 27}, {u"SVR_GetSessions", 47},
        {u"SVR_GetSessions2", 48}};
    for (const auto& [name, id] : expected) EXPECT_EQ(Id(name.c_str()), id);
    EXPECT_EQ(qvxDispMethods().size(), 47u);
    // Id 26 is not in the table.
    EXPECT_EQ(qvxFindDispMethod(26), nullptr);

    LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(u"SVR_GetAttr")),
                        reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(u"pszAttrValue")),
                        reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(u"nope"))};
    DISPID ids[3] = {};
    // The unknown third name makes the call fail, yet the method id and the known parameter's
    // index are still filled in.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 10);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
    LPOLESTR unknown[] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(u"SVR_Explode"))};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
}

TEST_F(Invoking, InputsConvertAsByValueArguments) {
    // The port arrives as text and the user as a number, and each is converted to its parameter's
    // type.
    VARIANT host = Str(u"example"), port = Str(u"8021"), user = Int(7), password = Str(u"pw");
    VARIANT result;
    VariantInit(&result);
    recorder->result = 1304;
    ASSERT_EQ(Call(u"QVX_Connect", {host, port, user, password}, &result), S_OK);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0], u"QVX_Connect example 8021 7 pw");
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 1304);  // the method's result code is the call's value

    // A port given by reference, as VBScript passes a variable.
    VARIANT portVariable = Int(21);
    // Convert reads through the single reference level.
    ASSERT_EQ(Call(u"QVX_Connect", {host, Ref(&portVariable), user, password}), S_OK);
    EXPECT_EQ(recorder->calls.back(), u"QVX_Connect example 21 7 pw");
    EXPECT_EQ(portVariable.vt, VT_I4);  // inputs are not written back
    Free({&host, &port, &user, &password});
}

TEST_F(Invoking, ConversionFailuresNameTheArgument) {
    VARIANT host = Str(u"h"), user = Str(u"u"), password = Str(u"p");
    struct Bad {
        VARIANT port;
        HRESULT expected;
    };
    // 70000 is above the unsigned short maximum of 65535 and -1 is below zero, so both overflow;
    // "port" does not parse as a number.
    const Bad cases[] = {{Int(70000), DISP_E_OVERFLOW}, {Int(-1), DISP_E_OVERFLOW}, {Str(u"port"), DISP_E_TYPEMISMATCH}};
    for (Bad c : cases) {
        UINT argError = 99;
        EXPECT_EQ(Call(u"QVX_Connect", {host, c.port, user, password}, nullptr, &argError), c.expected);
        // With four arguments reversed, the port lands at rgvarg index 4 - 1 - 1 = 2.
        EXPECT_EQ(argError, 2u);  // the second argument, counted from the last
        VariantClear(&c.port);
    }
    EXPECT_TRUE(recorder->calls.empty());
    Free({&host, &user, &password});
}

TEST_F(Invoking, ByReferenceVariableReceivesTheOutput) {
    VARIANT list = Str(u"old");  // the variable's text is what the method sees; it is freed
    VARIANT result;
    VariantInit(&result);
    // The method sees a converted copy of "old", and FinishOutput clears the variable's own "old"
    // before storing the method's text.
    ASSERT_EQ(Call(u"SVR_Enum", {Ref(&list)}, &result), S_OK);
    EXPECT_EQ(recorder->calls.back(), u"SVR_Enum old");
    ASSERT_EQ(list.vt, VT_BSTR);
    EXPECT_EQ(Text(list.bstrVal), u"|a|b|");
    EXPECT_EQ(result.lVal, 0);

    VARIANT empty;
    VariantInit(&empty);
    // VT_EMPTY converts to text, so the output is accepted and the variable ends up VT_BSTR.
    ASSERT_EQ(Call(u"SVR_Enum", {Ref(&empty)}), S_OK);
    EXPECT_EQ(Text(empty.bstrVal), u"|a|b|");

    BSTR direct = NewText(u"x");
    VARIANT byRefText;
    VariantInit(&byRefText);
    byRefText.vt = VT_BYREF | VT_BSTR;
    byRefText.pbstrVal = &direct;
    // On the Direct path FinishOutput frees the caller's "x", and `direct` receives the method's
    // new BSTR, which the test then frees.
    ASSERT_EQ(Call(u"SVR_Enum", {byRefText}), S_OK);
    EXPECT_EQ(Text(direct), u"|a|b|");
    SysFreeString(direct);
    Free({&list, &empty});
}

TEST_F(Invoking, OutputNotStoredLeavesTheVariable) {
    VARIANT server = Str(u"s"), group = Str(u"g"), key = Str(u"NoSuchKey");
    VARIANT value = Int(5);
    // The method receives a text copy of 5 and stores nothing, so the copy is freed and the
    // variable keeps VT_I4 5.
    ASSERT_EQ(Call(u"GRP_GetAttr", {server, group, key, Ref(&value)}), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 5);
    Free({&server, &group, &key});
}

TEST_F(Invoking, TwinResultIsItsErrorAndTheErrorIsWrittenBack) {
    recorder->result = 5001;
    VARIANT list, error = Str(u"stale");
    VariantInit(&list);
    VARIANT result;
    VariantInit(&result);
    // SVR_Enum2 calls SVR_Enum and puts the result code into its second output; the empty list
    // reaches the method as empty text.
    ASSERT_EQ(Call(u"SVR_Enum2", {Ref(&list), Ref(&error)}, &result), S_OK);
    EXPECT_EQ(recorder->calls.back(), u"SVR_Enum ");  // the plain method, through the interface
    // A long output always replaces the variable's value, here the text "stale".
    EXPECT_EQ(error.vt, VT_I4);
    EXPECT_EQ(error.lVal, 5001);
    EXPECT_EQ(result.lVal, 5001);

    LONG direct = 0;
    VARIANT byRefLong;
    VariantInit(&byRefLong);
    byRefLong.vt = VT_BYREF | VT_I4;
    byRefLong.plVal = &direct;
    // The error output here is VT_BYREF|VT_I4 and is written through plVal.
    ASSERT_EQ(Call(u"SVR_Enum2", {Ref(&list), byRefLong}), S_OK);
    EXPECT_EQ(direct, 5001);
    Free({&list});
}

// By-reference variants that refer to by-reference variants (themselves, or a cycle) are
// refused, as inputs and as outputs; the method is not called.
TEST_F(Invoking, NestedReferencesAreRefused) {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_BYREF | VT_VARIANT;
    // `self` refers to itself, while `a` and `b` refer to each other.
    self.pvarVal = &self;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = b.vt = VT_BYREF | VT_VARIANT;
    a.pvarVal = &b;
    b.pvarVal = &a;
    VARIANT host = Str(u"h"), user = Str(u"u"), password = Str(u"p"), port = Int(21);
    for (VARIANT* nested : {&self, &a}) {
        UINT argError = 99;
        EXPECT_EQ(Call(u"SVR_Enum", {*nested}, nullptr, &argError), DISP_E_TYPEMISMATCH);
        // With a single argument the position is 0.
        EXPECT_EQ(argError, 0u);
        EXPECT_EQ(Call(u"QVX_Connect", {*nested, port, user, password}, nullptr, &argError), DISP_E_TYPEMISMATCH);
        // The host is the first of four arguments, so it sits at position 3.
        EXPECT_EQ(argError, 3u);
        VARIANT list;
        VariantInit(&list);
        // The list output is prepared (its converted copy allocated) before the nested second
        // argument fails; release frees that copy and `list` stays VT_EMPTY.
        EXPECT_EQ(Call(u"SVR_Enum2", {Ref(&list), *nested}, nullptr, &argError), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(argError, 0u);
    }
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(self.pvarVal, &self);  // nothing written through them
    EXPECT_EQ(a.pvarVal, &b);
    Free({&host, &user, &password, &port});
}

TEST_F(Invoking, OutputsByValueAreRefused) {
    VARIANT text = Str(u"x"), number = Int(1);
    UINT argError = 99;
    // A text or a number passed by value cannot carry a result back, so PrepareOutput refuses
    // both.
    EXPECT_EQ(Call(u"SVR_Enum", {text}, nullptr, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    VARIANT list;
    VariantInit(&list);
    EXPECT_EQ(Call(u"SVR_Enum2", {Ref(&list), number}, nullptr, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    EXPECT_TRUE(recorder->calls.empty());
    Free({&text, &number});
}

TEST_F(Invoking, CallShapes) {
    VARIANT one = Str(u"x");
    DISPPARAMS params{&one, nullptr, 1, 0};
    // DISPID 2 (QVX_Disconnect in the names test) takes no arguments, so one is too many.
    EXPECT_EQ(object->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(object->Invoke(26, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // A call flagged only as a property put is refused.
    EXPECT_EQ(object->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // riid must be IID_NULL.
    EXPECT_EQ(object->Invoke(2, IID_IDispatch, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    VARIANT result;
    VariantInit(&result);
    // A null DISPPARAMS counts as zero arguments, and the method's 0 becomes the value.
    EXPECT_EQ(object->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 0);
    VariantClear(&one);
}

TEST_F(Invoking, NamedArgumentsByPosition) {
    // QVX_Connect(szAdminHost, usAdminPort, szAdminUsername, szAdminPassword) with the last two named.
    // The named ones first (password, user), then the positional ones last to first (port, host).
    VARIANT args[4] = {Str(u"pw"), Str(u"user"), Int(8021), Str(u"named-host")};
    DISPID named[2] = {3, 2};
    DISPPARAMS params{args, named, 4, 2};
    ASSERT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(recorder->calls.back(), u"QVX_Connect named-host 8021 user pw");
    // Naming parameter 3 twice leaves parameter 2 without an argument, and the second mention is
    // refused.
    DISPID twice[2] = {3, 3};
    params.rgdispidNamedArgs = twice;
    EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_PARAMNOTFOUND);
    for (auto& v : args) VariantClear(&v);
}

TEST_F(Invoking, FailedMethodIsAnException) {
    // A failing HRESULT, so FAILED holds for it.
    recorder->result = static_cast<HRESULT>(0x8007000E);
    VARIANT host = Str(u"h"), port = Int(1), user = Str(u"u"), password = Str(u"p");
    EXCEPINFO info{};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(u"QVX_Connect", {host, port, user, password}, &result, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, static_cast<SCODE>(0x8007000E));
    // On DISP_E_EXCEPTION the result is not written and keeps the VT_EMPTY from VariantInit.
    EXPECT_EQ(result.vt, VT_EMPTY);

    // The twin reports it as its error and succeeds.
    VARIANT error;
    VariantInit(&error);
    EXPECT_EQ(Call(u"QVX_Connect2", {host, port, user, password, Ref(&error)}, &result), S_OK);
    // Both the error output and the call's value carry the failing code as a long.
    EXPECT_EQ(error.lVal, static_cast<LONG>(0x8007000E));
    EXPECT_EQ(result.lVal, static_cast<LONG>(0x8007000E));
    Free({&host, &user, &password});
}

TEST_F(Invoking, ErrorTextOfARealMethod) {
    VARIANT code = Str(u"1304"), text;
    VariantInit(&text);
    // The code arrives as text and is converted to the method's input type; the real method fills
    // the text output.
    ASSERT_EQ(Call(u"QVX_GetErrStr", {code, Ref(&text)}), S_OK);
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(Text(text.bstrVal), u"Error: 1304, Connecting to the administration service failed.");
    Free({&code, &text});
}

// A script object as JScript makes one: properties by name, created on demand.
class ScriptObject final : public IDispatchEx {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IDispatchEx is offered only while withEx is set; each success adds a reference.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            (withEx && IsEqualIID(iid, QVX_IID_IDispatchEx))) {
            *out = static_cast<IDispatchEx*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Reference counting never deletes, since the objects live on the test's stack; starting at 1
    // lets a test check that every AddRef was matched.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
        // Only the first name is looked up.
        auto found = ids.find(reinterpret_cast<const char16_t*>(names[0]));
        if (found == ids.end()) return DISP_E_UNKNOWNNAME;
        *id = found->second;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT*) override {
        // Forwards to InvokeEx, so both routes share one property store.
        return InvokeEx(id, lcid, flags, params, result, info, nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD flags, DISPID* id) override {
        const qvString key = Text(name);
        auto found = ids.find(key);
        if (found == ids.end()) {
            if ((flags & fdexNameEnsure) == 0) return DISP_E_UNKNOWNNAME;
            // With fdexNameEnsure an unknown name is created and numbered from 1 in order of
            // creation.
            found = ids.emplace(key, static_cast<DISPID>(ids.size() + 1)).first;
        }
        *id = found->second;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                       IServiceProvider*) override {
        // Only a put in the shape PutValueProperty builds is accepted: one argument, named
        // DISPID_PROPERTYPUT.
        if (flags != DISPATCH_PROPERTYPUT || params->cArgs != 1 || params->cNamedArgs != 1 ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_MEMBERNOTFOUND;
        VariantInit(&values[id]);
        // The object keeps its own copy, so the caller may clear its VARIANT afterwards.
        return VariantCopy(&values[id], &params->rgvarg[0]);
    }
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown**) override { return E_NOTIMPL; }

    VARIANT* Value() {
        auto found = ids.find(u"value");
        // Returns null when "value" was never named; an id that has no stored value reads as a
        // zeroed VARIANT, which is VT_EMPTY.
        return found == ids.end() ? nullptr : &values[found->second];
    }
    ~ScriptObject() {
        // Frees every stored value.
        for (auto& [id, v] : values) VariantClear(&v);
    }

    bool withEx = true;
    ULONG refs = 1;
    std::map<qvString, DISPID> ids;
    std::map<DISPID, VARIANT> values;
};

VARIANT Obj(ScriptObject& object) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    // No AddRef is taken, so the ScriptObject must outlive the call.
    v.pdispVal = &object;
    return v;
}

TEST_F(Invoking, OutputObjectGetsItsValueProperty) {
    ScriptObject out, error;
    recorder->result = 5001;
    VARIANT result;
    VariantInit(&result);
    // Both outputs are objects: the list text goes to out's "value" and the error long to error's.
    ASSERT_EQ(Call(u"SVR_Enum2", {Obj(out), Obj(error)}, &result), S_OK);
    ASSERT_NE(out.Value(), nullptr);
    EXPECT_EQ(Text(out.Value()->bstrVal), u"|a|b|");
    ASSERT_NE(error.Value(), nullptr);
    EXPECT_EQ(error.Value()->vt, VT_I4);
    EXPECT_EQ(error.Value()->lVal, 5001);
    EXPECT_EQ(result.lVal, 5001);
    EXPECT_EQ(out.refs, 1u);  // every reference taken was given back
    EXPECT_EQ(error.refs, 1u);
}

TEST_F(Invoking, OutputObjectLeftAloneWhenNothingStored) {
    ScriptObject out;
    VARIANT server = Str(u"s"), group = Str(u"g"), key = Str(u"k");
    // No text is stored, so PutValueProperty is never reached and no "value" property is created.
    ASSERT_EQ(Call(u"GRP_GetAttr", {server, group, key, Obj(out)}), S_OK);
    EXPECT_EQ(out.Value(), nullptr);
    Free({&server, &group, &key});
}

TEST_F(Invoking, PlainDispatchObjectNeedsItsOwnValueProperty) {
    ScriptObject plain;
    plain.withEx = false;
    UINT argError = 99;
    // Without IDispatchEx there is no "value" to find. The method has already run, and Invoke
    // reports the failed hand-back against argument 0.
    EXPECT_EQ(Call(u"SVR_Enum", {Obj(plain)}, nullptr, &argError), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(argError, 0u);
    // Giving the property an id lets GetIDsOfNames find it, and the put then goes through Invoke
    // to InvokeEx.
    plain.ids[u"value"] = 7;
    ASSERT_EQ(Call(u"SVR_Enum", {Obj(plain)}), S_OK);
    EXPECT_EQ(Text(plain.Value()->bstrVal), u"|a|b|");
}

}  // namespace
}  // namespace qvx
