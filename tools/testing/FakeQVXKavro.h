/*
 * Implements IQVXKavro over in-memory maps: servers by name, each with settings, groups and users,
 * answered in the object's bar-separated list forms and numeric result codes. Methods go through
 * Enter, which appends the method name to calls, answers any code registered in failures, and
 * answers 1304 until QVX_Connect has seen the matching password. Methods that name a server then
 * go through EnterServer, which answers 5001 for an unknown name. A test fills the public fields,
 * runs the tool, then inspects calls, CallsOf and the maps.
 */
#pragma once
// Test support: an automation object that keeps servers, groups and users in memory and answers
// with the object's list forms and result codes, so the tool's commands can be tested without a
// service. It records every method called; a method can be made to fail with a given code.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/IQVXKavro.h"
#include "foundation/qvuSkinnyWide.h"

namespace qvx::adm::testing {

class FakeQVXKavro final : public IQVXKavro {
public:
    // Group members are kept as an ordered vector, in the order they were set or added.
    struct Group {
        std::map<std::string, std::string> settings{{"HomeDirEnabled", "0"}, {"HomeDir", ""}, {"AlwaysAllowLogin", "0"}};
        std::vector<std::string> members;
    };
    // A new user starts with these six settings; password holds exactly what USR_Create was given.
    struct User {
        std::map<std::string, std::string> settings{{"FullName", ""},  {"EmailAddress", ""}, {"Enabled", "2"},
                                                    {"HomeDir", ""},   {"HomeDirInherit", "1"},
                                                    {"AlwaysAllowLogin", "2"}};
        std::string password;
    };
    // Each new server gets these six settings and the Everyone group. sessions is an empty XML
    // list that a test may replace, and running is set only by start, stop and restart.
    struct Server {
        std::map<std::string, std::string> settings{{"ServerDesc", ""}, {"Host", ""}, {"Port", "21"},
                                                    {"BaseDataDir", ""}, {"RunAtStartup", "1"},
                                                    {"SessionTimeout", "5"}};
        std::map<std::string, Group> groups{{"Everyone", {}}};
        std::map<std::string, User> users;
        std::string sessions = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n</SessionList>\r\n";
        bool running = false;
    };

    std::map<std::string, Server> servers;
    std::string password = "secret";  // the administrator's
    std::vector<std::string> calls;    // every method called, in order
    // Keys are method names as recorded in calls, e.g. {"USR_Create", 5006}. The code is answered
    // before any other check, the connection check included, and holds for every later call of
    // that method.
    std::map<std::string, HRESULT> failures;  // method name -> result code to answer
    std::string connectedHost;
    unsigned connectedPort = 0;
    std::string connectedUser;
    // AddRef and Release only count; the object is never deleted through Release.
    ULONG references = 1;

    // IUnknown and IDispatch: enough for the tool, which calls the interface directly.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        // Clears the out pointer and reports that no interface is available.
        if (out != nullptr) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // Host, port and user are recorded even when the password is wrong. The object is connected
    // only when the password equals password; a failed connect also ends an earlier connection and
    // answers 1304.
    HRESULT STDMETHODCALLTYPE QVX_Connect(BSTR host, USHORT port, BSTR user, BSTR pass) override {
        if (auto failed = Enter("QVX_Connect")) return failed;
        connectedHost = Text(host);
        connectedPort = port;
        connectedUser = Text(user);
        m_connected = Text(pass) == password;
        return m_connected ? 0 : 1304;
    }
    HRESULT STDMETHODCALLTYPE QVX_Disconnect() override {
        // Records itself without Enter, so failures never apply to it and it succeeds even when
        // not connected.
        calls.push_back("QVX_Disconnect");
        m_connected = false;
        return 0;
    }
    HRESULT STDMETHODCALLTYPE QVX_GetErrStr(LONG code, BSTR* text) override {
        // Answers "Error: <code>, <text>", with "Failure." for codes not listed, e.g. 5003 gives
        // "Error: 5003, Failure.". No call is recorded and no connection is needed.
        static const std::map<LONG, std::string> texts{
            {1304, "Could not connect to the administration service."},
            {5001, "The server does not exist."},
            {5002, "The server exists already."},
            {5006, "The item could not be created."},
            {5007, "The setting could not be read or written."},
        };
        const auto found = texts.find(code);
        Out(text, "Error: " + std::to_string(code) + ", " + (found != texts.end() ? found->second : "Failure."));
        return 0;
    }

    HRESULT STDMETHODCALLTYPE SVR_Create(BSTR name, BSTR, USHORT, BSTR, USHORT) override {
        if (auto failed = Enter("SVR_Create")) return failed;
        // Only the name is used; an existing name answers 5002, and operator[] adds a default
        // server.
        if (servers.contains(Text(name))) return 5002;
        servers[Text(name)];
        return 0;
    }
    HRESULT STDMETHODCALLTYPE SVR_Delete(BSTR name) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("SVR_Delete", name, server)) return failed;
        servers.erase(Text(name));
        return 0;
    }
    HRESULT STDMETHODCALLTYPE SVR_Enum(BSTR* list) override {
        if (auto failed = Enter("SVR_Enum")) return failed;
        // A leading bar and one after each name, sorted by the map: "|A|B|"; with no servers just
        // "|".
        std::string text = "|";
        for (const auto& [name, server] : servers) text += name + "|";
        Out(list, text);
        return 0;
    }
    // Start and restart set running to true, stop to false; all three answer 5001 for an unknown
    // server.
    HRESULT STDMETHODCALLTYPE SVR_Start(BSTR name) override { return Run("SVR_Start", name, true); }
    HRESULT STDMETHODCALLTYPE SVR_Stop(BSTR name) override { return Run("SVR_Stop", name, false); }
    HRESULT STDMETHODCALLTYPE SVR_Restart(BSTR name) override { return Run("SVR_Restart", name, true); }
    HRESULT STDMETHODCALLTYPE SVR_GetAttr(BSTR name, BSTR key, BSTR* value) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("SVR_GetAttr", name, server)) return failed;
        const auto found = server->settings.find(Text(key));
        // An unknown key answers 5007, while SVR_SetAttr creates any key it is given.
        if (found == server->settings.end()) return 5007;
        Out(value, found->second);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE SVR_SetAttr(BSTR name, BSTR key, BSTR value) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("SVR_SetAttr", name, server)) return failed;
        server->settings[Text(key)] = Text(value);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GRP_Create(BSTR name, BSTR group) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("GRP_Create", name, server)) return failed;
        // emplace leaves an existing group untouched and reports it, which answers 5006.
        if (!server->groups.emplace(Text(group), Group{}).second) return 5006;
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GRP_Delete(BSTR name, BSTR group) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("GRP_Delete", name, server)) return failed;
        // Answers 5005 when no group of that name exists; Everyone can be deleted like any other.
        return server->groups.erase(Text(group)) == 1 ? 0 : 5005;
    }
    HRESULT STDMETHODCALLTYPE GRP_Enum(BSTR name, BSTR* list) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("GRP_Enum", name, server)) return failed;
        // Same leading-bar form as SVR_Enum, with groups in the map's sorted order.
        std::string text = "|";
        for (const auto& [group, entry] : server->groups) text += group + "|";
        Out(list, text);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GRP_GetMembers(BSTR name, BSTR group, BSTR* list) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("GRP_GetMembers", name, server)) return failed;
        // No leading bar, a bar after each member: "alice|bob|". An unknown group gives an empty
        // list and success.
        std::string text;
        if (const auto found = server->groups.find(Text(group)); found != server->groups.end())
            for (const std::string& member : found->second.members) text += member + "|";
        Out(list, text);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GRP_SetMembers(BSTR name, BSTR group, BSTR members) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("GRP_SetMembers", name, server)) return failed;
        const auto found = server->groups.find(Text(group));
        if (found == server->groups.end()) return 5001;
        // Replaces the list. Splitting on bars skips empty parts, e.g. "|a||b" gives a and b.
        // Names are not checked against the users, and an unknown group answers 5001.
        found->second.members.clear();
        const std::string list = Text(members);
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t bar = list.find('|', start);
            if (bar == std::string::npos) bar = list.size();
            if (bar > start) found->second.members.push_back(list.substr(start, bar - start));
            start = bar + 1;
        }
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GRP_GetAttr(BSTR name, BSTR group, BSTR key, BSTR* value) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("GRP_GetAttr", name, server)) return failed;
        const auto found = server->groups.find(Text(group));
        // An unknown group answers 5007. A key the group lacks answers 0 without writing *value.
        if (found == server->groups.end()) return 5007;
        if (const auto setting = found->second.settings.find(Text(key)); setting != found->second.settings.end())
            Out(value, setting->second);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GRP_SetAttr(BSTR name, BSTR group, BSTR key, BSTR value) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("GRP_SetAttr", name, server)) return failed;
        const auto found = server->groups.find(Text(group));
        if (found == server->groups.end()) return 5001;
        found->second.settings[Text(key)] = Text(value);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE USR_Create(BSTR name, BSTR user, BSTR pass) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("USR_Create", name, server)) return failed;
        User entry;
        // Duplicate names answer 5006. operator[] adds a new user to Everyone, creating that group
        // again if it was deleted.
        entry.password = Text(pass);
        if (!server->users.emplace(Text(user), entry).second) return 5006;
        server->groups["Everyone"].members.push_back(Text(user));
        return 0;
    }
    HRESULT STDMETHODCALLTYPE USR_Delete(BSTR name, BSTR user) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("USR_Delete", name, server)) return failed;
        // Removes the user only; the name stays in any group's member list.
        return server->users.erase(Text(user)) == 1 ? 0 : 5003;
    }
    HRESULT STDMETHODCALLTYPE USR_Enum(BSTR name, BSTR* list) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("USR_Enum", name, server)) return failed;
        std::string text;
        // No leading bar: "alice|bob|", sorted by name.
        for (const auto& [user, entry] : server->users) text += user + "|";
        Out(list, text);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE USR_GetAttr(BSTR name, BSTR user, BSTR key, BSTR* value) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("USR_GetAttr", name, server)) return failed;
        const auto found = server->users.find(Text(user));
        if (found == server->users.end()) return 5007;
        // Membership, in any letter case, answers pairs of a 1-based position in the sorted group
        // map and the group name. id counts every group, member or not: alice in Admins and
        // Everyone gives "1|Admins|2|Everyone|".
        if (Lower(Text(key)) == "membership") {
            std::string text;
            int id = 1;
            for (const auto& [group, entry] : server->groups) {
                for (const std::string& member : entry.members)
                    if (member == Text(user)) text += std::to_string(id) + "|" + group + "|";
                ++id;
            }
            Out(value, text);
            return 0;
        }
        // This key answers the password stored by USR_Create.
        if (Lower(Text(key)) == "creationdatetime") {
            Out(value, found->second.password);
            return 0;
        }
        const auto setting = found->second.settings.find(Text(key));
        if (setting == found->second.settings.end()) return 5007;
        Out(value, setting->second);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE USR_SetAttr(BSTR name, BSTR user, BSTR key, BSTR value) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("USR_SetAttr", name, server)) return failed;
        const auto found = server->users.find(Text(user));
        if (found == server->users.end()) return 5007;
        // Setting membership adds the user to each named group and to Everyone. Unknown groups,
        // and groups that already hold the user, are skipped; the user is never removed from a
        // group left out of the list.
        if (Lower(Text(key)) == "membership") {
            std::set<std::string> groups{"Everyone"};
            const std::string list = Text(value);
            std::size_t start = 0;
            while (start < list.size()) {
                std::size_t bar = list.find('|', start);
                if (bar == std::string::npos) bar = list.size();
                if (bar > start) groups.insert(list.substr(start, bar - start));
                start = bar + 1;
            }
            for (const std::string& group : groups) {
                auto entry = server->groups.find(group);
                if (entry == server->groups.end()) continue;
                auto& members = entry->second.members;
                if (std::find(members.begin(), members.end(), Text(user)) == members.end())
                    members.push_back(Text(user));
            }
            return 0;
        }
        // Any other key is created or overwritten.
        found->second.settings[Text(key)] = Text(value);
        return 0;
    }
    HRESULT STDMETHODCALLTYPE SVR_GetSessions(BSTR name, BSTR* list) override {
        Server* server = nullptr;
        if (auto failed = EnterServer("SVR_GetSessions", name, server)) return failed;
        // The session document is answered verbatim.
        Out(list, server->sessions);
        return 0;
    }

    // The twins are not used by the tool.
    HRESULT STDMETHODCALLTYPE QVX_Connect2(BSTR, USHORT, BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QVX_Disconnect2(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_Create2(BSTR, BSTR, USHORT, BSTR, USHORT, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_Delete2(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_Enum2(BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_Start2(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_Stop2(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_Restart2(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_GetAttr2(BSTR, BSTR, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_SetAttr2(BSTR, BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GRP_Create2(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GRP_Delete2(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GRP_Enum2(BSTR, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GRP_GetMembers2(BSTR, BSTR, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GRP_SetMembers2(BSTR, BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GRP_GetAttr2(BSTR, BSTR, BSTR, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GRP_SetAttr2(BSTR, BSTR, BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE USR_Create2(BSTR, BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE USR_Delete2(BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE USR_Enum2(BSTR, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE USR_GetAttr2(BSTR, BSTR, BSTR, BSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE USR_SetAttr2(BSTR, BSTR, BSTR, BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SVR_GetSessions2(BSTR, BSTR*, LONG*) override { return E_NOTIMPL; }

    // Calls of one method so far.
    std::size_t CallsOf(const std::string& method) const {
        // Counts exact names, e.g. after two connects and one disconnect CallsOf("QVX_Connect") is
        // 2, whether the connects succeeded or not.
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), method));
    }

private:
    static std::string Text(BSTR text) {
        // A null BSTR gives an empty string; otherwise the length-counted UTF-16 text becomes
        // UTF-8.
        if (text == nullptr) return {};
        return WideToUTF8(qvStringView(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
    }
    static std::string Lower(std::string text) {
        // Lowers ASCII letters only; other bytes pass unchanged.
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    static void Out(BSTR* slot, const std::string& text) {
        // Allocates a new BSTR of the exact length; as with any out BSTR, the caller owns it.
        const qvString wide = UTF8ToWide(text);
        *slot = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<unsigned>(wide.size()));
    }
    HRESULT Enter(const std::string& method) {
        // The call is recorded first, so a refused method still shows in calls. Registered
        // failures come before the connection check, and QVX_Connect alone is exempt from that
        // check.
        calls.push_back(method);
        if (const auto found = failures.find(method); found != failures.end()) return found->second;
        if (method != "QVX_Connect" && !m_connected) return 1304;
        return 0;
    }
    HRESULT EnterServer(const std::string& method, BSTR name, Server*& server) {
        // server stays null whenever a code is returned; callers use it only after 0.
        if (auto failed = Enter(method)) return failed;
        const auto found = servers.find(Text(name));
        if (found == servers.end()) return 5001;
        server = &found->second;
        return 0;
    }
    HRESULT Run(const std::string& method, BSTR name, bool running) {
        Server* server = nullptr;
        // Only running changes; the servers' other state is untouched.
        if (auto failed = EnterServer(method, name, server)) return failed;
        server->running = running;
        return 0;
    }

    // Set by QVX_Connect with the right password, cleared by QVX_Disconnect or a failed connect.
    bool m_connected = false;
};

}  // namespace qvx::adm::testing
