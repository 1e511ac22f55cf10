/*
 * Helpers that the command handlers share. Errors leave through Fail, which throws CommandFailure
 * with a status and text instead of returning, and successful replies are built by Ok. Stored
 * items travel as ItemRow: the Load functions lay a row's settings XML over defaults to make a
 * parameter object, a handler changes that object, and XmlOf writes it back to XML for the row.
 * Memberships live as pairs in the store; after SetUserGroups or SetGroupMembers changes them,
 * SyncUser rebuilds each affected user's Membership setting from those pairs. GetParamReply,
 * ApplySetParam and ArgumentElement read a command's XML argument.
 */
#include "service/CommandSupport.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/qvEncoder.h"
#include "foundation/qvFormat.h"
#include "foundation/qvXMLParser.h"
#include "foundation/qvuStrings.h"

namespace qvx::admind {

// Fail never returns, so callers such as AddressedServer dereference their lookup result right
// after calling it.
void Fail(int status, qvStringView text) { throw CommandFailure(status, text); }

AdminReply Ok(std::vector<qvString> fields) {
    AdminReply reply;
    reply.fields = std::move(fields);
    return reply;
}

ItemRow AddressedServer(CommandContext& context) {
    const qvString& name = context.request.serverName;
    // An empty name means the administration server, which is looked up by its fixed id rather
    // than by name.
    auto row = name.empty() ? context.store.FindItemById(ItemKind::Server, 0, kAdminServerId)
                            : context.store.FindItem(ItemKind::Server, 0, name);
    if (!row) Fail(kStatusNotFound, qvFormat(u"No server named \"%s\"", name));
    return *row;
}

void CheckName(qvStringView name, qvStringView what) {
    // Names that are empty or hold TAB, CR, LF or "|" get 400; these characters separate fields
    // and list entries in the wire forms.
    if (name.empty() || name.find_first_of(u"\t\r\n|") != qvStringView::npos)
        Fail(kStatusBadRequest, qvFormat(u"A %s name must not be empty or hold TAB, CR, LF or \"|\"", what));
}

void CheckSettings(qvStringView xml, qvStringView tag) {
    qvXMLParser parser;
    // Parse returns nonzero for text that is not well-formed XML.
    if (parser.Parse(xml) != 0) Fail(kStatusBadRequest, u"The settings are not valid XML");
    if (parser.FindElement(tag) == nullptr) Fail(kStatusBadRequest, qvFormat(u"The settings hold no %s element", tag));
}

ServerPtr LoadServer(const ItemRow& row) {
    ServerPtr server(new fxServerParams);
    server->SetDefaults(row.id);
    // Empty settings leave the defaults for this id in place; otherwise the stored XML is laid
    // over them.
    if (!row.settings.empty()) server->SetXML(row.settings, u"fxServerParams");
    // The id is the row's, whatever the settings say.
    server->UpdateValue(u"ServerId", qvFormat(u"%u", row.id));
    // Resets the error code the loading steps may have left, so the handler does not see it.
    server->QVSetError(0, 0);
    return server;
}

GroupPtr LoadGroup(const ItemRow& row) {
    GroupPtr group(new fxGroupParams(nullptr, row.id));
    group->SetDefaults(row.serverId, row.id);
    if (!row.settings.empty()) group->SetXML(row.settings, fxGroupParams::kTag);
    group->QVSetError(0, 0);
    return group;
}

UserPtr LoadUser(const ItemRow& row) {
    UserPtr user(new fxUserParams(nullptr, row.id));
    user->SetDefaults(row.serverId, row.id);
    if (!row.settings.empty()) user->SetXML(row.settings, fxUserParams::kTag);
    user->QVSetError(0, 0);
    return user;
}

qvString XmlOf(fxServerParams& server) {
    qvString xml;
    server.GetXML(xml, u"fxServerParams");
    return xml;
}

qvString XmlOf(fxGroupParams& group) {
    qvString xml;
    group.GetXML(xml, fxGroupParams::kTag);
    return xml;
}

qvString XmlOf(fxUserParams& user) {
    qvString xml;
    user.GetXML(xml, fxUserParams::kTag);
    return xml;
}

ItemRow NewServerRow(std::uint32_t id, qvStringView name, qvStringView xml) {
    ItemRow row{0, id, qvString(name), qvString(xml), false};
    ServerPtr server = LoadServer(row);
    // The row's name is written in after loading, so any name inside the given XML is overridden.
    server->SetServerName(name);
    row.settings = XmlOf(*server);
    return row;
}

ItemRow EveryoneRow(std::uint32_t serverId) {
    // Each server's Everyone group has the fixed id kEveryoneGroupId and starts with an empty
    // Members list.
    ItemRow row{serverId, kEveryoneGroupId, u"Everyone", u"", false};
    GroupPtr group = LoadGroup(row);
    group->SetGroupName(u"Everyone");
    group->SetValue(u"Members", u"");
    row.settings = XmlOf(*group);
    return row;
}

qvString IdList(const std::vector<std::uint32_t>& ids) {
    qvString list;
    for (std::uint32_t id : ids) fxIdListAdd(list, id);
    return list;
}

void SyncUser(AdminStore& store, std::uint32_t serverId, std::uint32_t userId) {
    auto row = store.FindItemById(ItemKind::User, serverId, userId);
    // A user id that no longer names a row is skipped without an error.
    if (!row) return;
    UserPtr user = LoadUser(*row);
    // The store's pairs are the source here: the user's Membership value is rebuilt from them,
    // with ids in the order GroupsOfUser returns.
    user->SetMembership(IdList(store.GroupsOfUser(serverId, userId)));
    row->settings = XmlOf(*user);
    store.UpdateItem(ItemKind::User, *row);
}

ItemRow WithMembers(AdminStore& store, ItemRow row) {
    GroupPtr group = LoadGroup(row);
    // Members is filled from the store for the returned copy only; nothing is written back to the
    // store.
    group->SetValue(u"Members", IdList(store.UsersOfGroup(row.serverId, row.id)));
    row.settings = XmlOf(*group);
    return row;
}

namespace {

bool Holds(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// `ids` without repeats and without ids that name no item of `kind`, in their order.
std::vector<std::uint32_t> ExistingIds(AdminStore& store, ItemKind kind, std::uint32_t serverId,
                                       const std::vector<std::uint32_t>& ids) {
    std::vector<std::uint32_t> out;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t id : ids)
        if (seen.insert(id).second && store.FindItemById(kind, serverId, id)) out.push_back(id);
    return out;
}

}  // namespace

void SetUserGroups(AdminStore& store, std::uint32_t serverId, std::uint32_t userId,
                   const std::vector<std::uint32_t>& groupIds) {
    const std::vector<std::uint32_t> before = store.GroupsOfUser(serverId, userId);
    const std::vector<std::uint32_t> wanted = ExistingIds(store, ItemKind::Group, serverId, groupIds);
    // The pairs kept, in their order, then the new ones: when that is not the order asked for,
    // the user's pairs are written again in that order.
    std::vector<std::uint32_t> result;
    for (std::uint32_t groupId : before)
        if (Holds(wanted, groupId)) result.push_back(groupId);
    for (std::uint32_t groupId : wanted)
        if (!Holds(before, groupId)) result.push_back(groupId);
    // Example: before [1, 2, 3] and wanted [3, 1, 4] give result [1, 3, 4], which is not the order
    // asked for, so all three old pairs are removed and 3, 1 and 4 are added again in that order.
    // Wanted [1, 3, 4] would only remove 2 and add 4.
    const bool reorder = result != wanted;
    for (std::uint32_t groupId : before)
        if (reorder || !Holds(wanted, groupId)) store.RemoveMembership(serverId, groupId, userId);
    for (std::uint32_t groupId : wanted)
        if (reorder || !Holds(before, groupId)) store.AddMembership(serverId, groupId, userId);
    // SyncUser runs even when nothing changed, so the user's stored settings are always rewritten.
    SyncUser(store, serverId, userId);
}

void SetGroupMembers(AdminStore& store, std::uint32_t serverId, std::uint32_t groupId,
                     const std::vector<std::uint32_t>& userIds) {
    // A group may hold every user of a server: the tests of "is in" are set lookups.
    const std::vector<std::uint32_t> before = store.UsersOfGroup(serverId, groupId);
    const std::vector<std::uint32_t> wanted = ExistingIds(store, ItemKind::User, serverId, userIds);
    const std::unordered_set<std::uint32_t> inBefore(before.begin(), before.end());
    const std::unordered_set<std::uint32_t> inWanted(wanted.begin(), wanted.end());
    std::vector<std::uint32_t> touched;
    for (std::uint32_t userId : before) {
        if (inWanted.contains(userId)) continue;
        store.RemoveMembership(serverId, groupId, userId);
        touched.push_back(userId);
    }
    for (std::uint32_t userId : wanted) {
        if (inBefore.contains(userId)) continue;
        store.AddMembership(serverId, groupId, userId);
        touched.push_back(userId);
    }
    // Users whose membership did not change keep their stored settings untouched.
    for (std::uint32_t userId : touched) SyncUser(store, serverId, userId);
}

namespace {

// The list element of a GETPARAM or SETPARAM argument; 400 when the argument has none.
qvXMLElement& ListElement(qvXMLParser& parser, qvStringView arguments, qvStringView tag) {
    if (parser.Parse(arguments) != 0) Fail(kStatusBadRequest, u"The argument is not XML");
    qvXMLElement* list = parser.FindElement(tag);
    if (list == nullptr) Fail(kStatusBadRequest, qvFormat(u"The argument holds no %s element", tag));
    return *list;
}

}  // namespace

qvString GetParamReply(fxSharedParams& list, qvStringView arguments, qvStringView tag) {
    qvXMLParser parser;
    qvXMLElement& request = ListElement(parser, arguments, tag);
    qvString out = qvFormat(u"<%s>", tag);
    for (std::size_t i = 0; i < request.GetChildCount(); ++i) {
        qvString name = request.GetChild(i)->GetName();
        // name is passed as both the input and the output, so the lookup may replace it with the
        // list's own form of the key before GetParam.
        list.FindName(name, name);
        qvString value;
        // Keys the list does not know are left out of the reply without an error.
        if (!list.GetParam(name, value)) continue;
        qvString element;
        out += MakeXMLElement(element, name, value);
    }
    out += qvFormat(u"</%s>", tag);
    return out;
}

std::vector<qvString> ApplySetParam(fxSharedParams& list, qvStringView arguments, qvStringView tag) {
    qvXMLParser parser;
    qvXMLElement& request = ListElement(parser, arguments, tag);
    qvEncoder encoder;
    std::vector<qvString> names;
    for (std::size_t i = 0; i < request.GetChildCount(); ++i) {
        qvXMLElement& child = *request.GetChild(i);
        if (child.GetChildCount() != 0) continue;  // a section, not a key
        qvString name = child.GetName();
        list.FindName(name, name);
        qvString current;
        // Only keys the list already has are set and returned in names; any other key is dropped
        // without an error.
        if (!list.GetParam(name, current)) continue;
        // The element's text is decoded with the encoder's value decoding before it is stored.
        list.SetParam(name, encoder.DecodeValue(child.GetText()));
        names.push_back(name);
    }
    // Clears any error the SetParam calls left behind.
    list.QVSetError(0, 0);
    return names;
}

std::optional<qvString> ArgumentElement(qvStringView arguments, qvStringView name) {
    qvXMLParser parser;
    // Unlike ListElement, XML that cannot be parsed or a missing element gives nullopt instead of
    // a 400.
    if (parser.Parse(arguments) != 0) return std::nullopt;
    qvXMLElement* element = parser.FindElement(name);
    if (element == nullptr) return std::nullopt;
    qvEncoder encoder;
    return encoder.DecodeValue(element->GetText());
}

}  // namespace qvx::admind
