#pragma once
// Preparing a store: the administration server (id 1, with its group "Everyone") when missing,
// and an administrator with a password hash.
#include <string_view>

#include "service/AdminStore.h"

namespace qvx::admind {

// Adds the administration server when the store has none; safe to call again.
void EnsureAdminServer(AdminStore& store);
// Adds or replaces an administrator; the password is kept only as its hash. Failed-login
// counters start again.
void SetAdministrator(AdminStore& store, qvStringView name, std::string_view password, bool enabled);

}  // namespace qvx::admind
