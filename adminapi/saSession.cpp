// Opening and closing a session, its last error text, and the blocks handed across the API.
#include <cstdlib>
#include <memory>

#include "adminapi/saSupport.h"

using namespace qvx;

extern "C" {

// Opens a session: a new CsaHttpSession stays owned by the unique_ptr until Open succeeds, and
// only then is it released into the handle, so on any failure it is destroyed and *session is
// never written. saHelpCloseHttpSession takes that ownership back, then closes and deletes the
// session. saMalloc gives zero-filled calloc blocks, and saFree releases them.
saResult saOpenRemoteHttpSessionEx(saHandle* session, const saChar* address, const saChar* user,
                                   const saChar* password, uint32_t timeoutSeconds) {
    return saGuarded([&]() -> saResult {
        saTraceScope trace(u"saOpenRemoteHttpSessionEx");
        if (session == nullptr) return SA_E_ARGUMENT;
        // nothrow turns a failed allocation into SA_E_MEMORY instead of an exception.
        std::unique_ptr<CsaHttpSession> opened(new (std::nothrow) CsaHttpSession);
        if (!opened) return SA_E_MEMORY;
        const saResult result = opened->Open(saIn(address), saIn(user), saIn(password), timeoutSeconds);
        if (result != SA_OK) return result;
        *session = saHandleOf(opened.release());
        return SA_OK;
    });
}

saResult saHelpCloseHttpSession(saHandle handle) {
    return saGuarded([&]() -> saResult {
        saTraceScope trace(u"saHelpCloseHttpSession");
        CsaHttpSession* session = saSessionOf(handle);
        if (session == nullptr) return SA_E_HANDLE;
        std::unique_ptr<CsaHttpSession> owned(session);
        owned->Close();
        return SA_OK;
    });
}

saResult saGetLastErrorText(saHandle handle, saChar** text) {
    return saGuarded([&]() -> saResult {
        CsaHttpSession* session = saSessionOf(handle);
        if (session == nullptr) return SA_E_HANDLE;
        if (text == nullptr) return SA_E_ARGUMENT;
        return saNewText(session->QVGetErrorText(), text);
    });
}

saResult saMalloc(size_t bytes, void** block) {
    return saGuarded([&]() -> saResult {
        saTraceScope trace(u"saMalloc");
        if (block == nullptr) return SA_E_ARGUMENT;
        // A size of 0 asks for 1 byte, so success always yields a non-null block that saFree
        // accepts.
        void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (memory == nullptr) return SA_E_MEMORY;
        *block = memory;
        return SA_OK;
    });
}

saResult saFree(void* block) {
    return saGuarded([&]() -> saResult {
        saTraceScope trace(u"saFree");
        // A null block is SA_E_ARGUMENT here, though std::free would accept it.
        if (block == nullptr) return SA_E_ARGUMENT;
        std::free(block);
        return SA_OK;
    });
}

}  // extern "C"
