#pragma once
// What the command handlers share: reply builders, the failure they throw to end a command with
// a status, the addressed server, and the settings lists read from and written to the store.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "service/AdminCommands.h"

namespace qvx::admind {

// Ends a command with a status and its text; the command's transaction is rolled back.
class CommandFailure : public std::runtime_error {
public:
    CommandFailure(int status, qvStringView text) : std::runtime_error("command failed"), m_status(status), m_text(text) {}
    int Status() const { return m_status; }
    const qvString& Text() const { return m_text; }

private:
    int m_status;
    qvString m_text;
};

[[noreturn]] void Fail(int status, qvStringView text);
AdminReply Ok(std::vector<qvString> fields = {});

using ServerPtr = std::unique_ptr<fxServerParams, qvReleaser>;
using GroupPtr = std::unique_ptr<fxGroupParams, qvReleaser>;
using UserPtr = std::unique_ptr<fxUserParams, qvReleaser>;

// The administration server's own id: commands with an empty server name address it.
constexpr std::uint32_t kAdminServerId = 1;
// Group 1, "Everyone", comes with every server; groups and users made later get ids from 100.
constexpr std::uint32_t kEveryoneGroupId = 1;
constexpr std::uint32_t kFirstItemId = 100;

// The request's server (the administration server for an empty name); 404 when there is none.
ItemRow AddressedServer(CommandContext& context);

// A server, group or user name: 400 when it is empty or holds TAB, CR, LF or "|" (the lists of
// names are joined with those). `what` is "server", "group" or "user".
void CheckName(qvStringView name, qvStringView what);
// Settings XML a command was given: 400 unless it parses and holds a `tag` element.
void CheckSettings(qvStringView xml, qvStringView tag);

// Settings lists with their defaults, then the stored XML read over them.
ServerPtr LoadServer(const ItemRow& row);
GroupPtr LoadGroup(const ItemRow& row);
UserPtr LoadUser(const ItemRow& row);
qvString XmlOf(fxServerParams& server);
qvString XmlOf(fxGroupParams& group);
qvString XmlOf(fxUserParams& user);

// A new server's row: defaults of `id`, the caller's XML over them, the name.
ItemRow NewServerRow(std::uint32_t id, qvStringView name, qvStringView xml);
// Group "Everyone" of a new server.
ItemRow EveryoneRow(std::uint32_t serverId);

// "|1|7|" of ids; empty for none.
qvString IdList(const std::vector<std::uint32_t>& ids);
// Rewrites the Membership of a user from the membership table.
void SyncUser(AdminStore& store, std::uint32_t serverId, std::uint32_t userId);
// The group's row with Members made from the membership table. A group's stored settings do not
// keep its members: a group such as Everyone holds every user of a server, and writing its whole
// list again on each new user would make every creation cost as much as the server is large.
ItemRow WithMembers(AdminStore& store, ItemRow row);
// Makes the user's groups exactly `groupIds` (ids naming no group are left out), in that order.
// Only the pairs that changed are removed or added; the user's other pairs are written again
// only when their order changes.
void SetUserGroups(AdminStore& store, std::uint32_t serverId, std::uint32_t userId,
                   const std::vector<std::uint32_t>& groupIds);
// Makes the group's members exactly `userIds` (ids naming no user are left out). Only the pairs
// that changed are removed or added, so the order of every user's groups stays as it was.
void SetGroupMembers(AdminStore& store, std::uint32_t serverId, std::uint32_t groupId,
                     const std::vector<std::uint32_t>& userIds);

// GETPARAM: "<tag>" and one element per requested key the list has (its value encoded), "</tag>".
// The request's argument holds the list element with one child per key.
qvString GetParamReply(fxSharedParams& list, qvStringView arguments, qvStringView tag);
// SETPARAM: sets each key of the argument's list element that the list has; unknown keys are
// ignored. Returns the names set.
std::vector<qvString> ApplySetParam(fxSharedParams& list, qvStringView arguments, qvStringView tag);
// The decoded text of the first element `name` in the argument XML; empty when absent.
std::optional<qvString> ArgumentElement(qvStringView arguments, qvStringView name);

}  // namespace qvx::admind
