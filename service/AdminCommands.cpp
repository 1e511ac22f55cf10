/*
 * Routes one administrative request to its handler. FindCommand looks the request's target and
 * command word up in a fixed table. RunCommand then either calls a login handler directly, or
 * turns the session cookie into its logged-in owner, rechecks that owner's account and runs the
 * handler inside one store transaction, a read transaction for rows marked readOnly. Every
 * exception is caught and becomes a status reply whose text Failure cuts to 200 characters, so no
 * exception leaves RunCommand.
 */
#include "service/AdminCommands.h"

#include <array>

#include "foundation/qvFormat.h"
#include "service/CommandHandlers.h"

namespace qvx::admind {
namespace {

using Handler = AdminReply (*)(CommandContext&);

struct CommandEntry {
    const char16_t* target;
    const char16_t* command;
    Handler handler;
    bool needsLogin;  // logins check credentials themselves and run outside a transaction
    bool readOnly = false;  // runs in a read transaction, beside other readers
};

// Each target and command word pair appears once, so the first match FindCommand finds is the only
// one. Only the two LOGIN rows skip the session check.
constexpr std::array kCommands = {
    CommandEntry{u"DOM", u"LOGIN", DomLogin, false},
    CommandEntry{u"DOM", u"ENUM", DomEnum, true, true},
    CommandEntry{u"DOM", u"CREATEDB", DomCreateDb, true, true},
    CommandEntry{u"DOM", u"TESTSQL", DomTestSql, true, true},
    CommandEntry{u"SVR", u"LOGIN", SvrLogin, false},
    CommandEntry{u"SVR", u"EXISTS", SvrExists, true, true},
    CommandEntry{u"SVR", u"CREATE", SvrCreate, true},
    CommandEntry{u"SVR", u"DELETE", SvrDelete, true},
    CommandEntry{u"SVR", u"START", SvrStart, true},
    CommandEntry{u"SVR", u"STOP", SvrStop, true},
    CommandEntry{u"SVR", u"RESTART", SvrRestart, true},
    CommandEntry{u"SVR", u"GCFG", SvrGcfg, true, true},
    CommandEntry{u"SVR", u"GETPARAM", SvrGetParam, true, true},
    CommandEntry{u"SVR", u"SETPARAM", SvrSetParam, true},
    CommandEntry{u"SVR", u"USERLIST", SvrUserList, true, true},
    CommandEntry{u"SVR", u"GSSTAT", SvrSessionStats, true, true},
    CommandEntry{u"GRP", u"CREATE", GrpCreate, true},
    CommandEntry{u"GRP", u"DELETE", GrpDelete, true},
    CommandEntry{u"GRP", u"ADDUSER", GrpAddUser, true},
    CommandEntry{u"GRP", u"GCFG", GrpGcfg, true, true},
    CommandEntry{u"GRP", u"GETPARAM", GrpGetParam, true, true},
    CommandEntry{u"GRP", u"SETPARAM", GrpSetParam, true},
    CommandEntry{u"GRP", u"SCFG", GrpScfg, true},
    CommandEntry{u"USR", u"CREATE", UsrCreate, true},
    CommandEntry{u"USR", u"DELETE", UsrDelete, true},
    CommandEntry{u"USR", u"GCFG", UsrGcfg, true, true},
    CommandEntry{u"USR", u"GETPARAM", UsrGetParam, true, true},
    CommandEntry{u"USR", u"SETPARAM", UsrSetParam, true},
};

// Linear search in table order, with both words compared by EqualsNoCase. It returns null when no
// row matches, which RunCommand answers with kStatusUnknownCommand.
const CommandEntry* FindCommand(const AdminRequest& request) {
    for (const CommandEntry& entry : kCommands)
        if (EqualsNoCase(entry.target, request.target) && EqualsNoCase(entry.command, request.command)) return &entry;
    return nullptr;
}

// A failure's text may quote the request (a name, a command word): it is cut short, so a reply
// never echoes request text at length.
constexpr std::size_t kMaxStatusText = 200;

AdminReply Failure(int status, qvStringView text) {
    AdminReply reply;
    reply.status = status;
    // Example: a 250-character text keeps its first 200 characters and gets "..." appended, 203 in
    // all. A text of 200 characters or fewer is kept whole, with no marker.
    reply.statusText = qvString(text.substr(0, kMaxStatusText));
    if (text.size() > kMaxStatusText) reply.statusText += u"...";
    return reply;
}

// The session's administrator still has the account it logged in with: one removed, disabled or
// given a new password (qvxadmind init, from another process) ends the session.
void CheckAccount(CommandContext& context, const AdminSessions::Owner& owner) {
    const auto account = context.store.FindAdmin(owner.admin);
    // The credential bound to the session at login must still equal the stored hash. The tests
    // show that setting the same password again also ends the session.
    if (account && account->enabled && account->hash == owner.credential) return;
    // The session is closed before the failure is reported, so later requests with this cookie
    // also get 401 from the session lookup, not just this one.
    context.sessions.Close(context.sessionId);
    Fail(kStatusNotLoggedIn, u"Not logged in: the administrator's account has changed");
}

}  // namespace

AdminReply RunCommand(CommandContext& context) {
    try {
        const CommandEntry* entry = FindCommand(context.request);
        if (entry == nullptr)
            return Failure(kStatusUnknownCommand, qvFormat(u"Unknown command %s %s", context.request.target,
                                                           context.request.command));
        // Logins check credentials themselves and may open or bind a session, so they skip the
        // owner lookup and the transaction.
        if (!entry->needsLogin) return entry->handler(context);
        // An empty cookie skips the lookup. An unknown or expired session, or one opened but never
        // logged in on, also yields no owner and gets 401.
        auto owner = context.sessionId.empty() ? std::nullopt : context.sessions.LoggedInOwner(context.sessionId);
        if (!owner) return Failure(kStatusNotLoggedIn, u"Not logged in");
        context.admin = owner->admin;
        AdminReply reply;
        // Captures reply by reference. The account check runs inside the same transaction as the
        // handler, and when it fails the handler does not run.
        auto run = [&] {
            CheckAccount(context, *owner);
            reply = entry->handler(context);
        };
        if (entry->readOnly)
            context.store.ReadTransaction(run);
        else
            context.store.Transaction(run);
        return reply;
    } catch (const CommandFailure& failure) {
        return Failure(failure.Status(), failure.Text());
    } catch (const StoreConflict&) {
        return Failure(kStatusConflict, u"The name is taken");
    } catch (const StoreError& error) {
        return Failure(kStatusStoreFailure, qvFormat(u"The store failed: %s", WidenAscii(error.what())));
    } catch (const std::exception& error) {
        return Failure(kStatusStoreFailure, qvFormat(u"The command failed: %s", WidenAscii(error.what())));
    } catch (...) {
        return Failure(kStatusStoreFailure, u"The command failed");
    }
}

}  // namespace qvx::admind
