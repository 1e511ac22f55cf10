/*
 * Declares the command handlers, grouped by what they act on: the domain and logins, servers,
 * groups and users. Each one takes a CommandContext, which carries the parsed request and the
 * store, and returns an AdminReply. Because every handler has this same signature, a single
 * dispatch table can hold all of them.
 */
#pragma once
// One handler per command; the table in AdminCommands.cpp names them.
#include "service/CommandSupport.h"

namespace qvx::admind {

// Domain and logins (LoginCommands.cpp).
AdminReply DomLogin(CommandContext& context);
AdminReply SvrLogin(CommandContext& context);
AdminReply DomEnum(CommandContext& context);
AdminReply DomCreateDb(CommandContext& context);
AdminReply DomTestSql(CommandContext& context);

// Servers (ServerCommands.cpp).
AdminReply SvrExists(CommandContext& context);
AdminReply SvrCreate(CommandContext& context);
AdminReply SvrDelete(CommandContext& context);
AdminReply SvrStart(CommandContext& context);
AdminReply SvrStop(CommandContext& context);
AdminReply SvrRestart(CommandContext& context);
AdminReply SvrGcfg(CommandContext& context);
AdminReply SvrGetParam(CommandContext& context);
AdminReply SvrSetParam(CommandContext& context);
AdminReply SvrUserList(CommandContext& context);
AdminReply SvrSessionStats(CommandContext& context);

// Groups (GroupCommands.cpp).
AdminReply GrpCreate(CommandContext& context);
AdminReply GrpDelete(CommandContext& context);
AdminReply GrpAddUser(CommandContext& context);
AdminReply GrpGcfg(CommandContext& context);
AdminReply GrpGetParam(CommandContext& context);
AdminReply GrpSetParam(CommandContext& context);
AdminReply GrpScfg(CommandContext& context);

// Users (UserCommands.cpp).
AdminReply UsrCreate(CommandContext& context);
AdminReply UsrDelete(CommandContext& context);
AdminReply UsrGcfg(CommandContext& context);
AdminReply UsrGetParam(CommandContext& context);
AdminReply UsrSetParam(CommandContext& context);

}  // namespace qvx::admind
