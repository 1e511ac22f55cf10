#pragma once
// The table of commands the service answers: each (target, command word) pair has a handler that
// reads the request's arguments, works on the store and builds the reply. Every command but the
// logins needs a logged-in session and runs in one store transaction.
#include <optional>
#include <string>
#include <utility>

#include "service/AdminFrame.h"
#include "service/AdminSessions.h"
#include "service/AdminStore.h"
#include "service/LoginThrottle.h"

namespace qvx::admind {

// Reply statuses of the service.
enum AdminStatus : int {
    kStatusOk = 200,
    kStatusBadRequest = 400,       // the arguments do not have the form the command needs
    kStatusNotLoggedIn = 401,      // no logged-in session (missing, unknown or expired cookie)
    kStatusRefused = 403,          // the command would remove something built in
    kStatusNotFound = 404,         // no such server, group or user
    kStatusConflict = 409,         // the name is taken
    kStatusStoreFailure = 500,     // the store failed; nothing was changed
    kStatusUnknownCommand = 501,   // the target or command word is not known
    kStatusBusy = 503,             // too many logins at once: try again
    kStatusBadLogin = 600,         // unknown administrator or wrong password
    kStatusLockedOut = 602,        // too many failed logins: locked for a while
    kStatusDisabled = 603,         // the administrator's account is disabled
};

struct CommandContext {
    AdminStore& store;
    AdminSessions& sessions;
    LoginThrottle& throttle;
    const AdminRequest& request;
    LoginPolicy policy;
    // The "QVNSessionId" cookie of the request (may be empty). A login that had to open a new
    // session stores its id here and sets newSession.
    std::string sessionId;
    bool newSession = false;
    // The HTTP Basic credentials of the request, when it carried any.
    std::optional<std::pair<qvString, qvString>> basic;
    // Set by the table for commands that need a login.
    qvString admin;
    // The client's address: failed logins are counted per source.
    std::string source;
};

// Runs one command; never throws.
AdminReply RunCommand(CommandContext& context);

}  // namespace qvx::admind
