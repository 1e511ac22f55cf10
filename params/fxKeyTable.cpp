/*
 * Turns a static key table into entries of a settings list and lists the table's names in order.
 * fxDefineKeys picks each key's default from the server column or the other column by the list's
 * level, adds it with the add call that matches its kind, and then marks the key as not allowing
 * empty values where the table says so. The loop stops at the first add that reports an error, so
 * later keys are left undefined.
 */
#include "params/fxKeyTable.h"

#include "foundation/qvMessages.h"

namespace qvx {

std::uint32_t fxDefineKeys(qvBaseParamList& list, std::span<const fxKeyDef> keys, std::uint32_t serverId,
                           std::int32_t inheritValue) {
    const bool server = list.GetLevel() == 1;
    for (const fxKeyDef& key : keys) {
        std::uint32_t error = 0;
        switch (key.kind) {
            case fxKeyKind::ServerId:
                error = list.AddUnsigned(key.name, serverId, serverId);
                break;
            case fxKeyKind::Number: {
                std::int32_t value = server ? key.serverNumber : key.otherNumber;
                // The kInherit check comes after the column choice, so inheritValue replaces
                // kInherit in whichever column was picked. For example, a group list with
                // otherNumber kInherit and inheritValue 5 gets 5.
                if (value == kInherit) value = inheritValue;
                error = list.AddSigned(key.name, value, value);
                break;
            }
            case fxKeyKind::Message:
                error = list.AddString(key.name, qvLoadMessage(static_cast<std::uint32_t>(key.serverNumber)));
                break;
            case fxKeyKind::Text:
            case fxKeyKind::Binary:
                error = list.AddString(key.name, server ? key.serverText : key.otherText);
                // A Binary key is added as text from the same text columns and only then retyped.
                if (key.kind == fxKeyKind::Binary) list.SetType(key.name, QVPARAM_BINARY);
                break;
        }
        if (error != 0) return error;
        // The empty-value rule is applied only after a successful add, and only when the table
        // turns it off.
        if (!key.allowEmpty) list.SetAllowEmpty(key.name, false);
    }
    // If no add failed, the result is whatever error the list reports last.
    return list.QVGetLastError();
}

std::vector<qvString> fxKeyNames(std::span<const fxKeyDef> keys) {
    std::vector<qvString> names;
    names.reserve(keys.size());
    for (const fxKeyDef& key : keys) names.emplace_back(key.name);
    return names;
}

}  // namespace qvx
