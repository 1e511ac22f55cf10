// The component's DLL: its application object, which starts and ends the COM module when the
// library is loaded and unloaded, and the four entry points that COM and regsvr32 call.
#include "automation/qvxGuids.h"
#include "automation/qvxModule.h"
#include "foundation/qvDebugTrace.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define QVX_EXPORT __attribute__((visibility("default")))
#else
#define QVX_EXPORT
#endif

namespace qvx {
namespace {

class CQvxComApp {
public:
    CQvxComApp() { InitInstance(); }
    ~CQvxComApp() { ExitInstance(); }
    CQvxComApp(const CQvxComApp&) = delete;
    CQvxComApp& operator=(const CQvxComApp&) = delete;

    void InitInstance() {
        TheModule().Init(ComponentObjectMap(), LIBID_QVXCOMLib, kQvxTypeLibMajor, kQvxTypeLibMinor);
    }
    void ExitInstance() { TheModule().Term(); }
};

CQvxComApp theApp;

HRESULT OutOfMemory() { return E_OUTOFMEMORY; }

}  // namespace
}  // namespace qvx

using qvx::qvGuarded;
using qvx::TheModule;

extern "C" QVX_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return qvGuarded([] { return TheModule().CanUnloadNow(); }, qvx::OutOfMemory);
}

extern "C" QVX_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                               LPVOID* ppv) {
    return qvGuarded([&] { return TheModule().GetClassObject(rclsid, riid, ppv); },
                     qvx::OutOfMemory);
}

extern "C" QVX_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
    return qvGuarded([] { return TheModule().RegisterServer(); }, qvx::OutOfMemory);
}

extern "C" QVX_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return qvGuarded([] { return TheModule().UnregisterServer(); }, qvx::OutOfMemory);
}
