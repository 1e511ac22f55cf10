/*
 * Builds server parameter lists from the kServerKeys table. A key's default comes from its type
 * and variant: a number is chosen by profile or read from the machine's time-zone bias, and a text
 * depends on whether the server id is 1. fxDefineServerKeys first adds every key and only then, in
 * a second pass, sets binary types and turns off allow-empty. A compile-time check rejects a table
 * with a repeated name.
 */
#include "params/fxServerKeys.h"

#include <algorithm>

#include "foundation/qvFormat.h"
#include "platform/System.h"

namespace qvx {
namespace {

// Exact, case-sensitive comparison of two null-terminated names. It stops at the end of `a` or at
// the first mismatch, and the names are equal only if both ended together.
constexpr bool EqualNames(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Compares every pair of the 180 names, which is about 16,000 comparisons, all evaluated at
// compile time.
constexpr bool NamesAreUnique() {
    for (std::size_t i = 0; i < kServerKeys.size(); ++i)
        for (std::size_t j = i + 1; j < kServerKeys.size(); ++j)
            if (EqualNames(kServerKeys[i].name, kServerKeys[j].name)) return false;
    return true;
}
static_assert(NamesAreUnique(), "every server key is defined once");

// For SSLFIPSEnable, profile 2 gives 1 and any other profile gives 0. The time-zone bias is read
// again on each call, not taken from the table.
std::int32_t DefaultNumber(const fxServerKeyDef& key, std::uint32_t profile) {
    switch (key.variant) {
        case fxServerKeyVariant::ProfileTwo:
            return profile == 2 ? key.profileTwoNumber : key.number;
        case fxServerKeyVariant::TimeZoneBias:
            return platform::TimeZoneBiasMinutes();
        default:
            return key.number;
    }
}

qvString DefaultText(const fxServerKeyDef& key, std::uint32_t serverId) {
    // Server 1 gets "Local Administration Server"; any other id, 0 included, gets an empty name.
    if (key.variant == fxServerKeyVariant::ServerOne) return serverId == 1 ? qvString(key.text) : qvString();
    return qvString(key.text);
}

}  // namespace

qvString fxServerKeyDefault(const fxServerKeyDef& key, std::uint32_t serverId, std::uint32_t profile) {
    if (key.type == fxServerKeyType::Number) return qvFormat(u"%d", DefaultNumber(key, profile));
    return DefaultText(key, serverId);
}

std::uint32_t fxDefineServerKeys(qvBaseParamList& list, std::uint32_t serverId, std::uint32_t profile) {
    for (const fxServerKeyDef& key : kServerKeys) {
        std::uint32_t error = 0;
        if (key.type == fxServerKeyType::Number) {
            const std::int32_t number = DefaultNumber(key, profile);
            error = list.AddSigned(key.name, number, number);
        } else {
            error = list.AddString(key.name, DefaultText(key, serverId), std::nullopt);
        }
        // Stops at the first failed add, which leaves the keys added before it on the list.
        if (error != 0) return error;
    }
    // Binary keys were added as strings with an empty default. Both settings are applied only
    // after every key exists.
    for (const fxServerKeyDef& key : kServerKeys) {
        if (key.type == fxServerKeyType::Binary) list.SetType(key.name, QVPARAM_BINARY);
        if (!key.allowEmpty) list.SetAllowEmpty(key.name, false);
    }
    // Returns the list's last error, not the result of each SetType or SetAllowEmpty call.
    return list.QVGetLastError();
}

// Linear search with exact comparison, so "port" finds nothing.
const fxServerKeyDef* fxFindServerKey(qvStringView name) {
    const auto it = std::find_if(kServerKeys.begin(), kServerKeys.end(),
                                 [&](const fxServerKeyDef& key) { return name == key.name; });
    return it == kServerKeys.end() ? nullptr : &*it;
}

const std::vector<qvString>& fxServerKeyNames() {
    // Built once, on the first call, and reused after that.
    static const std::vector<qvString> names = [] {
        std::vector<qvString> out;
        out.reserve(kServerKeys.size());
        for (const fxServerKeyDef& key : kServerKeys) out.emplace_back(key.name);
        return out;
    }();
    return names;
}

// Only 0 selects the text format; every other value, negative ones too, selects W3C.
qvString fxDefaultLogFields(std::int32_t format) { return format == 0 ? kTextLogFields : kW3CLogFields; }

}  // namespace qvx
