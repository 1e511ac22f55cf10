#pragma once
// The automation object as the commands use it: UTF-8 texts in and out, one call per method, and
// a failed method (result code not 0) thrown as admMethodError with the object's text for the
// code. Holds one reference to the object; disconnects (when connected) and releases it when
// destroyed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "automation/IQVXKavro.h"
#include "tools/admDirect.h"

namespace qvx::adm {

class admObject {
public:
    // Takes over one reference to `object`.
    explicit admObject(IQVXKavro* object);
    ~admObject();
    admObject(const admObject&) = delete;
    admObject& operator=(const admObject&) = delete;

    void Connect(const std::string& host, std::uint16_t port, const std::string& user,
                 const std::string& password);
    void Disconnect();
    // The object's report for a result code ("Error: 5001, ...").
    std::string ErrorText(long code);

    void ServerCreate(const std::string& server, const std::string& ip, std::uint16_t port,
                      const std::string& dataDir, std::uint16_t authType);
    void ServerDelete(const std::string& server);
    std::string ServerEnum();
    void ServerStart(const std::string& server);
    void ServerStop(const std::string& server);
    void ServerRestart(const std::string& server);
    std::string ServerGetAttr(const std::string& server, const std::string& key);
    void ServerSetAttr(const std::string& server, const std::string& key, const std::string& value);
    std::string ServerGetSessions(const std::string& server);

    void GroupCreate(const std::string& server, const std::string& group);
    void GroupDelete(const std::string& server, const std::string& group);
    std::string GroupEnum(const std::string& server);
    std::string GroupGetMembers(const std::string& server, const std::string& group);
    void GroupSetMembers(const std::string& server, const std::string& group, const std::string& members);
    std::string GroupGetAttr(const std::string& server, const std::string& group, const std::string& key);
    // The same, or nothing when the group has no setting of that name (GRP_GetAttr then succeeds
    // and stores no value).
    std::optional<std::string> GroupFindAttr(const std::string& server, const std::string& group,
                                             const std::string& key);
    void GroupSetAttr(const std::string& server, const std::string& group, const std::string& key,
                      const std::string& value);

    void UserCreate(const std::string& server, const std::string& user, const std::string& password);
    void UserDelete(const std::string& server, const std::string& user);
    std::string UserEnum(const std::string& server);
    std::string UserGetAttr(const std::string& server, const std::string& user, const std::string& key);
    void UserSetAttr(const std::string& server, const std::string& user, const std::string& key,
                     const std::string& value);

    // A session of the Administration API with the credentials of Connect, opened on first use:
    // export and import use it where the object's methods would cost a request per setting.
    admDirect& Direct();

    // Methods called so far (QVX_GetErrStr not counted), with the direct session's requests.
    std::uint64_t Calls() const;

private:
    void Check(const char* method, HRESULT result);

    IQVXKavro* m_object;
    bool m_connected = false;
    std::uint64_t m_calls = 0;
    std::string m_address;   // "host:port" of Connect, the scheme kept with the host
    std::string m_user;
    std::string m_password;  // kept for Direct; wiped when the object goes
    std::unique_ptr<admDirect> m_direct;
};

}  // namespace qvx::adm
