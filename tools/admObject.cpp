/*
 * Wraps each automation method in one call that converts UTF-8 arguments to BSTRs, counts the
 * call, and throws admMethodError for any nonzero result, with the object's text for the code. The
 * admBstr helper owns each BSTR for one call and frees it when the call's locals go, a throw
 * included. Connect keeps the address and credentials so a direct session can be opened with them
 * later. The destructor wipes the password and disconnects only after a Connect that succeeded
 * without a later Disconnect. Calls adds the direct session's requests to the methods counted
 * here.
 */
#include "tools/admObject.h"

#include "foundation/qvuSkinnyWide.h"
#include "platform/SecretCipher.h"
#include "tools/admErrors.h"

namespace qvx::adm {

namespace {

// A BSTR owned for one call: an argument made from UTF-8, or a result the object hands back.
class admBstr {
public:
    admBstr() = default;
    // The UTF-16 text is allocated with its explicit length, so embedded null characters are kept;
    // a null result from SysAllocStringLen means allocation failed and becomes std::bad_alloc.
    explicit admBstr(const std::string& text) {
        const qvString wide = UTF8ToWide(text);
        m_text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                                   static_cast<unsigned int>(wide.size()));
        if (m_text == nullptr) throw std::bad_alloc();
    }
    // SysFreeString ignores a null pointer, so an empty or never-filled slot can be freed.
    ~admBstr() { SysFreeString(m_text); }
    // A copy would free the same BSTR twice.
    admBstr(const admBstr&) = delete;
    admBstr& operator=(const admBstr&) = delete;

    BSTR Get() const { return m_text; }
    // For an out parameter: frees what is held and hands the slot to the callee.
    BSTR* Out() {
        // Freeing first keeps a reused slot from leaking its old string.
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    std::string Utf8() const {
        // A slot the callee left null reads as an empty string, the same as an empty value;
        // GroupFindAttr checks Get for null to tell the two apart.
        if (m_text == nullptr) return {};
        // SysStringLen gives the length in UTF-16 units, so the conversion does not stop at an
        // embedded null.
        return WideToUTF8(qvStringView(reinterpret_cast<const char16_t*>(m_text), SysStringLen(m_text)));
    }

private:
    BSTR m_text = nullptr;
};

}  // namespace

admObject::admObject(IQVXKavro* object) : m_object(object) {}

admObject::~admObject() {
    // The direct session goes before the password it was built from is wiped.
    m_direct.reset();
    platform::SecureZero(m_password.data(), m_password.size());
    // A null object has nothing to disconnect or release.
    if (m_object == nullptr) return;
    // m_connected is set only after a successful Connect and cleared by Disconnect, so the
    // connection is never closed twice here.
    if (m_connected) m_object->QVX_Disconnect();
    m_object->Release();
}

void admObject::Check(const char* method, HRESULT result) {
    // Any nonzero result, positive ones included, counts as failure; the message comes from
    // ErrorText, which makes one more call to the object.
    if (result != 0) throw admMethodError(method, static_cast<long>(result), ErrorText(result));
}

std::string admObject::ErrorText(long code) {
    admBstr text;
    // When the object gives no text for the code, the code alone is reported, so 5001 becomes
    // "Error: 5001".
    if (m_object->QVX_GetErrStr(static_cast<LONG>(code), text.Out()) != 0 || text.Get() == nullptr)
        return "Error: " + std::to_string(code);
    return text.Utf8();
}

void admObject::Connect(const std::string& host, std::uint16_t port, const std::string& user,
                        const std::string& password) {
    admBstr h(host), u(user), p(password);
    // The counter goes up before the call, so a failed call is counted too; every method below
    // does the same.
    ++m_calls;
    Check("QVX_Connect", m_object->QVX_Connect(h.Get(), port, u.Get(), p.Get()));
    // These are kept only after success, since Check throws first on failure.
    m_connected = true;
    m_address = host + ":" + std::to_string(port);
    m_user = user;
    m_password = password;
}

admDirect& admObject::Direct() {
    // Built on first use with the address and credentials of the last successful Connect, and
    // reused afterwards.
    if (!m_direct) m_direct = std::make_unique<admDirect>(m_address, m_user, m_password);
    return *m_direct;
}

// With 12 object calls and 3 direct requests this gives 15; before Direct is first used only the
// object calls count.
std::uint64_t admObject::Calls() const { return m_calls + (m_direct ? m_direct->Calls() : 0); }

void admObject::Disconnect() {
    ++m_calls;
    // Cleared before the call, so even when QVX_Disconnect fails the destructor does not try
    // again.
    m_connected = false;
    Check("QVX_Disconnect", m_object->QVX_Disconnect());
}

void admObject::ServerCreate(const std::string& server, const std::string& ip, std::uint16_t port,
                             const std::string& dataDir, std::uint16_t authType) {
    admBstr s(server), i(ip), d(dataDir);
    ++m_calls;
    Check("SVR_Create", m_object->SVR_Create(s.Get(), i.Get(), port, d.Get(), authType));
}

void admObject::ServerDelete(const std::string& server) {
    admBstr s(server);
    ++m_calls;
    Check("SVR_Delete", m_object->SVR_Delete(s.Get()));
}

std::string admObject::ServerEnum() {
    admBstr list;
    ++m_calls;
    Check("SVR_Enum", m_object->SVR_Enum(list.Out()));
    return list.Utf8();
}

void admObject::ServerStart(const std::string& server) {
    admBstr s(server);
    ++m_calls;
    Check("SVR_Start", m_object->SVR_Start(s.Get()));
}

void admObject::ServerStop(const std::string& server) {
    admBstr s(server);
    ++m_calls;
    Check("SVR_Stop", m_object->SVR_Stop(s.Get()));
}

void admObject::ServerRestart(const std::string& server) {
    admBstr s(server);
    ++m_calls;
    Check("SVR_Restart", m_object->SVR_Restart(s.Get()));
}

std::string admObject::ServerGetAttr(const std::string& server, const std::string& key) {
    admBstr s(server), k(key), value;
    ++m_calls;
    Check("SVR_GetAttr", m_object->SVR_GetAttr(s.Get(), k.Get(), value.Out()));
    return value.Utf8();
}

void admObject::ServerSetAttr(const std::string& server, const std::string& key, const std::string& value) {
    admBstr s(server), k(key), v(value);
    ++m_calls;
    Check("SVR_SetAttr", m_object->SVR_SetAttr(s.Get(), k.Get(), v.Get()));
}

std::string admObject::ServerGetSessions(const std::string& server) {
    admBstr s(server), list;
    ++m_calls;
    Check("SVR_GetSessions", m_object->SVR_GetSessions(s.Get(), list.Out()));
    return list.Utf8();
}

void admObject::GroupCreate(const std::string& server, const std::string& group) {
    admBstr s(server), g(group);
    ++m_calls;
    Check("GRP_Create", m_object->GRP_Create(s.Get(), g.Get()));
}

void admObject::GroupDelete(const std::string& server, const std::string& group) {
    admBstr s(server), g(group);
    ++m_calls;
    Check("GRP_Delete", m_object->GRP_Delete(s.Get(), g.Get()));
}

std::string admObject::GroupEnum(const std::string& server) {
    admBstr s(server), list;
    ++m_calls;
    Check("GRP_Enum", m_object->GRP_Enum(s.Get(), list.Out()));
    return list.Utf8();
}

std::string admObject::GroupGetMembers(const std::string& server, const std::string& group) {
    admBstr s(server), g(group), list;
    ++m_calls;
    Check("GRP_GetMembers", m_object->GRP_GetMembers(s.Get(), g.Get(), list.Out()));
    return list.Utf8();
}

void admObject::GroupSetMembers(const std::string& server, const std::string& group, const std::string& members) {
    admBstr s(server), g(group), m(members);
    ++m_calls;
    Check("GRP_SetMembers", m_object->GRP_SetMembers(s.Get(), g.Get(), m.Get()));
}

std::string admObject::GroupGetAttr(const std::string& server, const std::string& group, const std::string& key) {
    admBstr s(server), g(group), k(key), value;
    ++m_calls;
    Check("GRP_GetAttr", m_object->GRP_GetAttr(s.Get(), g.Get(), k.Get(), value.Out()));
    return value.Utf8();
}

std::optional<std::string> admObject::GroupFindAttr(const std::string& server, const std::string& group,
                                                    const std::string& key) {
    admBstr s(server), g(group), k(key), value;
    ++m_calls;
    Check("GRP_GetAttr", m_object->GRP_GetAttr(s.Get(), g.Get(), k.Get(), value.Out()));
    // A successful call that stores no value means the group has no such key, as opposed to a key
    // set to an empty value.
    if (value.Get() == nullptr) return std::nullopt;
    return value.Utf8();
}

void admObject::GroupSetAttr(const std::string& server, const std::string& group, const std::string& key,
                             const std::string& value) {
    admBstr s(server), g(group), k(key), v(value);
    ++m_calls;
    Check("GRP_SetAttr", m_object->GRP_SetAttr(s.Get(), g.Get(), k.Get(), v.Get()));
}

void admObject::UserCreate(const std::string& server, const std::string& user, const std::string& password) {
    admBstr s(server), u(user), p(password);
    ++m_calls;
    Check("USR_Create", m_object->USR_Create(s.Get(), u.Get(), p.Get()));
}

void admObject::UserDelete(const std::string& server, const std::string& user) {
    admBstr s(server), u(user);
    ++m_calls;
    Check("USR_Delete", m_object->USR_Delete(s.Get(), u.Get()));
}

std::string admObject::UserEnum(const std::string& server) {
    admBstr s(server), list;
    ++m_calls;
    Check("USR_Enum", m_object->USR_Enum(s.Get(), list.Out()));
    return list.Utf8();
}

std::string admObject::UserGetAttr(const std::string& server, const std::string& user, const std::string& key) {
    admBstr s(server), u(user), k(key), value;
    ++m_calls;
    Check("USR_GetAttr", m_object->USR_GetAttr(s.Get(), u.Get(), k.Get(), value.Out()));
    return value.Utf8();
}

void admObject::UserSetAttr(const std::string& server, const std::string& user, const std::string& key,
                            const std::string& value) {
    admBstr s(server), u(user), k(key), v(value);
    ++m_calls;
    Check("USR_SetAttr", m_object->USR_SetAttr(s.Get(), u.Get(), k.Get(), v.Get()));
}

}  // namespace qvx::adm
