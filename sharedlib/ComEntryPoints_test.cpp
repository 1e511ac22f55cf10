// The COM entry points of libqvxCom.so, called through the library as a Linux host would: the
// class factory and the object, the unloading rule, and registration into the registry store.
#include <gtest/gtest.h>

#include <string>

#include "automation/IQVXKavro.h"
#include "automation/qvxGuids.h"
#include "foundation/qvRegistry.h"
#include "platform/testing/TemporaryRegistry.h"

extern "C" {
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}

namespace qvx {
namespace {

// Runs during static initialisation, so every test uses the temporary registry store. The value
// itself is never read.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// A null BSTR gives an empty string; the length comes from SysStringLen, not from a terminator.
qvString Text(BSTR text) { return text == nullptr ? qvString() : qvString(text, SysStringLen(text)); }

TEST(SharedLibraryCom, ClassFactoryObjectAndUnloading) {
    const CLSID other = {0x5098A98E, 0x0446, 0x4EED, {0xBD, 0x9F, 0x5C, 0xAC, 0x96, 0x68, 0x71, 0xAB}};
    // Preset to a non-null value so the next check proves a refused class clears the output
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // With no factory or object alive, unloading is allowed.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_QVXKavro, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IQVXKavro* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object)), S_OK);
    factory->Release();
    // The factory is released, yet the live object alone keeps the library loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    ISupportErrorInfo* errorInfo = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errorInfo)), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IQVXKavro), S_OK);
    errorInfo->Release();
    BSTR report = nullptr;
    EXPECT_EQ(object->QVX_GetErrStr(5001, &report), S_OK);
    EXPECT_EQ(Text(report), u"Error: 5001, The server does not exist or could not be checked.");
    SysFreeString(report);
    object->Release();
    // After the last object is released, unloading is allowed again.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(SharedLibraryCom, RegistrationWritesTheClassIntoTheStore) {
    const qvString classes = u"Software\\Classes\\";
    const qvString classKey = classes + u"CLSID\\{" + WidenAscii(QVX_CLSID_QVXKAVRO_TEXT) + u"}";
    ASSERT_EQ(DllRegisterServer(), S_OK);
    qvRegistry reg;
    qvString text;
    ASSERT_TRUE(reg.OpenKey(qvRegRoot::LocalMachine, classKey + u"\\InprocServer32"));
    ASSERT_TRUE(reg.GetString(u"", text));
    // The library as the loader opened it: by its SONAME.
    EXPECT_TRUE(text.ends_with(u"/" QVX_SHARED_SONAME)) << std::string(text.begin(), text.end());
    ASSERT_TRUE(reg.GetString(u"ThreadingModel", text));
    EXPECT_EQ(text, u"both");
    ASSERT_TRUE(reg.OpenKey(qvRegRoot::LocalMachine, classes + u"QvxCom.QVXKavro.1\\CLSID"));
    ASSERT_TRUE(reg.GetString(u"", text));
    EXPECT_EQ(text, u"{" + WidenAscii(QVX_CLSID_QVXKAVRO_TEXT) + u"}");

    // Unregistering removes the class key and both ProgID keys but must leave the shared CLSID
    // parent key in place.
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::LocalMachine, classKey));
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::LocalMachine, classes + u"QvxCom.QVXKavro"));
    EXPECT_FALSE(reg.OpenKey(qvRegRoot::LocalMachine, classes + u"QvxCom.QVXKavro.1"));
    EXPECT_TRUE(reg.OpenKey(qvRegRoot::LocalMachine, classes + u"CLSID"));
}

}  // namespace
}  // namespace qvx
