#pragma once
// One run of qvxadm after its arguments are parsed: the administrator's password, the
// connection, the command, its output, and the exit status (see admExit.h).
#include "automation/IQVXKavro.h"
#include "tools/admCli.h"
#include "tools/admContext.h"

namespace qvx::adm {

// Runs `invocation` over `object` (one reference taken over, released at the end).
int RunInvocation(const admInvocation& invocation, IQVXKavro* object, admContext& context);

}  // namespace qvx::adm
