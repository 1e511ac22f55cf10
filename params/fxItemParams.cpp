/*
 * Implements the id-list helpers for strings such as "|1|7|" and the part that group and user
 * settings lists share. A list holds its owner server, taking a reference unless it is a template.
 * It also holds a span of own key names, which drives its XML form and SetParam. Its parent
 * chain's entry 0 is filled by RefreshServerEntry with a copy of the owner's settings.
 * GetEffective resolves "inherit" values through that chain, using SwitchOf to choose the key that
 * decides inheritance.
 */
#include "params/fxItemParams.h"

#include "foundation/qvFormat.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvXMLElement.h"
#include "params/fxServerForms.h"
#include "params/fxServerParams.h"

namespace qvx {
namespace {

// Calls `visit` with each entry of an id list ("|1|7|" has "", "1", "7").
template <class Visit>
void ForEachEntry(qvStringView list, Visit&& visit) {
    std::size_t start = 0;
    // Because the loop still runs when start equals the size, "|1|7|" yields "", "1", "7" and then
    // a trailing "", and an empty list yields one "". Empty entries read as 0 and are dropped.
    while (start <= list.size()) {
        std::size_t bar = list.find(u'|', start);
        if (bar == qvStringView::npos) bar = list.size();
        visit(list.substr(start, bar - start));
        start = bar + 1;
    }
}

// The entry as a decimal number; 0 unless it is digits alone (and fits 32 bits).
std::uint32_t EntryId(qvStringView entry) {
    // More than ten digits cannot fit 32 bits. Ten digits fit the 64-bit sum, so the range check
    // turns 4294967296 to 9999999999 into 0. "-2" fails the digit test.
    if (entry.empty() || entry.size() > 10) return 0;
    std::uint64_t value = 0;
    for (char16_t c : entry) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return value > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(value);
}

}  // namespace

bool fxIdListContains(qvStringView list, std::uint32_t id) {
    // A bar on each side keeps 4 from matching inside "|42|".
    return list.find(qvFormat(u"|%u|", id)) != qvStringView::npos;
}

bool fxIdListAdd(qvString& list, std::uint32_t id) {
    if (fxIdListContains(list, id)) return false;
    // Trace: "" becomes "|", then "|7|"; adding 42 appends "42|", giving "|7|42|".
    const qvString entry = qvFormat(u"%u%s", id, u"|");
    if (list.empty()) list.push_back(u'|');
    list.append(entry);
    return true;
}

std::vector<std::uint32_t> fxIdListIds(qvStringView list) {
    std::vector<std::uint32_t> ids;
    ForEachEntry(list, [&](qvStringView entry) {
        // "|3|x|0||5|" gives 3 and 5: zero is dropped along with the unreadable entries.
        if (const std::uint32_t id = EntryId(entry); id != 0) ids.push_back(id);
    });
    return ids;
}

fxItemParams::fxItemParams(fxServerParams* owner, fxOwnerHold hold, std::span<const qvString> keys)
    : m_pOwner(owner), m_hold(hold), m_keys(keys) {
    // The server owns its template lists, so only Reference holds count; the destructor releases
    // under the same test.
    if (m_pOwner && m_hold == fxOwnerHold::Reference) m_pOwner->AddRef();
}

fxItemParams::~fxItemParams() {
    ReleaseParentsFrom(0);  // the copies go before the owner they were taken from
    if (m_pOwner && m_hold == fxOwnerHold::Reference) m_pOwner->Release();
}

std::uint32_t fxItemParams::GetXML(qvString& out, qvStringView tag) {
    // The XML is built locally and moved into `out` only at the end, so a failing shared section
    // leaves `out` unchanged.
    return ErrorOperation([&] {
        qvString xml;
        xml += u"<";
        xml += tag;
        xml += u">";
        fxAppendKeysXML(*this, m_keys, xml);
        qvString shared;
        if (fxSharedParams::GetXML(shared, kSharedSectionTag) != 0) return;
        xml += shared;
        xml += u"</";
        xml += tag;
        xml += u">";
        out = std::move(xml);
    });
}

std::uint32_t fxItemParams::SetXMLElement(qvXMLElement& scope, qvStringView tag) {
    return ErrorOperation([&] {
        qvXMLElement* root = scope.FindElement(tag);
        if (root == nullptr) return;
        fxReadKeysXML(*this, *root, m_keys);
        // OnXMLRead runs after the own keys, before the shared section, even if there is none.
        OnXMLRead();
        if (qvXMLElement* shared = root->FindElement(kSharedSectionTag))
            fxSharedParams::SetXMLElement(*shared, kSharedSectionTag);
    });
}

bool fxItemParams::GetParam(qvStringView name, qvString& out) {
    // The lock spans both lookups; the second callable supplies false as the fallback result.
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded([&] { return Lookup(name, &out) || fxSharedParams::GetParam(name, out); },
                     [] { return false; });
}

bool fxItemParams::SetParam(qvStringView name, qvStringView value) {
    qvAutoLock lock(m_csErrorHandler);
    return qvGuarded(
        [&] {
            for (const qvString& key : m_keys) {
                // Names match exactly, so "username" does not reach "Username".
                if (key != name) continue;
                SetValue(name, value);
                return true;
            }
            return fxSharedParams::SetParam(name, value);
        },
        [] { return false; });
}

qvStringView fxItemParams::SwitchOf(qvStringView name) {
    if (name == u"QuotaFreeFileList") return u"DiskQuota";
    if (name == u"IPAccessList") return u"EnableIPAccess";
    // A "Cnt" key is decided by its suffixless shared key when one exists ("DiskQuotaCnt" by
    // "DiskQuota"); otherwise the empty view lets the key decide itself.
    if (name.ends_with(u"Cnt")) {
        const qvStringView base = name.substr(0, name.size() - 3);
        for (const qvString& key : SharedKeyNames())
            if (key == base) return key;
    }
    return {};
}

qvString fxItemParams::GetEffective(qvStringView name, std::uint32_t* levelOut) {
    return GetInherited(name, SwitchOf(name), levelOut);
}

std::int32_t fxItemParams::GetEffectiveNumber(qvStringView name) { return qvParseInt(GetEffective(name)); }

std::uint32_t fxItemParams::DefineOwnKeys(std::span<const fxItemKeyDef> table, std::uint32_t id) {
    for (const fxItemKeyDef& key : table) {
        std::uint32_t error = 0;
        switch (key.kind) {
            // Id keys take `id` as both value and default. Binary keys start as empty text and are
            // then typed binary.
            case fxItemKeyKind::Id: error = AddUnsigned(key.name, id, id); break;
            case fxItemKeyKind::Number: error = AddSigned(key.name, key.number, key.number); break;
            case fxItemKeyKind::Text: error = AddString(key.name, key.text, key.text); break;
            case fxItemKeyKind::Binary:
                error = AddString(key.name, u"", u"");
                if (error == 0) SetType(key.name, QVPARAM_BINARY);
                break;
        }
        // The first failure stops the loop; keys already defined stay.
        if (error != 0) return error;
    }
    return 0;
}

std::vector<qvString> fxItemKeyNames(std::span<const fxItemKeyDef> table) {
    std::vector<qvString> names;
    names.reserve(table.size());
    for (const fxItemKeyDef& key : table) names.emplace_back(key.name);
    return names;
}

void fxItemParams::RefreshServerEntry() {
    qvAutoLock chain(m_csInheritance);
    qvBaseParamList* entry = GetParent(0);
    if (entry == nullptr) {
        entry = new qvBaseParamList;
        AddParent(entry);
    } else if (entry->GetRefCount() > 1) {
        // Shared with other lists (a pooled copy): those keep it as it is, this list gets its own.
        entry = new qvBaseParamList;
        SetParent(0, entry);
    }
    // Clearing drops keys the owner no longer has. Without an owner the entry stays empty at level
    // 1.
    entry->RemoveAll();
    if (m_pOwner) {
        m_pOwner->CopyTo(*entry);
        entry->SetLevel(m_pOwner->GetLevel());
    } else {
        entry->SetLevel(1);
    }
}

}  // namespace qvx
