#include "service/StoreSetup.h"

#include <algorithm>
#include <stdexcept>

#include "service/CommandSupport.h"
#include "service/PasswordHash.h"

namespace qvx::admind {

void EnsureAdminServer(AdminStore& store) {
    store.Transaction([&] {
        if (store.FindItemById(ItemKind::Server, 0, kAdminServerId)) return;
        // The defaults of server 1 name it "Local Administration Server".
        ItemRow row{0, kAdminServerId, u"", u"", true};
        ServerPtr server = LoadServer(row);
        row.name = server->GetServerName();
        if (row.name.empty()) row.name = u"Local Administration Server";
        server->SetServerName(row.name);
        row.settings = XmlOf(*server);
        store.InsertItem(ItemKind::Server, row);
        store.InsertItem(ItemKind::Group, EveryoneRow(kAdminServerId));
    });
}

void SetAdministrator(AdminStore& store, qvStringView name, std::string_view password, bool enabled) {
    // The login carries "name TAB password", Basic credentials "name:password": a name holding
    // either could never log in.
    if (name.empty() || name.find(u':') != qvStringView::npos ||
        std::any_of(name.begin(), name.end(), [](char16_t c) { return c < u' ' || c == u'\x7f'; }))
        throw std::invalid_argument("an administrator name must not be empty or hold \":\" or control characters");
    const std::string hash = HashPassword(password);
    store.Transaction([&] { store.PutAdmin(name, hash, enabled); });
}

}  // namespace qvx::admind
