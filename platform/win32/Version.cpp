// Version resources through version.dll.
#include "platform/Version.h"

#include <windows.h>

#include <string>

namespace qvx::platform {
namespace {
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
}  // namespace

// The block is cleared first, so a failed Load leaves no earlier data. Returns 0 or the Win32
// error code.
std::uint32_t VersionResource::Load(std::u16string_view path) {
    m_block.clear();
    const std::wstring file = W(path);
    DWORD ignored = 0;
    // The handle written into ignored is not needed by GetFileVersionInfoW.
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return static_cast<std::uint32_t>(::GetLastError());
    m_block.assign(size, 0);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, m_block.data())) {
        m_block.clear();
        return static_cast<std::uint32_t>(::GetLastError());
    }
    return 0;
}

// Translation is an array of language and code-page word pairs; only the first pair is read. Fewer
// than 4 bytes means there is no pair.
bool VersionResource::Translation(std::uint16_t& language, std::uint16_t& codePage) const {
    if (m_block.empty()) return false;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
        value == nullptr || length < 4)
        return false;
    const auto* words = static_cast<const WORD*>(value);
    language = words[0];
    codePage = words[1];
    return true;
}

bool VersionResource::QueryString(std::u16string_view subBlock, std::u16string& value) const {
    // Returns false before Load has succeeded.
    if (m_block.empty()) return false;
    void* text = nullptr;
    UINT length = 0;  // characters, with the terminator
    if (!VerQueryValueW(m_block.data(), W(subBlock).c_str(), &text, &length) || text == nullptr)
        return false;
    const auto* chars = static_cast<const wchar_t*>(text);
    // value is cleared only after the query succeeds, so on failure it keeps its old contents.
    // Copying stops at the first NUL or after length characters, whichever comes first.
    value.clear();
    for (UINT i = 0; i < length && chars[i] != L'\0'; ++i)
        value.push_back(static_cast<char16_t>(chars[i]));
    return true;
}

}  // namespace qvx::platform
