// User commands. A user's password travels and is kept as the sealed setting blob the client
// makes (CreationDateTime): the client reads it back, so the service cannot hash it.
#include "foundation/qvFormat.h"
#include "service/CommandHandlers.h"

namespace qvx::admind {
namespace {

// Looks the name up only among the users of the given server. A missing user is reported with
// kStatusNotFound, and the callers use the returned row without a check of their own.
ItemRow UserNamed(CommandContext& context, std::uint32_t serverId, qvStringView name) {
    auto row = context.store.FindItem(ItemKind::User, serverId, name);
    if (!row) Fail(kStatusNotFound, qvFormat(u"No user named \"%s\"", name));
    return *row;
}

}  // namespace

AdminReply UsrCreate(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    const qvString& argument = context.request.arguments;
    // The argument is "name TAB settings XML". Without a tab the whole argument is the name and
    // the settings are empty, e.g. "alice" gives the name "alice" and no XML.
    const std::size_t tab = argument.find(u'\t');
    const qvString name = argument.substr(0, tab);
    const qvString xml = tab == qvString::npos ? qvString() : argument.substr(tab + 1);
    CheckName(name, u"user");
    if (!xml.empty()) CheckSettings(xml, fxUserParams::kTag);
    if (context.store.FindItem(ItemKind::User, server.id, name))
        Fail(kStatusConflict, qvFormat(u"User \"%s\" exists", name));
    // The new row starts from the given XML, with an id from the store counted from kFirstItemId
    // within this server.
    ItemRow row{server.id, context.store.NextId(ItemKind::User, server.id, kFirstItemId), name, xml, false};
    UserPtr user = LoadUser(row);
    // The id and name are written into the user object over whatever the XML held, so the stored
    // settings agree with the row.
    user->SetUserId(row.id);
    user->SetUsername(name);
    // Membership is read from the settings before they are serialised. The group links are written
    // only after the user row has been inserted.
    const std::vector<std::uint32_t> groups = fxIdListIds(user->GetMembership());
    row.settings = XmlOf(*user);
    context.store.InsertItem(ItemKind::User, row);
    SetUserGroups(context.store, server.id, row.id, groups);
    // The reply reads the row back from the store, so it shows the settings as they were stored.
    return Ok({UserNamed(context, server.id, name).settings});
}

AdminReply UsrDelete(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    const ItemRow user = UserNamed(context, server.id, context.request.arguments);
    context.store.DeleteItem(ItemKind::User, server.id, user.id);
    return Ok();
}

AdminReply UsrGcfg(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    return Ok({UserNamed(context, server.id, context.request.arguments).settings});
}

AdminReply UsrGetParam(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    // The user is chosen by the Username element inside the argument, which must be present.
    auto name = ArgumentElement(context.request.arguments, u"Username");
    if (!name) Fail(kStatusBadRequest, u"The argument names no user (Username)");
    UserPtr user = LoadUser(UserNamed(context, server.id, *name));
    return Ok({GetParamReply(*user, context.request.arguments, fxUserParams::kTag)});
}

AdminReply UsrSetParam(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    auto name = ArgumentElement(context.request.arguments, u"Username");
    if (!name) Fail(kStatusBadRequest, u"The argument names no user (Username)");
    ItemRow row = UserNamed(context, server.id, *name);
    UserPtr user = LoadUser(row);
    ApplySetParam(*user, context.request.arguments, fxUserParams::kTag);
    // The id is put back after applying, so a SETPARAM cannot move the user to another id, while
    // the name may change.
    user->SetUserId(row.id);
    const qvString newName = user->GetUsername();
    CheckName(newName, u"user");
    // As for servers, a rename that changes only the letter case skips the conflict search.
    if (!EqualsNoCase(newName, row.name) && context.store.FindItem(ItemKind::User, server.id, newName))
        Fail(kStatusConflict, qvFormat(u"User \"%s\" exists", newName));
    // The groups are read after the parameters are applied, so the membership given in the
    // argument is what gets linked.
    const std::vector<std::uint32_t> groups = fxIdListIds(user->GetMembership());
    row.name = newName;
    row.settings = XmlOf(*user);
    context.store.UpdateItem(ItemKind::User, row);
    // Membership is written back from the table, as it now holds.
    SetUserGroups(context.store, server.id, row.id, groups);
    return Ok();
}

}  // namespace qvx::admind
