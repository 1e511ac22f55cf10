/*
 * Wraps one Administration API session with UTF-8 texts in and out. The constructor opens the
 * session and the destructor closes it. Each method that talks to the service converts its texts
 * to wide strings, sends at most one request, and counts it in m_calls. Any failure becomes
 * admMethodError through Fail, which adds the session's last error text. User reads reuse one
 * lazily made parameter set that ResetKeys returns to defaults before each read, while group reads
 * and user creation build fresh sets, and CarriedAtCreation caches its answer per key in
 * m_carried.
 */
#include "tools/admDirect.h"

#include <algorithm>

#include "adminapi/qvxAdminApi.h"
#include "adminapi/saParams.h"
#include "foundation/qvFormat.h"
#include "foundation/qvuSkinnyWide.h"
#include "params/fxGroupParams.h"
#include "params/fxItemParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "tools/admErrors.h"
#include "transport/pwUserGroupList.h"

namespace qvx::adm {

namespace {

// The object's codes for the same failures.
constexpr long kNameRefused = 1000;
constexpr long kConnectFailed = 1304;
constexpr long kServerMissing = 5001;
constexpr long kCreateFailed = 5006;
constexpr long kSettingFailed = 5007;

// Reinterprets the wide text's buffer as saChar for the API. The pointer is valid only while
// `text` lives unchanged, so every caller keeps its qvString in a named local for the whole call.
const saChar* W(const qvString& text) { return reinterpret_cast<const saChar*>(text.c_str()); }

// A null-ended key list for the API, over texts it keeps.
class KeyList {
public:
    // All texts are converted before any pointer is taken, because pushing into m_texts after
    // taking pointers could reallocate it and leave earlier pointers dangling. The final nullptr
    // ends the list for the API, so keys {"A", "B"} give three entries.
    explicit KeyList(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) m_texts.push_back(UTF8ToWide(key));
        for (const qvString& text : m_texts) m_keys.push_back(W(text));
        m_keys.push_back(nullptr);
    }
    // The array and the texts it points into belong to this object. A temporary KeyList passed
    // straight into a call lasts until that call returns.
    const saChar* const* Get() const { return m_keys.data(); }

private:
    std::vector<qvString> m_texts;
    std::vector<const saChar*> m_keys;
};

// Walks entries by index until GetEntry reports none at i. Entries with an empty name are skipped,
// so the result can be shorter than GetCount, which serves only as a reserve hint.
std::vector<admIdName> Entries(const pwIdNameList& list) {
    std::vector<admIdName> entries;
    entries.reserve(static_cast<std::size_t>(list.GetCount()));
    std::uint32_t id = 0;
    qvString name;
    for (int i = 0; list.GetEntry(i, id, name); ++i)
        if (!name.empty()) entries.push_back({id, WideToUTF8(name)});
    return entries;
}

template <class Params>
admSettings NamedValues(Params& params, const std::vector<std::string>& keys) {
    admSettings settings;
    qvString value;
    for (const std::string& key : keys)
        if (params.GetParam(UTF8ToWide(key), value)) settings[key] = WideToUTF8(value);
    return settings;
}

// Builds bar-framed id text: {5, 12} gives "|5|12|", and no ids give just "|", which
// SetGroupMembers sends as it is.
qvString IdList(const std::vector<std::uint32_t>& ids) {
    qvString list = u"|";
    for (std::uint32_t id : ids) list += qvFormat(u"%u|", id);
    return list;
}

}  // namespace

// The handle is stored only after the open succeeds. When the open fails the constructor throws,
// no destructor runs and nothing is left to close. The attempt is counted even when it fails.
admDirect::admDirect(const std::string& address, const std::string& user, const std::string& password) {
    const qvString a = UTF8ToWide(address), u = UTF8ToWide(user), p = UTF8ToWide(password);
    saHandle session = nullptr;
    ++m_calls;
    if (saOpenRemoteHttpSessionEx(&session, W(a), W(u), W(p), 30) != SA_OK)
        throw admMethodError("the administration session", kConnectFailed, "cannot open a session at " + address);
    m_session = session;
}

admDirect::~admDirect() {
    // m_session is null only when the constructor never stored a session.
    if (m_session != nullptr) saHelpCloseHttpSession(m_session);
}

// Builds "Error: <code>" and, when the session's last error text is not empty, appends it after a
// comma: code 5001 with report "no such server" gives "Error: 5001, no such server". The report
// buffer is released with saFree even when its text is empty.
void admDirect::Fail(const char* method, long code) {
    std::string text = "Error: " + std::to_string(code);
    saChar* report = nullptr;
    if (saGetLastErrorText(m_session, &report) == SA_OK && report != nullptr) {
        const std::string detail = WideToUTF8(reinterpret_cast<const char16_t*>(report));
        if (!detail.empty()) text += ", " + detail;
        saFree(report);
    }
    throw admMethodError(method, code, text);
}

admLists admDirect::Lists(const std::string& server) {
    const qvString s = UTF8ToWide(server);
    std::shared_ptr<const pwUserGroupList> lists;
    ++m_calls;
    // Fail never returns, so on failure the lists below are not touched. Any failure of this read
    // carries kServerMissing.
    if (saServerGetLists(m_session, W(s), &lists) != SA_OK) Fail("USERLIST", kServerMissing);
    return {Entries(lists->Users()), Entries(lists->Groups())};
}

template <class Params>
void admDirect::ResetKeys(Params& set, Params& pristine, const std::vector<std::string>& keys) {
    // The set is used for read after read: the keys asked for start from their defaults, so a key
    // a reply lacks cannot keep another item's value.
    qvString value;
    for (const std::string& key : keys) {
        const qvString name = UTF8ToWide(key);
        // A key the defaults do not hold is left as the set already has it.
        if (pristine.GetParam(name, value)) set.SetParam(name, value);
    }
}

admSettings admDirect::UserSettings(const std::string& server, const std::string& user,
                                    const std::vector<std::string>& keys) {
    // No keys means no request and an empty result.
    if (keys.empty()) return {};
    const qvString s = UTF8ToWide(server), u = UTF8ToWide(user);
    // Both sets are made on first use and kept for the object's life. The defaults set is only
    // read from, so it keeps fresh values for every later reset.
    if (!m_userSet) {
        m_userSet.reset(new fxUserParams(nullptr));
        m_userDefaults.reset(new fxUserParams(nullptr));
    }
    ResetKeys(*m_userSet, *m_userDefaults, keys);
    ++m_calls;
    // The whole stored set (the service hands it out as it keeps it, cheaper for it than picking
    // keys), read without the user's groups. When only own keys are asked for (as an export
    // does), only they are taken from the reply: building the whole set costs more than the
    // request.
    const bool ownOnly = std::all_of(keys.begin(), keys.end(), [](const std::string& key) {
        const qvString name = UTF8ToWide(key);
        const std::span<const qvString> own = fxUserParams::KeyNames();
        return std::any_of(own.begin(), own.end(), [&](const qvString& ownKey) { return EqualsNoCase(ownKey, name); });
    });
    // ownOnly holds only when every asked key matches one of KeyNames, ignoring case; one foreign
    // key switches to the whole-set read. The temporary KeyList lives until saUserReadOwnKeys
    // returns, so its pointers stay valid.
    const saResult read = ownOnly ? saUserReadOwnKeys(m_session, W(s), W(u), KeyList(keys).Get(), m_userSet.get())
                                  : saUserReadOwnParams(m_session, W(s), W(u), m_userSet.get());
    if (read != SA_OK) Fail("USR GCFG", kSettingFailed);
    // Only the asked keys are returned, whichever read ran.
    return NamedValues(*m_userSet, keys);
}

admSettings admDirect::GroupSettings(const std::string& server, const std::string& group,
                                     const std::vector<std::string>& keys, std::vector<std::uint32_t>* members) {
    // Members is asked of the service only when the caller wants the ids. It is not added to
    // `keys`, so it reaches the returned map only if the caller listed it as well.
    std::vector<std::string> asked = keys;
    if (members != nullptr) asked.push_back("Members");
    // With no keys and no members pointer, no request is sent.
    if (asked.empty()) return {};
    const qvString s = UTF8ToWide(server), g = UTF8ToWide(group);
    const KeyList list(asked);
    // A fresh set per call, released by Held when the function leaves, also when Fail throws.
    Held<fxGroupParams> params(new fxGroupParams(nullptr));
    ++m_calls;
    if (saGroupGetParams(m_session, W(s), W(g), list.Get(), params.get()) != SA_OK)
        Fail("GRP GETPARAM", kServerMissing);
    if (members != nullptr) *members = fxIdListIds(params->GetMembers());
    return NamedValues(*params, keys);
}

bool admDirect::CarriedAtCreation(const std::string& key) {
    // Answers, false ones included, are cached under the exact key text, so "username" and
    // "Username" are worked out separately even though both give false.
    if (const auto known = m_carried.find(key); known != m_carried.end()) return known->second;
    static const char* const kOwnSteps[] = {"Username", "CreationDateTime", "Membership", "UserId"};
    bool carried = true;
    for (const char* own : kOwnSteps)
        if (EqualsNoCase(UTF8ToWide(key), UTF8ToWide(own))) carried = false;
    // The key must be one the user's settings hold (as for a setting of an existing user).
    Held<fxServerParams> owner(new fxServerParams());
    Held<fxUserParams> params(new fxUserParams(owner.get()));
    qvString value;
    // A key passes only when it is none of the four own-step names and a fresh user set, owned by
    // a fresh default server set, holds it. The value GetParam reads is not used.
    carried = carried && params->GetParam(UTF8ToWide(key), value);
    return m_carried[key] = carried;
}

std::vector<std::uint32_t> admDirect::CreateUser(const std::string& server, const std::string& user, const std::string& password,
                           const admSettings& settings, const std::vector<std::uint32_t>& groupIds) {
    // When the name check below throws, nothing is sent and m_calls is unchanged. The view's
    // explicit length of 5 keeps NUL among the searched characters, which a plain C string would
    // cut off.
    const qvString s = UTF8ToWide(server), u = UTF8ToWide(user);
    // As the object: a name the lists cannot carry is refused before anything is sent.
    if (u.find_first_of(qvStringView(u"|\t\r\n\0", 5)) != qvString::npos)
        throw admMethodError("USR CREATE", kNameRefused, "Error: 1000, the name holds |, TAB, CR, LF or NUL");
    // As the object creates a user: the defaults of a user of a server of default settings.
    if (!m_defaultOwner) m_defaultOwner.reset(new fxServerParams());
    // Every created user's set is built over the one shared default owner, so all new users start
    // from the same defaults.
    Held<fxUserParams> params(new fxUserParams(m_defaultOwner.get()));
    params->SetUsername(u);
    // A password SetPassword rejects fails with kCreateFailed before any request is sent or
    // counted.
    if (params->SetPassword(UTF8ToWide(password)) != 0) Fail("USR CREATE", kCreateFailed);
    // The settings are applied after the name and password.
    for (const auto& [key, value] : settings) params->SetParam(UTF8ToWide(key), UTF8ToWide(value));
    // Starts from the groups the new set already holds and adds each requested id, so the returned
    // ids cover both kinds.
    qvString membership = params->GetMembership();
    for (std::uint32_t id : groupIds) fxIdListAdd(membership, id);
    params->SetMembership(membership);
    qvString xml;
    // The whole set goes as one XML text in a single request.
    params->GetXML(xml, fxUserParams::kTag);
    ++m_calls;
    if (saUserCreate(m_session, W(s), W(u), W(xml)) != SA_OK) Fail("USR CREATE", kCreateFailed);
    return fxIdListIds(membership);
}

void admDirect::SetGroupMembers(const std::string& server, std::uint32_t groupId,
                                const std::vector<std::uint32_t>& users) {
    const qvString s = UTF8ToWide(server);
    // Only Members is set and only Members is named in the null-ended key array, so the request
    // touches that one key. `members` stays alive through the call because W points into it.
    Held<fxGroupParams> params(new fxGroupParams(nullptr));
    params->SetValue(u"Members", IdList(users));
    const qvString members = u"Members";
    const saChar* keys[] = {W(members), nullptr};
    ++m_calls;
    if (saGroupSetParams(m_session, W(s), groupId, keys, params.get()) != SA_OK) Fail("GRP SETPARAM", kServerMissing);
}

}  // namespace qvx::adm
