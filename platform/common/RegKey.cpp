// The ownership rules of a registry key handle, the same on every platform; closing is each
// platform's own (Registry.cpp beside the implementation).
#include <utility>

#include "platform/Registry.h"

namespace qvx::platform {

RegKey RegKey::Adopt(std::uintptr_t handle, std::uint32_t access, bool owned) {
    RegKey key;
    key.m_handle = handle;
    key.m_access = access;
    key.m_owned = owned;
    return key;
}

RegKey::~RegKey() { Close(); }

RegKey::RegKey(RegKey&& other) noexcept
    : m_handle(std::exchange(other.m_handle, 0)),
      m_access(std::exchange(other.m_access, 0)),
      m_owned(std::exchange(other.m_owned, false)) {}

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, 0);
        m_access = std::exchange(other.m_access, 0);
        m_owned = std::exchange(other.m_owned, false);
    }
    return *this;
}

}  // namespace qvx::platform
