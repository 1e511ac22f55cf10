// qvxCom.dll as COM and its callers see it (Windows, under wine): its exports, resources and type
// library, its class factory and objects through their vtables, and the module's unloading rule.
// The tests that need the class registered (CoCreateInstance, ProgIDs, IDispatch through the
// registered type library) run when QVX_COM_REGISTERED=1 says that regsvr32 has registered the
// DLL beside this program (scripts/test-com-wine.sh does); otherwise they are skipped. The tests
// of a connected object run when QVX_COM_SERVICE ("127.0.0.1:port") and QVX_COM_ADMIN_PASSWORD
// name a reference service whose administrator is "admin".
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/IQVXKavro.h"
#include "automation/qvxGuids.h"

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

// The DLL is expected beside the test program, so its folder is the running program's path cut at
// the last backslash or slash; with no separator, find_last_of gives npos and substr keeps the
// whole path.
std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring DllPath() { return ModuleFolder() + L"\\qvxCom.dll"; }

// Only the exact text "1" counts: "true", "01" or an empty value all leave the registration tests
// skipped.
bool Registered() {
    const char* flag = std::getenv("QVX_COM_REGISTERED");
    return flag != nullptr && std::string(flag) == "1";
}

// An export of the DLL as the function type it has.
template <class F>
F Export(HMODULE module, const char* name) {
    // GetProcAddress returns a generic function pointer, so it is cast through void* to the exact
    // signature; a missing export comes back null, which SetUp asserts against.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A null BSTR reads as an empty string; the length comes from SysStringLen, so embedded nulls are
// kept rather than cutting the text short.
std::wstring Text(BSTR text) { return text == nullptr ? L"" : std::wstring(text, SysStringLen(text)); }

// COM for the test's thread, and the DLL loaded from this program's folder.
class qvxComDll : public ::testing::Test {
protected:
    // The DLL is loaded once for the whole suite and shared by every test, so counts held by the
    // module carry from one test to the next.
    static void SetUpTestSuite() {
        s_module = LoadLibraryW(DllPath().c_str());
        ASSERT_NE(s_module, nullptr) << GetLastError();
    }
    void SetUp() override {
        // Checked again here so each test stops at once instead of calling through a null module.
        ASSERT_NE(s_module, nullptr);
        // Each test gets its own apartment-threaded COM, undone by CoUninitialize in TearDown.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // The entry points are taken straight from the loaded module rather than through
        // CoGetClassObject, so these tests need no registration.
        m_getClassObject = Export<GetClassObjectFn>(s_module, "DllGetClassObject");
        m_canUnloadNow = Export<CanUnloadNowFn>(s_module, "DllCanUnloadNow");
        ASSERT_NE(m_getClassObject, nullptr);
        ASSERT_NE(m_canUnloadNow, nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    // EXPECT rather than ASSERT because a fatal assertion cannot return a value; on failure the
    // caller gets null and asserts on that.
    IClassFactory* Factory() {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(m_getClassObject(CLSID_QVXKavro, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }
    // The factory is released right after CreateInstance; the object alone keeps the module busy,
    // as CanUnloadOnlyAfterTheLastObjectAndLock shows.
    IQVXKavro* NewObject() {
        IClassFactory* factory = Factory();
        if (factory == nullptr) return nullptr;
        IQVXKavro* object = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object)), S_OK);
        factory->Release();
        return object;
    }

    static HMODULE s_module;
    GetClassObjectFn m_getClassObject = nullptr;
    CanUnloadNowFn m_canUnloadNow = nullptr;
};
HMODULE qvxComDll::s_module = nullptr;

TEST_F(qvxComDll, ExportsTheFourEntryPoints) {
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(GetProcAddress(s_module, name), nullptr) << name;
}

TEST_F(qvxComDll, StringsRegistrationScriptVersionAndManifest) {
    wchar_t text[64] = {};
    // LoadStringW returns the number of characters copied and 0 when the string ID is missing, so
    // the ASSERT catches an absent resource before the text is compared.
    ASSERT_GT(LoadStringW(s_module, 100, text, 64), 0);
    EXPECT_EQ(std::wstring(text), L"qvxCom");
    ASSERT_GT(LoadStringW(s_module, 102, text, 64), 0);
    EXPECT_EQ(std::wstring(text), L"QVXKavro Class");

    // Resource 103 of type "REGISTRY" holds the registration script as raw bytes, so it is read
    // into a narrow string; the CLSID text macro is a literal joined to the pattern at compile
    // time.
    HRSRC script = FindResourceW(s_module, MAKEINTRESOURCEW(103), L"REGISTRY");
    ASSERT_NE(script, nullptr);
    const std::string body(static_cast<const char*>(LockResource(LoadResource(s_module, script))),
                           SizeofResource(s_module, script));
    EXPECT_NE(body.find("ForceRemove {" QVX_CLSID_QVXKAVRO_TEXT "} = s 'QVXKavro Class'"), std::string::npos);
    EXPECT_NE(body.find("InprocServer32 = s '%MODULE%'"), std::string::npos);
    EXPECT_NE(FindResourceW(s_module, MAKEINTRESOURCEW(1), L"TYPELIB"), nullptr);
    // Resource type 24 is RT_MANIFEST, and ID 2 is the ID a DLL's isolation-aware manifest uses.
    EXPECT_NE(FindResourceW(s_module, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(24)), nullptr);

    const std::wstring path = DllPath();
    DWORD ignored = 0;
    // The version resource packs two 16-bit parts into each DWORD, high part first: 9.0.0.1550
    // gives MS = 0x00090000 and LS = 0x0000060E.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, (9u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (0u << 16) | 1550u);
    EXPECT_EQ(fixed->dwProductVersionMS, (9u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, (0u << 16) | 1550u);
}

// The interface's methods in slot order: DISPID, name, parameter types ("*" marks a pointer).
struct MethodRow {
    MEMBERID id;
    std::wstring name;
    std::vector<std::wstring> params;
};

// kB is the one-BSTR parameter list shared by several methods; P turns a list of literals into
// wide strings.
const std::vector<std::wstring> kB = {L"BSTR"};
std::vector<std::wstring> P(std::initializer_list<const wchar_t*> names) {
    return std::vector<std::wstring>(names.begin(), names.end());
}

// Rows come in vtable slot order, so index i of the result must match function i of the type
// library.
std::vector<MethodRow> MethodTable() {
    const auto connect = P({L"BSTR", L"UI2", L"BSTR", L"BSTR"});
    const auto create = P({L"BSTR", L"BSTR", L"UI2", L"BSTR", L"UI2"});
    std::vector<MethodRow> plain = {
        {1, L"QVX_Connect", connect},
        {2, L"QVX_Disconnect", {}},
        {3, L"QVX_GetErrStr", P({L"I4", L"BSTR*"})},
        {4, L"SVR_Create", create},
        {5, L"SVR_Delete", kB},
        {6, L"SVR_Enum", P({L"BSTR*"})},
        {7, L"SVR_Start", kB},
        {8, L"SVR_Stop", kB},
        {9, L"SVR_Restart", kB},
        {10, L"SVR_GetAttr", P({L"BSTR", L"BSTR", L"BSTR*"})},
        {11, L"SVR_SetAttr", P({L"BSTR", L"BSTR", L"BSTR"})},
        {12, L"GRP_Create", P({L"BSTR", L"BSTR"})},
        {13, L"GRP_Delete", P({L"BSTR", L"BSTR"})},
        {14, L"GRP_Enum", P({L"BSTR", L"BSTR*"})},
        {15, L"GRP_GetMembers", P({L"BSTR", L"BSTR", L"BSTR*"})},
        {16, L"GRP_SetMembers", P({L"BSTR", L"BSTR", L"BSTR"})},
        {17, L"GRP_GetAttr", P({L"BSTR", L"BSTR", L"BSTR", L"BSTR*"})},
        {18, L"GRP_SetAttr", P({L"BSTR", L"BSTR", L"BSTR", L"BSTR"})},
        {19, L"USR_Create", P({L"BSTR", L"BSTR", L"BSTR"})},
        {20, L"USR_Delete", P({L"BSTR", L"BSTR"})},
        {21, L"USR_Enum", P({L"BSTR", L"BSTR*"})},
        {22, L"USR_GetAttr", P({L"BSTR", L"BSTR", L"BSTR", L"BSTR*"})},
        {23, L"USR_SetAttr", P({L"BSTR", L"BSTR", L"BSTR", L"BSTR"})},
    };
    // The 23 plain rows carry DISPIDs 1 to 23 and come first in the table.
    std::vector<MethodRow> rows = plain;
    // The twins of every plain method but QVX_GetErrStr, DISPID 24 on, 26 left out.
    MEMBERID id = 24;
    // QVX_GetErrStr gets no twin, so 22 twins follow. Tracing the IDs: QVX_Connect2 gets 24,
    // QVX_Disconnect2 25, SVR_Create2 27 after 26 is skipped, and so on up to USR_SetAttr2 at 46,
    // which the GetIDsOfNames check below expects.
    for (const MethodRow& row : plain) {
        if (row.id == 3) continue;
        if (id == 26) ++id;
        MethodRow twin{id++, row.name + L"2", row.params};
        // Each twin keeps the plain method's parameters and adds a trailing I4* into which it
        // writes the method's result code.
        twin.params.push_back(L"I4*");
        rows.push_back(twin);
    }
    // These two rows bring the total to 23 + 22 + 2 = 47, the count the type library test asserts.
    rows.push_back({47, L"SVR_GetSessions", P({L"BSTR", L"BSTR*"})});
    rows.push_back({48, L"SVR_GetSessions2", P({L"BSTR", L"BSTR*", L"I4*"})});
    return rows;
}

// Pointers recurse, so a pointer to BSTR reads "BSTR*"; any other type becomes "vt" plus its
// number so a mismatch still prints readably.
std::wstring TypeName(const TYPEDESC& type) {
    switch (type.vt) {
        case VT_BSTR: return L"BSTR";
        case VT_UI2: return L"UI2";
        case VT_I4: return L"I4";
        case VT_PTR: return TypeName(*type.lptdesc) + L"*";
        default: return L"vt" + std::to_wstring(type.vt);
    }
}

// Everything the type library says, read from the DLL's own resource.
TEST_F(qvxComDll, TypeLibraryDescribesTheClassAndItsDualInterface) {
    ITypeLib* library = nullptr;
    // REGKIND_NONE reads the library from the DLL's own resource without touching the registry, so
    // this test runs unregistered.
    ASSERT_EQ(LoadTypeLibEx(DllPath().c_str(), REGKIND_NONE, &library), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&libAttr), S_OK);
    EXPECT_TRUE(IsEqualGUID(libAttr->guid, LIBID_QVXCOMLib));
    EXPECT_EQ(libAttr->wMajorVerNum, 1);
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
    // LCID 0 marks a language-neutral library.
    EXPECT_EQ(libAttr->lcid, 0u);
    library->ReleaseTLibAttr(libAttr);
    BSTR name = nullptr, help = nullptr;
    // Index -1 asks for the library's own name and help string rather than those of one of its
    // types.
    ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), L"QVXCOMLib");
    EXPECT_EQ(Text(help), L"qvxCom 1.0 Type Library");
    SysFreeString(name);
    SysFreeString(help);

    // The class: creatable, with IQVXKavro as its default interface.
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_QVXKavro, &coclass), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // Compared for equality, so FCANCREATE must be the only flag set.
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE);
    EXPECT_EQ(attr->cImplTypes, 1);
    coclass->ReleaseTypeAttr(attr);
    ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), L"QVXKavro");
    EXPECT_EQ(Text(help), L"QVXKavro Class");
    SysFreeString(name);
    SysFreeString(help);
    INT implFlags = 0;
    EXPECT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
    EXPECT_EQ(implFlags, IMPLTYPEFLAG_FDEFAULT);
    coclass->Release();

    // The interface: its dispatch side, then its vtable side with the 47 methods.
    ITypeInfo* dispatch = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IQVXKavro, &dispatch), S_OK);
    ASSERT_EQ(dispatch->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), L"IQVXKavro");
    EXPECT_EQ(Text(help), L"IQVXKavro Interface");
    SysFreeString(name);
    SysFreeString(help);
    HREFTYPE vtableRef = 0;
    // On the dispatch side of a dual interface, index -1 yields the reference to its vtable
    // interface, whose function descriptions carry slot offsets and parameter types.
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableRef), S_OK);
    ITypeInfo* vtable = nullptr;
    ASSERT_EQ(dispatch->GetRefTypeInfo(vtableRef, &vtable), S_OK);
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    const std::vector<MethodRow> table = MethodTable();
    ASSERT_EQ(table.size(), 47u);
    EXPECT_EQ(attr->cFuncs, 47);
    // 54 slots are the 3 of IUnknown, the 4 of IDispatch and the 47 methods.
    EXPECT_EQ(attr->cbSizeVft, 54 * sizeof(void*));
    const UINT count = attr->cFuncs;
    vtable->ReleaseTypeAttr(attr);

    // Bounded by both counts so a library with more functions than the table never reads past it.
    for (UINT i = 0; i < count && i < table.size(); ++i) {
        const MethodRow& row = table[i];
        // The wide name is narrowed character by character, which is enough for these ASCII names,
        // so failures show which method they belong to.
        SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
        FUNCDESC* func = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(i, &func), S_OK);
        EXPECT_EQ(func->memid, row.id);
        // Interface methods start after the seven inherited slots: on a 64-bit build the first is
        // at 56 bytes, the second at 64.
        EXPECT_EQ(func->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
        EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(func->invkind, INVOKE_FUNC);
        EXPECT_EQ(func->callconv, CC_STDCALL);
        EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_HRESULT);
        std::vector<std::wstring> params;
        for (SHORT p = 0; p < func->cParams; ++p) {
            params.push_back(TypeName(func->lprgelemdescParam[p].tdesc));
            // No direction attributes: every parameter's flags are zero.
            EXPECT_EQ(func->lprgelemdescParam[p].paramdesc.wParamFlags, 0) << p;
        }
        EXPECT_EQ(params, row.params);
        ASSERT_EQ(vtable->GetDocumentation(func->memid, &name, &help, nullptr, nullptr), S_OK);
        EXPECT_EQ(Text(name), row.name);
        // Each method's help string is "method " followed by its name.
        EXPECT_EQ(Text(help), L"method " + row.name);
        SysFreeString(name);
        SysFreeString(help);
        vtable->ReleaseFuncDesc(func);
    }
    vtable->Release();
    dispatch->Release();
    library->Release();
}

TEST_F(qvxComDll, ClassObjectOfAnotherClassIsNotAvailable) {
    // Any CLSID other than QVXKavro's will do; out starts non-null to prove the DLL clears it on
    // refusal.
    const CLSID other = {0x5098A98E, 0x0446, 0x4EED, {0xBD, 0x9F, 0x5C, 0xAC, 0x96, 0x68, 0x71, 0xAB}};
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_getClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // A null output pointer is refused before any class lookup.
    EXPECT_EQ(m_getClassObject(CLSID_QVXKavro, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(qvxComDll, ObjectThroughItsVtable) {
    IQVXKavro* object = NewObject();
    ASSERT_NE(object, nullptr);
    ISupportErrorInfo* errorInfo = nullptr;
    // Rich error information is promised for IQVXKavro only; IDispatch answers S_FALSE.
    ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errorInfo)), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IQVXKavro), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    errorInfo->Release();

    IDispatch* dispatch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // The dual interface derives from IDispatch, so both queries return the same pointer.
    EXPECT_EQ(static_cast<IUnknown*>(dispatch), static_cast<IUnknown*>(object));
    dispatch->Release();

    object->Release();
}

// A controlling object that aggregates QVXKavro and hands its interfaces out.
class Outer final : public IUnknown {
public:
    // Only IUnknown is answered by the outer object; every other interface comes from the inner
    // object's non-delegating unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    // Release never deletes because the object lives on the stack; the count starts at 1 for that
    // owner.
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // lives on the stack

    IUnknown* m_inner = nullptr;
    std::atomic<ULONG> m_refs{1};
};

TEST_F(qvxComDll, AggregatedObjectHandsItsInnerUnknownToTheOuterObject) {
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    Outer outer;
    void* refused = reinterpret_cast<void*>(1);
    // An aggregated object may only be created for IID_IUnknown; any other interface is refused
    // and the output cleared.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IQVXKavro, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    // The inner unknown is stored straight into m_inner, where QueryInterface finds it.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.m_inner)), S_OK);
    factory->Release();
    ASSERT_NE(outer.m_inner, nullptr);

    // Through the outer object: the interface's IUnknown is the outer one.
    IQVXKavro* object = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IQVXKavro, reinterpret_cast<void**>(&object)), S_OK);
    // The inner object's interfaces delegate AddRef to the controlling object, so handing out
    // IQVXKavro raises the outer count from 1 to 2.
    EXPECT_EQ(outer.m_refs.load(), 2u);
    IUnknown* identity = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // Asking the aggregated interface for IUnknown must yield the outer object, the aggregate's
    // single identity.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    // Preset to 5 so the test proves the call writes the count.
    UINT infos = 5;
    EXPECT_EQ(object->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 1u);
    object->Release();
    EXPECT_EQ(outer.m_refs.load(), 1u);

    // The inner unknown still holds the object, so the module reports itself busy; releasing it
    // destroys the object and frees the module.
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);  // the aggregated object lives
    outer.m_inner->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(qvxComDll, CanUnloadOnlyAfterTheLastObjectAndLock) {
    // Starting at S_OK needs every earlier test to have released all its objects and factories.
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);  // the factory is held
    IQVXKavro* first = nullptr;
    IQVXKavro* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&second)), S_OK);
    // The lock taken here keeps the module busy after the factory and both objects are gone.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    first->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    second->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);  // the lock is still held
    // A new factory removes the lock; any factory may do so because the lock count belongs to the
    // module.
    factory = Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(qvxComDll, RegisteredClassByCoCreateInstanceAndProgIds) {
    if (!Registered()) GTEST_SKIP() << "the DLL is not registered (QVX_COM_REGISTERED)";
    CLSID clsid = {};
    // Both the version-independent and the versioned ProgID must resolve to the same class.
    ASSERT_EQ(CLSIDFromProgID(L"QvxCom.QVXKavro", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_QVXKavro));
    ASSERT_EQ(CLSIDFromProgID(L"QvxCom.QVXKavro.1", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_QVXKavro));

    IQVXKavro* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_QVXKavro, nullptr, CLSCTX_INPROC_SERVER, IID_IQVXKavro,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // Nothing listens on port 1 of the loopback address: connecting fails with 1304.
    BSTR host = SysAllocString(L"127.0.0.1");
    BSTR user = SysAllocString(L"admin");
    // The plain method returns the result code itself as its HRESULT, while the twin returns S_OK
    // and writes the code through its last argument.
    EXPECT_EQ(object->QVX_Connect(host, 1, user, user), 1304);
    LONG code = -1;
    EXPECT_EQ(object->QVX_Connect2(host, 1, user, user, &code), S_OK);
    EXPECT_EQ(code, 1304);
    BSTR report = nullptr;
    EXPECT_EQ(object->QVX_GetErrStr(1304, &report), S_OK);
    // rfind from position 0 is a starts-with test: the report must begin with the code.
    EXPECT_EQ(Text(report).rfind(L"Error: 1304, ", 0), 0u) << Text(report);
    SysFreeString(report);
    SysFreeString(host);
    SysFreeString(user);
    EXPECT_EQ(object->QVX_Disconnect(), S_OK);
    report = nullptr;
    // Error texts stay available after the disconnect.
    EXPECT_EQ(object->QVX_GetErrStr(5001, &report), S_OK);
    EXPECT_EQ(Text(report).rfind(L"Error: 5001, ", 0), 0u) << Text(report);
    SysFreeString(report);

    // IDispatch through the registered type library.
    UINT infos = 0;
    EXPECT_EQ(object->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 1u);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(object->GetTypeInfo(0, 0, &info), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), L"IQVXKavro");
    SysFreeString(name);
    info->Release();
    struct Case {
        const wchar_t* name;
        DISPID id;
    };
    // The lowercase entry checks that name lookup ignores case.
    for (const Case& c : {Case{L"QVX_Connect", 1}, Case{L"qvx_connect", 1}, Case{L"USR_SetAttr2", 46},
                          Case{L"SVR_GetSessions2", 48}}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
    // The names come from the registered type library, which also describes the members the
    // interface inherits from IDispatch.
    LPOLESTR inherited[] = {const_cast<LPOLESTR>(L"GetTypeInfoCount")};
    DISPID inheritedId = DISPID_UNKNOWN;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, inherited, 1, 0, &inheritedId), S_OK);
    EXPECT_NE(inheritedId, DISPID_UNKNOWN);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
    DISPID id = 0;
    // A name the type library lacks gives DISP_E_UNKNOWNNAME.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    object->Release();
}

// A connected object of the registered class: null output pointers are E_POINTER (the twins
// put it into their error), and by-reference variants nested in one another are refused by
// Invoke; nothing crashes.
TEST_F(qvxComDll, ConnectedObjectRefusesNullOutputsAndNestedReferences) {
    const char* service = std::getenv("QVX_COM_SERVICE");
    const char* password = std::getenv("QVX_COM_ADMIN_PASSWORD");
    if (!Registered() || service == nullptr || password == nullptr)
        GTEST_SKIP() << "no registered class or no service (QVX_COM_SERVICE, QVX_COM_ADMIN_PASSWORD)";
    const std::string address = service;
    // The last colon splits the address, so the host is everything before it and the port
    // everything after; std::stoul throws when the port is not a number.
    const std::size_t colon = address.rfind(':');
    ASSERT_NE(colon, std::string::npos);
    const std::wstring host(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(colon));
    const auto port = static_cast<USHORT>(std::stoul(address.substr(colon + 1)));
    const std::string secret = password;
    // The password is widened character by character, so it must be ASCII.
    const std::wstring widePassword(secret.begin(), secret.end());

    IQVXKavro* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_QVXKavro, nullptr, CLSCTX_INPROC_SERVER, IID_IQVXKavro,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    BSTR h = SysAllocString(host.c_str()), user = SysAllocString(L"admin"),
         pw = SysAllocString(widePassword.c_str()), server = SysAllocString(L"Local Administration Server"),
         key = SysAllocString(L"Port");
    // The plain method returns 0 on success, so anything else stops the test here.
    ASSERT_EQ(object->QVX_Connect(h, port, user, pw), 0);
    EXPECT_EQ(object->SVR_Enum(nullptr), E_POINTER);
    EXPECT_EQ(object->SVR_GetAttr(server, key, nullptr), E_POINTER);
    EXPECT_EQ(object->USR_Enum(server, nullptr), E_POINTER);
    EXPECT_EQ(object->SVR_GetSessions(server, nullptr), E_POINTER);
    // A twin given a null result-code pointer has nowhere to put its code and returns E_POINTER
    // itself.
    EXPECT_EQ(object->SVR_Start2(server, nullptr), E_POINTER);
    LONG code = 0;
    // With a valid code pointer the twin succeeds as a call and reports the null list pointer
    // through code.
    EXPECT_EQ(object->SVR_Enum2(nullptr, &code), S_OK);
    EXPECT_EQ(code, E_POINTER);
    BSTR list = nullptr;
    EXPECT_EQ(object->SVR_Enum(&list), S_OK);  // still usable
    // The server list is separated by bars, so a name framed by two bars is a whole entry.
    EXPECT_NE(Text(list).find(L"|Local Administration Server|"), std::wstring::npos) << Text(list);
    SysFreeString(list);

    VARIANT self;
    VariantInit(&self);
    // A by-reference variant pointing at itself: following the reference would reach the same
    // variant forever, which Invoke must refuse.
    self.vt = VT_BYREF | VT_VARIANT;
    self.pvarVal = &self;
    // One positional argument, no named ones.
    DISPPARAMS params{&self, nullptr, 1, 0};
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"SVR_Enum")};
    DISPID id = 0;
    ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    UINT argError = 99;
    EXPECT_EQ(object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    // argError gets the index of the refused argument, here the only one, 0.
    EXPECT_EQ(argError, 0u);
    // Invoke must leave the caller's variant as it was.
    EXPECT_EQ(self.pvarVal, &self);

    for (BSTR text : {h, user, pw, server, key}) SysFreeString(text);
    object->Release();
}

}  // namespace
