#include "platform/ComApartment.h"

#include <objbase.h>

namespace qvx::platform {

ComApartment::ComApartment() : m_thread(std::this_thread::get_id()) {
    // S_OK and S_FALSE both count a reference that CoUninitialize gives back;
    // RPC_E_CHANGED_MODE (the thread is single-threaded already) counts nothing.
    m_bEntered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

ComApartment::~ComApartment() {
    if (m_bEntered && std::this_thread::get_id() == m_thread) CoUninitialize();
}

}  // namespace qvx::platform
