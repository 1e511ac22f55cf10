// Group commands. A group's members and its users' memberships are one table in the store; a
// user's stored Membership is rewritten from it on every change, a group's Members is made from
// it whenever the group is read.
#include <algorithm>

#include "foundation/qvFormat.h"
#include "foundation/qvTokens.h"
#include "service/CommandHandlers.h"

namespace qvx::admind {
namespace {

// Looks the group up by name on the given server; Fail throws, so the return runs only when a row
// was found, and a missing group ends the command with 404.
ItemRow GroupNamed(CommandContext& context, std::uint32_t serverId, qvStringView name) {
    auto row = context.store.FindItem(ItemKind::Group, serverId, name);
    if (!row) Fail(kStatusNotFound, qvFormat(u"No group named \"%s\"", name));
    return *row;
}

// Same as GroupNamed but by numeric id, for arguments that name a group by GroupId.
ItemRow GroupNumbered(CommandContext& context, std::uint32_t serverId, std::uint32_t id) {
    auto row = context.store.FindItemById(ItemKind::Group, serverId, id);
    if (!row) Fail(kStatusNotFound, qvFormat(u"No group with id %u", id));
    return *row;
}

// Accepts only 1 to 10 ASCII digits, so stoull never sees a sign, space or empty text and cannot
// throw; "4294967296" passes the length check but is above 0xFFFFFFFF and is refused by the second
// check, while "4294967295" is the largest id returned.
std::uint32_t ReadId(qvStringView text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of(u"0123456789") != qvStringView::npos)
        Fail(kStatusBadRequest, u"Expected a group id");
    const unsigned long long value = std::stoull(std::string(text.begin(), text.end()));
    if (value > 0xFFFFFFFFull) Fail(kStatusBadRequest, u"Expected a group id");
    return static_cast<std::uint32_t>(value);
}

// Stores changed settings of a group: its name must stay valid and unique, a built-in group's
// name stays as it is; the member list goes to the membership table, not to the settings.
void SaveGroup(CommandContext& context, ItemRow row, fxGroupParams& group) {
    // Makes the stored settings carry the row's own id, whatever id the incoming settings held.
    group.SetGroupId(row.id);
    const qvString name = group.GetGroupName();
    CheckName(name, u"group");
    // Built-in groups (ids below 100, such as Everyone with id 1) refuse any rename, even one that
    // only changes letter case.
    if (row.id < kFirstItemId && name != row.name) Fail(kStatusRefused, u"A built-in group keeps its name");
    // The lookup is skipped when the new name equals the old one ignoring case, so a group can
    // change the case of its own name without colliding with itself.
    if (!EqualsNoCase(name, row.name) && context.store.FindItem(ItemKind::Group, row.serverId, name))
        Fail(kStatusConflict, qvFormat(u"Group \"%s\" exists", name));
    // Members is read before it is blanked: the list goes to the membership table, and the stored
    // settings always keep Members empty.
    const qvString members = group.GetMembers();
    group.SetValue(u"Members", u"");
    row.name = name;
    row.settings = XmlOf(group);
    context.store.UpdateItem(ItemKind::Group, row);
    // Runs after the row is stored; SetGroupMembers drops ids that name no user and touches only
    // the pairs that changed.
    SetGroupMembers(context.store, row.serverId, row.id, fxIdListIds(members));
}

}  // namespace

AdminReply GrpCreate(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    const qvString& name = context.request.arguments;
    CheckName(name, u"group");
    if (context.store.FindItem(ItemKind::Group, server.id, name))
        Fail(kStatusConflict, qvFormat(u"Group \"%s\" exists", name));
    // The new id comes from NextId starting at kFirstItemId; settings stay empty until the
    // defaults are built below.
    ItemRow row{server.id, context.store.NextId(ItemKind::Group, server.id, kFirstItemId), name, u"", false};
    GroupPtr group = LoadGroup(row);
    group->SetGroupName(name);
    group->SetValue(u"Members", u"");
    row.settings = XmlOf(*group);
    context.store.InsertItem(ItemKind::Group, row);
    // The reply carries the new group's settings XML, with Members empty.
    return Ok({row.settings});
}

AdminReply GrpDelete(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    const ItemRow group = GroupNamed(context, server.id, context.request.arguments);
    if (group.id < kFirstItemId) Fail(kStatusRefused, u"A built-in group cannot be deleted");
    // Members are collected before the group is deleted so that each former member's Membership
    // can be rewritten from the table afterwards.
    const std::vector<std::uint32_t> members = context.store.UsersOfGroup(server.id, group.id);
    context.store.DeleteItem(ItemKind::Group, server.id, group.id);
    for (std::uint32_t userId : members) SyncUser(context.store, server.id, userId);
    return Ok();
}

// Arguments are "group TAB user TAB user ...", and empty tokens such as one after a trailing TAB
// are skipped.
AdminReply GrpAddUser(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    qvTokens tokens(u"\t");
    tokens.Split(context.request.arguments);
    if (tokens.GetCount() < 1) Fail(kStatusBadRequest, u"Expected a group name and user names");
    const ItemRow group = GroupNamed(context, server.id, tokens.GetToken(0));
    std::vector<std::uint32_t> userIds;
    for (int i = 1; i < tokens.GetCount(); ++i) {
        const qvString name(tokens.GetToken(i));
        if (name.empty()) continue;
        auto user = context.store.FindItem(ItemKind::User, server.id, name);
        if (!user) Fail(kStatusNotFound, qvFormat(u"No user named \"%s\"", name));
        userIds.push_back(user->id);
    }
    // Every name is resolved before any pair is added, so an unknown user fails with 404 before
    // the first write. SyncUser runs only when AddMembership reports a new pair.
    for (std::uint32_t userId : userIds) {
        if (context.store.AddMembership(server.id, group.id, userId)) SyncUser(context.store, server.id, userId);
    }
    return Ok();
}

AdminReply GrpGcfg(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    const qvString& argument = context.request.arguments;
    // "TAB number TAB" names the group by id, any other text by name.
    if (argument.size() >= 2 && argument.front() == u'\t' && argument.back() == u'\t')
        return Ok({WithMembers(context.store,
                               GroupNumbered(context, server.id, ReadId(qvStringView(argument).substr(1, argument.size() - 2))))
                       .settings});
    return Ok({WithMembers(context.store, GroupNamed(context, server.id, argument)).settings});
}

AdminReply GrpGetParam(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    auto name = ArgumentElement(context.request.arguments, u"GroupName");
    if (!name) Fail(kStatusBadRequest, u"The argument names no group (GroupName)");
    // Loaded over WithMembers, so a requested Members key is answered from the membership table.
    GroupPtr group = LoadGroup(WithMembers(context.store, GroupNamed(context, server.id, *name)));
    return Ok({GetParamReply(*group, context.request.arguments, fxGroupParams::kTag)});
}

AdminReply GrpSetParam(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    auto id = ArgumentElement(context.request.arguments, u"GroupId");
    if (!id) Fail(kStatusBadRequest, u"The argument names no group (GroupId)");
    // The list is loaded with its current members, so a SETPARAM that does not name Members hands
    // SaveGroup the existing list.
    const ItemRow row = WithMembers(context.store, GroupNumbered(context, server.id, ReadId(*id)));
    GroupPtr group = LoadGroup(row);
    ApplySetParam(*group, context.request.arguments, fxGroupParams::kTag);
    SaveGroup(context, row, *group);
    return Ok();
}

AdminReply GrpScfg(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    qvString xml = context.request.arguments;
    // A single leading TAB before the XML is dropped.
    if (!xml.empty() && xml.front() == u'\t') xml.erase(0, 1);
    // The group is the one the settings name: by GroupId, else by GroupName.
    std::optional<ItemRow> row;
    // A GroupId of "0" or empty falls back to GroupName: settings with GroupId 0 and GroupName
    // "Sales" address the group named Sales.
    if (auto id = ArgumentElement(xml, u"GroupId"); id && !id->empty() && *id != u"0")
        row = GroupNumbered(context, server.id, ReadId(*id));
    else if (auto name = ArgumentElement(xml, u"GroupName"); name && !name->empty())
        row = GroupNamed(context, server.id, *name);
    else
        Fail(kStatusBadRequest, u"The settings name no group (GroupId or GroupName)");
    // The settings are checked only after the group is found, so an unknown group answers 404
    // before malformed XML answers 400.
    CheckSettings(xml, fxGroupParams::kTag);
    GroupPtr group = LoadGroup(WithMembers(context.store, *row));
    // SetXML reads the caller's XML over the stored settings, and any nonzero result is treated as
    // a failure.
    if (group->SetXML(xml, fxGroupParams::kTag) != 0) Fail(kStatusBadRequest, u"The settings are not valid XML");
    SaveGroup(context, *row, *group);
    return Ok();
}

}  // namespace qvx::admind
