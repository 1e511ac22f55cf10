#pragma once
// The dispatch table of IQVXKavro: every method's name, DISPID, parameters (kind and name, in
// declaration order) and a call through the interface with converted arguments. GetIDsOfNames and
// Invoke of QVXKavro work from it on every target, so a caller without a type library (Linux, or a
// Windows caller that never registered one) can call any method by name. Names are matched without
// regard to ASCII case, as scripting hosts expect.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "automation/IQVXKavro.h"

namespace qvx {

enum class qvxArgKind : std::uint8_t {
    Text,       // BSTR
    UShort,     // unsigned short
    Long,       // long (32-bit)
    TextOut,    // BSTR*: the method stores a new text
    LongOut,    // long*: the method stores a number (a twin's lError)
};

// One converted argument; the field of its kind is used.
struct qvxArg {
    BSTR text = nullptr;
    USHORT ushort = 0;
    LONG number = 0;
    BSTR* textOut = nullptr;
    LONG* numberOut = nullptr;
};

inline constexpr std::size_t kQvxMaxArgs = 6;

struct qvxDispMethod {
    const char16_t* name;
    DISPID id;
    std::size_t count;
    qvxArgKind kinds[kQvxMaxArgs];
    const char16_t* params[kQvxMaxArgs];
    HRESULT (*call)(IQVXKavro* object, const qvxArg* args);
};

// The 47 methods in vtable order.
std::span<const qvxDispMethod> qvxDispMethods();
const qvxDispMethod* qvxFindDispMethod(DISPID id);
const qvxDispMethod* qvxFindDispMethod(std::u16string_view name);

}  // namespace qvx
