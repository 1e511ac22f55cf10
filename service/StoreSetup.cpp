#include "service/StoreSetup.h"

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
    const std::string hash = HashPassword(password);
    store.Transaction([&] { store.PutAdmin(name, hash, enabled); });
}

}  // namespace qvx::admind
