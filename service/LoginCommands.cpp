// Logins, the server list and the two database requests of the domain.

#include "foundation/qvEncoder.h"
#include "foundation/qvFormat.h"
#include "foundation/qvTokens.h"
#include "platform/Utf8.h"
#include "service/CommandHandlers.h"
#include "service/PasswordHash.h"

namespace qvx::admind {
namespace {

// "user TAB password": the first TAB splits (a password may hold more TABs).
std::pair<qvString, qvString> Credentials(const qvString& arguments) {
    const std::size_t tab = arguments.find(u'\t');
    if (tab == qvString::npos) return {arguments, qvString()};
    return {arguments.substr(0, tab), arguments.substr(tab + 1)};
}

// Checks the credentials of a login; returns the account. Hashes are checked outside the store
// lock; an unknown name costs a decoy check, so it takes as long as a wrong password.
AdminAccount Authenticate(CommandContext& context) {
    auto [user, password] = Credentials(context.request.arguments);
    if (context.basic && (!EqualsNoCase(context.basic->first, user) || context.basic->second != password))
        Fail(kStatusBadLogin, u"Invalid user name or password");
    // The check is reserved first: no more guesses are checked than the policy allows, however
    // many logins run at once. Unknown names are counted and locked alike.
    int secondsLeft = 0;
    if (!context.throttle.Begin(context.source, user, context.policy, secondsLeft))
        Fail(kStatusLockedOut, qvFormat(u"Locked after too many failed logins; try again in %d s", secondsLeft));
    LoginCheck check(context.throttle, context.source, user, context.policy);
    // The wire text is ISO-8859-1; hashes are of the UTF-8 form of the password.
    const std::string secret = platform::Utf16ToUtf8(password);
    auto account = context.store.FindAdmin(user);
    bool passed = false;
    try {
        passed = VerifyPassword(account ? account->hash : DecoyHash(), secret);
    } catch (const HashesBusy&) {
        // Too many checks at once: none took place, none is counted.
        check.NotChecked();
        Fail(kStatusBusy, u"Too many logins at once; try again");
    }
    if (!account || !passed) Fail(kStatusBadLogin, u"Invalid user name or password");
    check.Pass();
    if (!account->enabled) Fail(kStatusDisabled, u"The administrator's account is disabled");
    return std::move(*account);
}

// Binds the request's session to the administrator. The session keeps the account's hash: a
// password reset or a disabled account ends it (see RunCommand).
void BindSession(CommandContext& context, const AdminAccount& account) {
    const std::string before = context.sessionId;
    if (!context.sessions.Bind(context.sessionId, account.name, account.hash))
        Fail(kStatusBadLogin, u"This session belongs to another administrator");
    context.newSession = context.sessionId != before;
    context.admin = account.name;
}

}  // namespace

AdminReply DomLogin(CommandContext& context) {
    BindSession(context, Authenticate(context));
    return Ok();
}

// Field 0: the id of the server logged in to. A server that does not exist leaves the session as
// it was.
AdminReply SvrLogin(CommandContext& context) {
    const AdminAccount account = Authenticate(context);
    const ItemRow server = AddressedServer(context);
    BindSession(context, account);
    return Ok({qvFormat(u"%u", server.id)});
}

AdminReply DomEnum(CommandContext& context) {
    qvEncoder encoder;
    qvString list;
    for (const ItemRow& server : context.store.ListNames(ItemKind::Server, 0)) {
        list += qvFormat(u"<QVServerParams><ServerName>%s</ServerName><ServerId>%u</ServerId></QVServerParams>",
                         encoder.EncodeValue(server.name), server.id);
    }
    return Ok({list});
}

namespace {

// "a|b|c|d|" (and for TESTSQL "|n|"): exactly `count` fields, each ended by "|".
std::vector<qvString> BarFields(const qvString& arguments, std::size_t count) {
    std::vector<qvString> fields;
    std::size_t start = 0;
    while (start < arguments.size()) {
        const std::size_t bar = arguments.find(u'|', start);
        if (bar == qvString::npos) break;
        fields.push_back(arguments.substr(start, bar - start));
        start = bar + 1;
    }
    if (start != arguments.size() || fields.size() != count)
        Fail(kStatusBadRequest, qvFormat(u"Expected %u fields, each ended by \"|\"", static_cast<unsigned>(count)));
    return fields;
}

}  // namespace

// The service keeps no SQL database of its own: the two requests check their form and answer.
AdminReply DomCreateDb(CommandContext& context) {
    BarFields(context.request.arguments, 4);
    return Ok();
}

AdminReply DomTestSql(CommandContext& context) {
    const std::vector<qvString> fields = BarFields(context.request.arguments, 5);
    if (fields[4].empty() || fields[4].find_first_not_of(u"0123456789") != qvString::npos)
        Fail(kStatusBadRequest, u"The last field must be a number");
    return Ok({u"OK"});
}

}  // namespace qvx::admind
