/*
 * Keeps named qvBaseParam objects, one owned per key, plus a chain of parent lists for
 * inheritance. Most bulk operations run inside ErrorOperation and return its status. The
 * single-name setters take m_csErrorHandler, always return 1 and set the modified flag. Getters
 * write into the caller's string or into a small ring of reused strings. GetInherited asks this
 * list, then the parents from the last added to the first, under m_csInheritance. The list calls
 * Release on a parent when dropping it and when destroyed. The packed form is the base64 of the
 * ANSI text "1\tname\tvalue\t...".
 */
#include "parambase/qvBaseParamList.h"

#include <algorithm>
#include <mutex>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvEncoder.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvTokens.h"
#include "foundation/qvuSkinnyWide.h"
#include "parambase/fxAppConfig.h"
#include "platform/SystemError.h"

namespace qvx {
namespace {

// Lists constructed and not yet destroyed, as read by LiveCount.
std::atomic<std::int32_t> g_liveLists{0};

}  // namespace

qvBaseParamList::qvBaseParamList()
    : m_csInheritance("qvBaseParamList::m_csInheritance"),
      m_params(10),
      m_strRegistryPath(fxAppConfig::Instance().GetString(0)) {
    ++g_liveLists;
}

qvBaseParamList::~qvBaseParamList() {
    DeleteAll(m_params);
    // Each parent still in the chain is released once here. Null entries are skipped.
    for (qvBaseParamList* parent : m_parents)
        if (parent) parent->Release();
    --g_liveLists;
}

std::int32_t qvBaseParamList::LiveCount() { return g_liveLists.load(); }

void qvBaseParamList::SetCaughtError() {
    // Error 1000, carrying the operating system's last error code. CopyTo uses it when its loop
    // throws.
    QVSetError(1000, static_cast<std::int32_t>(platform::LastError()), {});
}

void qvBaseParamList::DeleteAll(qvParamMap& map) { map.clear(); }

qvString& qvBaseParamList::NextRingString() {
    // The ring of kRingSize strings is allocated on first use. Each call clears the next slot and
    // wraps round, so a returned reference keeps its text only until kRingSize later calls reuse
    // that slot.
    if (!m_pRing) m_pRing = std::make_unique<std::array<qvString, kRingSize>>();
    qvString& slot = (*m_pRing)[m_nRingIndex];
    m_nRingIndex = (m_nRingIndex + 1) % kRingSize;
    slot.clear();
    return slot;
}

std::uint32_t qvBaseParamList::RemoveAll() {
    return ErrorOperation([&] { m_params.clear(); });
}

std::uint32_t qvBaseParamList::ResetToDefaults() {
    return ErrorOperation([&] {
        // Each default is copied into the value through the parameter itself, not through the
        // list's SetValue. Nothing here sets the modified flag, and the line after clears it.
        for (auto& [name, param] : m_params) param->SetValue(param->GetValue(true));
        m_bModified = false;
    });
}

std::uint32_t qvBaseParamList::AddSigned(qvStringView name, std::int32_t value, std::int32_t defaultValue) {
    return ErrorOperation([&] {
        // An existing name keeps its object and gets it overwritten. A new name gets a new object
        // first.
        auto& slot = m_params[qvString(name)];
        if (!slot) slot.reset(new qvBaseParam(name, value, defaultValue));
        slot->SetValue(qvFormat(u"%d", value));
        // A zero default with a nonzero value takes the value. (7, 0) gives default "7", (0, 0)
        // keeps "0" and (7, 3) gives "3". The type becomes QVPARAM_NUMBER in both cases.
        slot->SetDefault(qvFormat(u"%d", (defaultValue == 0 && value != 0) ? value : defaultValue));
        slot->SetType(QVPARAM_NUMBER);
    });
}

std::uint32_t qvBaseParamList::AddUnsigned(qvStringView name, std::uint32_t value,
                                           std::uint32_t defaultValue) {
    return ErrorOperation([&] {
        auto& slot = m_params[qvString(name)];
        if (!slot) slot.reset(new qvBaseParam(name, value, defaultValue));
        slot->SetValue(qvFormat(u"%u", value));
        slot->SetDefault(qvFormat(u"%u", (defaultValue == 0 && value != 0) ? value : defaultValue));
        slot->SetType(QVPARAM_NUMBER);
    });
}

std::uint32_t qvBaseParamList::AddString(qvStringView name, qvStringView value,
                                         std::optional<qvStringView> defaultValue) {
    return ErrorOperation([&] {
        auto& slot = m_params[qvString(name)];
        if (!slot) slot.reset(new qvBaseParam(name, value, defaultValue));
        slot->SetValue(value);
        // The type is not touched, so an existing QVPARAM_NUMBER parameter keeps that type.
        slot->SetDefault(defaultValue.value_or(value));
    });
}

std::uint32_t qvBaseParamList::CopyFrom(qvBaseParamList& other) {
    return ErrorOperation([&] {
        if (&other == this) return;
        qvParamPosition position = other.GetStartPosition();
        while (position != nullptr) {
            qvString name;
            qvBaseParam* parameter = nullptr;
            other.GetNextAssoc(position, name, parameter);
            // Each entry goes through SetParam, so this list ends up marked modified whenever
            // other has at least one entry.
            if (parameter) SetParam(name, *parameter);
        }
    });
}

int qvBaseParamList::GetCount() {
    qvAutoLock lock(m_csErrorHandler);
    return static_cast<int>(m_params.size());
}

void qvBaseParamList::CopyTo(qvBaseParamList& other) {
    if (&other == this) return;
    // Unlike most copies here, CopyTo does not use ErrorOperation. It holds this list's lock for
    // the whole loop, each other.SetParam takes other's lock, and a throw is recorded by
    // SetCaughtError.
    qvAutoLock lock(m_csErrorHandler);
    qvGuarded(
        [&] {
            for (auto& [name, param] : m_params) other.SetParam(name, *param);
        },
        [&] { SetCaughtError(); });
}

std::uint32_t qvBaseParamList::CopyNamed(qvBaseParamList& other, const qvString* names, std::size_t count) {
    return ErrorOperation([&] {
        // Names that other lacks are skipped. A null array or self-copy does nothing.
        if (names == nullptr || &other == this) return;
        for (std::size_t i = 0; i < count; ++i)
            if (qvBaseParam* parameter = other.Find(names[i])) SetParam(names[i], *parameter);
    });
}

// A case-insensitive linear scan that returns the stored spelling of the key. Empty keys are
// skipped, and the first match in the map's iteration order wins.
bool qvBaseParamList::FindName(qvStringView name, qvString& out) {
    qvAutoLock lock(m_csErrorHandler);
    for (const auto& entry : m_params) {
        if (!entry.first.empty() && EqualsNoCase(entry.first, name)) {
            out = entry.first;
            return true;
        }
    }
    return false;
}

std::uint32_t qvBaseParamList::UpdateValue(qvStringView name, qvStringView value) {
    return ErrorOperation([&] {
        // Only updates an existing name. It does not add an entry or set the modified flag.
        if (auto it = m_params.find(name); it != m_params.end()) it->second->SetValue(value);
    });
}

std::uint32_t qvBaseParamList::GetText(qvString& out, const qvString* name, bool encode) {
    return ErrorOperation([&] {
        // With no name, every parameter is appended without encoding and encode is ignored. With a
        // name, only that one is appended and encode applies. An unknown name appends nothing.
        if (name == nullptr) {
            for (auto& [key, param] : m_params) param->GetText(out, false);
        } else if (auto it = m_params.find(*name); it != m_params.end()) {
            it->second->GetText(out, encode);
        }
    });
}

std::uint32_t qvBaseParamList::GetPacked(qvString& out) {
    return ErrorOperation([&] {
        // Starts with the format number and a tab. A list holding only a = "x" gives "1\ta\tx\t"
        // before the ANSI conversion and base64.
        qvString text = qvFormat(u"%u%c", 1u, u'\t');
        for (auto& [key, param] : m_params) param->GetText(text, false);
        const std::string ansi = WideToAnsi(text);
        qvEncoder encoder;
        out = encoder.Base64Encode(reinterpret_cast<const std::uint8_t*>(ansi.data()), ansi.size());
    });
}

std::uint32_t qvBaseParamList::SetPacked(qvStringView text) {
    return ErrorOperation([&] {
        qvEncoder encoder;
        std::size_t length = 0;
        const std::uint8_t* bytes = encoder.Base64Decode(text, length);
        const qvString plain =
            AnsiToWide(bytes ? std::string_view(reinterpret_cast<const char*>(bytes), length) : std::string_view{});
        qvTokens tokens(u"\t");
        const int count = tokens.Split(plain);
        // Token 0 must parse to 1. Otherwise QVERR_GENERAL is set and no value changes.
        if (qvParseInt(tokens.GetToken(0)) != 1) {
            QVSetLastError(QVERR_GENERAL);
            return;
        }
        // Tokens after the first come in name/value pairs. They go through SetValue, which sets
        // the modified flag, and that is why the flag is cleared afterwards.
        for (int i = 1; i < count; i += 2) SetValue(tokens.GetToken(i), tokens.GetToken(i + 1));
        m_bModified = false;
    });
}

qvParamPosition qvBaseParamList::GetStartPosition() {
    qvAutoLock lock(m_csErrorHandler);
    // A position is a pointer to the key of the next entry, and null means there are no entries.
    return m_params.empty() ? nullptr : &m_params.begin()->first;
}

void qvBaseParamList::GetNextAssoc(qvParamPosition& position, qvString& name, qvBaseParam*& parameter) {
    qvAutoLock lock(m_csErrorHandler);
    parameter = nullptr;
    if (position == nullptr) return;
    // The position is found again by its key, and then the key after it becomes the new position.
    // At the end, or for a key no longer present, the position becomes null.
    auto it = m_params.find(*position);
    if (it == m_params.end()) {
        position = nullptr;
        return;
    }
    name = it->first;
    parameter = it->second.get();
    ++it;
    position = it == m_params.end() ? nullptr : &it->first;
}

void qvBaseParamList::SetLevel(std::uint32_t level) {
    qvAutoLock lock(m_csErrorHandler);
    m_dwLevel = level;
}

std::uint32_t qvBaseParamList::GetLevel() {
    qvAutoLock lock(m_csErrorHandler);
    return m_dwLevel;
}

void qvBaseParamList::OnLoaded() {}

bool qvBaseParamList::Lookup(qvStringView name, qvString* out) {
    qvAutoLock lock(m_csErrorHandler);
    auto it = m_params.find(name);
    if (it == m_params.end()) return false;
    // out is optional. With null, the call only tests whether the name is present.
    if (out) *out = it->second->GetValue();
    return true;
}

qvBaseParam* qvBaseParamList::Find(qvStringView name) {
    qvAutoLock lock(m_csErrorHandler);
    auto it = m_params.find(name);
    return it == m_params.end() ? nullptr : it->second.get();
}

const qvString& qvBaseParamList::GetValue(qvStringView name, qvString* out, bool useDefault) {
    qvAutoLock lock(m_csErrorHandler);
    qvString& target = out ? *out : NextRingString();
    // For an unknown name the target keeps what it held: the caller's string is unchanged, or the
    // ring slot stays empty.
    if (auto it = m_params.find(name); it != m_params.end()) target = it->second->GetValue(useDefault);
    return target;
}

const qvString& qvBaseParamList::GetParamXML(qvStringView name, qvString* out, bool useDefault) {
    qvAutoLock lock(m_csErrorHandler);
    qvString& target = out ? *out : NextRingString();
    if (auto it = m_params.find(name); it != m_params.end()) {
        qvEncoder encoder;
        // Wraps the value, passed through EncodeValue, in an element named after the parameter. An
        // unknown name leaves the target as it was.
        target = qvFormat(u"<%s>%s</%s>", name, encoder.EncodeValue(it->second->GetValue(useDefault)), name);
    }
    return target;
}

void qvBaseParamList::GetBinary(qvStringView name, std::uint8_t* buffer, std::size_t& length) {
    qvAutoLock lock(m_csErrorHandler);
    // The buffer is zeroed up to length even when the name is unknown, and the length then becomes
    // 0.
    if (buffer) std::fill_n(buffer, length, std::uint8_t{0});
    auto it = m_params.find(name);
    if (it == m_params.end()) {
        length = 0;
        return;
    }
    it->second->GetBinary(buffer, length);
}

int qvBaseParamList::SetValue(qvStringView name, qvStringView text) {
    qvAutoLock lock(m_csErrorHandler);
    if (auto it = m_params.find(name); it != m_params.end() && it->second) {
        // Writing the same text returns before the flag is touched, so an unchanged value does not
        // mark the list modified.
        if (it->second->GetValue() == text) return 1;
        it->second->SetValue(text);
    } else {
        // A new or null slot gets a text parameter whose default is an empty text. The empty view
        // arrives as a present optional, not as nullopt.
        m_params[qvString(name)].reset(new qvBaseParam(name, text, qvStringView{}));
    }
    m_bModified = true;
    return 1;
}

int qvBaseParamList::SetUnsigned(qvStringView name, std::uint32_t number) {
    return SetValue(name, qvFormat(u"%u", number));
}

int qvBaseParamList::SetUnsigned(qvStringView name, unsigned long number) {
    // The unsigned long is cut to 32 bits before formatting.
    return SetValue(name, qvFormat(u"%u", static_cast<std::uint32_t>(number)));
}

int qvBaseParamList::SetSigned(qvStringView name, std::int32_t number) {
    return SetValue(name, qvFormat(u"%d", number));
}

int qvBaseParamList::SetBinary(qvStringView name, const std::uint8_t* bytes, std::size_t length) {
    qvEncoder encoder;
    return SetValue(name, encoder.Base64Encode(bytes, length));
}

int qvBaseParamList::SetParam(qvStringView name, qvBaseParam& parameter) {
    qvAutoLock lock(m_csErrorHandler);
    // The key comes from name, but Assign copies the parameter's own name too, so the two can
    // differ. Passing the stored object itself skips the copy, yet the flag is still set.
    auto& slot = m_params[qvString(name)];
    if (!slot) {
        slot.reset(new qvBaseParam(name, qvStringView{}, qvStringView{}));
        slot->Assign(parameter);
    } else if (slot.get() != &parameter) {
        slot->Assign(parameter);
    }
    m_bModified = true;
    return 1;
}

void qvBaseParamList::SetType(qvStringView name, std::uint32_t type) {
    // Find releases the list lock before the parameter takes its own lock. An unknown name is
    // ignored.
    if (qvBaseParam* p = Find(name)) p->SetType(type);
}

void qvBaseParamList::SetAllowEmpty(qvStringView name, bool allowEmpty) {
    if (qvBaseParam* p = Find(name)) p->SetAllowEmpty(allowEmpty);
}

void qvBaseParamList::SetModified(bool modified) {
    qvAutoLock lock(m_csErrorHandler);
    m_bModified = modified;
}

bool qvBaseParamList::IsModified() {
    qvAutoLock lock(m_csErrorHandler);
    return m_bModified;
}

std::int32_t qvBaseParamList::GetInt(qvStringView name, std::int32_t defaultValue) {
    qvAutoLock lock(m_csErrorHandler);
    // A missing name is first added with the default, which marks the list modified. The stored
    // text is then parsed, and the result is also kept in m_lLastNumber.
    if (!Lookup(name)) SetSigned(name, defaultValue);
    m_lLastNumber = qvParseInt(GetValue(name));
    return m_lLastNumber;
}

std::uint32_t qvBaseParamList::GetUInt(qvStringView name, std::uint32_t defaultValue) {
    qvAutoLock lock(m_csErrorHandler);
    if (!Lookup(name)) SetUnsigned(name, defaultValue);
    m_lLastNumber = static_cast<std::int32_t>(qvParseTruncatedUInt(GetValue(name)));
    return static_cast<std::uint32_t>(m_lLastNumber);
}

std::uint32_t qvBaseParamList::GetULong(qvStringView name, std::uint32_t defaultValue) {
    return GetUInt(name, defaultValue);
}

std::int32_t qvBaseParamList::GetLong(qvStringView name, std::int32_t defaultValue) {
    qvAutoLock lock(m_csErrorHandler);
    if (!Lookup(name)) SetSigned(name, defaultValue);
    // Parses with the same truncating unsigned parser as GetUInt and casts the result to int32,
    // unlike GetInt.
    m_lLastNumber = static_cast<std::int32_t>(qvParseTruncatedUInt(GetValue(name)));
    return m_lLastNumber;
}

std::uint16_t qvBaseParamList::GetShort(qvStringView name, std::int32_t defaultValue) {
    // Keeps the low 16 bits, so 70000 becomes 4464.
    return static_cast<std::uint16_t>(GetLong(name, defaultValue) & 0xFFFF);
}

bool qvBaseParamList::PassesInheritTest(qvStringView name, qvStringView switchName) {
    qvAutoLock lock(m_csErrorHandler);
    // Without a switch, the parameter itself decides. A number passes when it is non-empty and not
    // 2; any other type passes when it is non-empty or allows empty.
    if (switchName.empty()) {
        qvBaseParam* p = Find(name);
        if (p == nullptr) return false;
        const qvString value = p->GetValue();
        if (p->GetType() == QVPARAM_NUMBER) return !value.empty() && qvParseInt(value) != 2;
        return !value.empty() || p->GetAllowEmpty();
    }
    qvString value;
    if (!Lookup(switchName, &value)) return false;
    // With a switch, the switch's value decides. "0" passes, while "2", an empty value and a
    // missing switch fail.
    return !value.empty() && qvParseInt(value) != 2;
}

// Tries this list, then the parents, then falls back to this list's own value (possibly empty) and
// level. This list's lock stays held while each parent takes its own.
qvString qvBaseParamList::GetInherited(qvStringView name, qvStringView switchName, std::uint32_t* levelOut) {
    qvAutoLock lock(m_csErrorHandler);
    if (PassesInheritTest(name, switchName)) {
        if (levelOut) *levelOut = m_dwLevel;
        return GetValue(name, nullptr);
    }
    {
        qvAutoLock chain(m_csInheritance);
        // Walked in reverse, so the parent added last is asked first.
        for (auto it = m_parents.rbegin(); it != m_parents.rend(); ++it) {
            qvBaseParamList* parent = *it;
            if (parent == nullptr || parent == this) continue;
            if (parent->PassesInheritTest(name, switchName)) {
                if (levelOut) *levelOut = parent->GetLevel();
                qvString value;
                parent->GetValue(name, &value);
                return value;
            }
        }
    }
    if (levelOut) *levelOut = m_dwLevel;
    qvString value;
    GetValue(name, &value);
    return value;
}

// Stores the pointer without adding a reference. The list later calls Release on it, so the caller
// hands over one reference.
void qvBaseParamList::AddParent(qvBaseParamList* list) {
    qvAutoLock chain(m_csInheritance);
    m_parents.push_back(list);
}

void qvBaseParamList::ReleaseParentsFrom(std::size_t index) {
    qvAutoLock chain(m_csInheritance);
    if (index >= m_parents.size()) return;
    // The dropped tail is copied out before resizing, and each entry is then released once. An
    // index past the end does nothing.
    std::vector<qvBaseParamList*> released(m_parents.begin() + static_cast<std::ptrdiff_t>(index), m_parents.end());
    m_parents.resize(index);
    for (qvBaseParamList* parent : released)
        if (parent) parent->Release();
}

std::size_t qvBaseParamList::GetParentCount() {
    qvAutoLock chain(m_csInheritance);
    return m_parents.size();
}

qvBaseParamList* qvBaseParamList::GetParent(std::size_t index) {
    qvAutoLock chain(m_csInheritance);
    return index < m_parents.size() ? m_parents[index] : nullptr;
}

void qvBaseParamList::SetParent(std::size_t index, qvBaseParamList* list) {
    qvBaseParamList* released = list;
    {
        qvAutoLock chain(m_csInheritance);
        // For an index in range, the new pointer is swapped in and the old one is released after
        // unlocking. For an index out of range, the given list is not stored and is itself
        // released, so the reference handed in is always consumed.
        if (index < m_parents.size()) std::swap(released, m_parents[index]);
    }
    if (released) released->Release();
}

bool qvBaseParamList::SameSettings(qvBaseParamList& other) {
    if (&other == this) return true;
    // Both locks at once (std::scoped_lock takes them without deadlock whatever the order).
    std::scoped_lock both(m_csErrorHandler, other.m_csErrorHandler);
    // Compares the level, the count, and each parameter found by name with SameAs. The registry
    // path, the parents and the modified flag are not compared.
    if (m_dwLevel != other.m_dwLevel || m_params.size() != other.m_params.size()) return false;
    for (auto& [name, param] : m_params) {
        auto found = other.m_params.find(qvStringView(name));
        if (found == other.m_params.end() || !param->SameAs(*found->second)) return false;
    }
    return true;
}

std::size_t qvBaseParamList::SettingsHash() {
    qvAutoLock lock(m_csErrorHandler);
    // Starts from the level, so lists that differ only in level hash differently.
    std::size_t hash = m_dwLevel;
    for (auto& entry : m_params) hash += entry.second->Hash();  // a sum: the order does not matter
    return hash;
}

qvString qvBaseParamList::GetRegistryPath() {
    qvAutoLock lock(m_csErrorHandler);
    return m_strRegistryPath;
}

void qvBaseParamList::SetRegistryPath(qvStringView path) {
    qvAutoLock lock(m_csErrorHandler);
    m_strRegistryPath.assign(path);
}

}  // namespace qvx
