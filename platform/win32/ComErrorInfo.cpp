/*
 * Publishes, clears and reads the calling thread's COM error object. SetComErrorInfo builds one
 * through ICreateErrorInfo and installs it with SetErrorInfo. TakeComErrorDescription fetches it
 * with GetErrorInfo, which also hands the thread's object over, so a second call finds nothing.
 */
#include "platform/ComErrorInfo.h"

#include <oaidl.h>

namespace qvx::platform {
namespace {

// IID_IErrorInfo, here so that no import library has to carry it.
constexpr IID kIidErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Releases the held interface when the holder leaves scope, so every early return gives its
// reference back.
template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p != nullptr) p->Release();
    }
};

}  // namespace

void SetComErrorInfo(REFIID iid, std::u16string_view source, std::u16string_view description) {
    Released<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create.p)) || create.p == nullptr) return;
    std::wstring sourceText = Wide(source), descriptionText = Wide(description);
    create.p->SetGUID(iid);
    create.p->SetSource(sourceText.data());
    create.p->SetDescription(descriptionText.data());
    Released<IErrorInfo> info;
    if (FAILED(create.p->QueryInterface(kIidErrorInfo, reinterpret_cast<void**>(&info.p)))) return;
    SetErrorInfo(0, info.p);
}

void ClearComErrorInfo() { SetErrorInfo(0, nullptr); }

std::optional<std::u16string> TakeComErrorDescription() {
    Released<IErrorInfo> info;
    // S_FALSE means the thread has no error object; that and any failure give nullopt, while an
    // object whose description cannot be read gives an empty string.
    if (GetErrorInfo(0, &info.p) != S_OK || info.p == nullptr) return std::nullopt;
    BSTR description = nullptr;
    if (FAILED(info.p->GetDescription(&description))) return std::u16string();
    std::u16string text(reinterpret_cast<const char16_t*>(description), description ? SysStringLen(description) : 0);
    SysFreeString(description);
    return text;
}

}  // namespace qvx::platform
