#pragma once
// Preparing a store: the administration server (id 1, with its group "Everyone") when missing,
// and an administrator with a password hash.
#include <string_view>

#include "service/AdminStore.h"

namespace qvx::admind {

// Adds the administration server when the store has none; safe to call again.
void EnsureAdminServer(AdminStore& store);
// Adds or replaces an administrator; the password is kept only as its hash (a new one each time,
// which ends the administrator's open sessions). Throws std::invalid_argument for a name that is
// empty or holds ":" or a control character.
void SetAdministrator(AdminStore& store, qvStringView name, std::string_view password, bool enabled);

}  // namespace qvx::admind
