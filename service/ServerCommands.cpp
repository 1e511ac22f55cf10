// Server commands: existence, creation and deletion, the running state, settings and the lists.
#include "foundation/qvEncoder.h"
#include "foundation/qvFormat.h"
#include "service/CommandHandlers.h"

namespace qvx::admind {

// An empty server name asks about the administration server by its id rather than by name. The
// reply is the single field "1" or "0".
AdminReply SvrExists(CommandContext& context) {
    const qvString& name = context.request.serverName;
    const bool exists = name.empty() ? context.store.FindItemById(ItemKind::Server, 0, kAdminServerId).has_value()
                                     : context.store.FindItem(ItemKind::Server, 0, name).has_value();
    return Ok({exists ? u"1" : u"0"});
}

AdminReply SvrCreate(CommandContext& context) {
    const qvString& name = context.request.serverName;
    // The name and any settings are checked before the store is searched, so a malformed request
    // is refused before the conflict check or any insertion.
    CheckName(name, u"server");
    if (!context.request.arguments.empty()) CheckSettings(context.request.arguments, u"fxServerParams");
    if (context.store.FindItem(ItemKind::Server, 0, name)) Fail(kStatusConflict, qvFormat(u"Server \"%s\" exists", name));
    const std::uint32_t id = context.store.NextId(ItemKind::Server, 0, kAdminServerId + 1);
    // The row is built and inserted only after every check has passed. Each new server also gets
    // its own group row from EveryoneRow(id), as the administration server does in
    // EnsureAdminServer.
    ItemRow row = NewServerRow(id, name, context.request.arguments);
    context.store.InsertItem(ItemKind::Server, row);
    context.store.InsertItem(ItemKind::Group, EveryoneRow(id));
    // The reply is the new id in decimal, e.g. "7".
    return Ok({qvFormat(u"%u", id)});
}

AdminReply SvrDelete(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    // Only the administration server is protected; any other addressed server is deleted by its
    // id.
    if (server.id == kAdminServerId) Fail(kStatusRefused, u"The administration server cannot be deleted");
    context.store.DeleteItem(ItemKind::Server, 0, server.id);
    return Ok();
}

AdminReply SvrStart(CommandContext& context) {
    // Start and stop only record the running flag in the store.
    context.store.SetRunning(AddressedServer(context).id, true);
    return Ok();
}

AdminReply SvrStop(CommandContext& context) {
    context.store.SetRunning(AddressedServer(context).id, false);
    return Ok();
}

AdminReply SvrRestart(CommandContext& context) {
    const qvString& number = context.request.arguments;
    // The optional argument must be all digits: "30" passes, "3s" and "-1" are refused, and an
    // empty argument passes. A restart records the server as running, as SvrStart does.
    if (!number.empty() && number.find_first_not_of(u"0123456789") != qvString::npos)
        Fail(kStatusBadRequest, u"The argument must be a number");
    context.store.SetRunning(AddressedServer(context).id, true);
    return Ok();
}

// The stored settings XML is returned as it is, without loading it into a server object.
AdminReply SvrGcfg(CommandContext& context) { return Ok({AddressedServer(context).settings}); }

AdminReply SvrGetParam(CommandContext& context) {
    // The server object is built from its stored row, and GetParamReply answers the argument
    // against it under the tag fxServerParams.
    ServerPtr server = LoadServer(AddressedServer(context));
    return Ok({GetParamReply(*server, context.request.arguments, u"fxServerParams")});
}

AdminReply SvrSetParam(CommandContext& context) {
    ItemRow row = AddressedServer(context);
    ServerPtr server = LoadServer(row);
    ApplySetParam(*server, context.request.arguments, u"fxServerParams");
    server->UpdateValue(u"ServerId", qvFormat(u"%u", row.id));  // ids are not set by SETPARAM
    // The name is read back after the parameters are applied, since they may rename the server.
    const qvString name = server->GetServerName();
    CheckName(name, u"server");
    // The administration server's name must stay exactly as stored, letter case included. For
    // other servers the conflict search is skipped when the new name equals the old one ignoring
    // case, so "Main" may become "MAIN" without colliding with its own row.
    if (row.id == kAdminServerId && name != row.name)
        Fail(kStatusRefused, u"The administration server keeps its name");
    if (!EqualsNoCase(name, row.name) && context.store.FindItem(ItemKind::Server, 0, name))
        Fail(kStatusConflict, qvFormat(u"Server \"%s\" exists", name));
    row.name = name;
    // The stored name and settings both come from the changed object, so the row and its XML
    // agree.
    row.settings = XmlOf(*server);
    context.store.UpdateItem(ItemKind::Server, row);
    return Ok();
}

namespace {

// The base64 of "count TAB serverId TAB" and "id TAB name TAB" per entry, in ISO-8859-1.
qvString IdNameList(const std::vector<ItemRow>& rows, std::uint32_t serverId) {
    // For example, rows (2, "Admins") and (3, "Staff") with serverId 5 give
    // "2\t5\t2\tAdmins\t3\tStaff\t" before encoding, and no rows give "0\t5\t".
    std::string text = std::to_string(rows.size()) + "\t" + std::to_string(serverId) + "\t";
    for (const ItemRow& row : rows) text += std::to_string(row.id) + "\t" + ToWire(row.name) + "\t";
    qvEncoder encoder;
    return encoder.Base64Encode(text.data(), text.size());
}

}  // namespace

AdminReply SvrUserList(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    // The group list comes before the user list, and both are limited to the addressed server's
    // id.
    return Ok({u"1", u"1", IdNameList(context.store.ListNames(ItemKind::Group, server.id), server.id),
               IdNameList(context.store.ListNames(ItemKind::User, server.id), server.id)});
}

AdminReply SvrSessionStats(CommandContext& context) {
    const ItemRow server = AddressedServer(context);
    // Each record is already its base64 text form; the list joins them, each followed by "|",
    // and is base64 once more.
    std::string list;
    // For example, records A and B join to "A|B|", with the separator kept after the last record
    // too.
    for (const qvString& record : context.store.ClientSessions(server.id)) list += ToWire(record) + "|";
    // With no sessions the reply is one empty field and the encoder is not used.
    if (list.empty()) return Ok({u""});
    qvEncoder encoder;
    return Ok({encoder.Base64Encode(list.data(), list.size())});
}

}  // namespace qvx::admind
