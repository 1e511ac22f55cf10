/*
 * Turns client-session entries into the text records a server reports in its session statistics
 * and writes them to the store. ReadSessionsFile parses a JSON array into ClientSessionEntry
 * values and fills in defaults for missing keys. AddSessions and ReplaceSessions then write such a
 * list inside one store transaction: each entry is attached to the server found by its name, as
 * the record SessionRecord builds. Every kind of bad input, whether an unreadable file, malformed
 * JSON, an unknown server or a bad address, surfaces as std::invalid_argument.
 */
#include "service/ClientSessions.h"

#include <arpa/inet.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "params/fxSessionStats.h"
#include "platform/Utf8.h"
#include "service/PasswordHash.h"

namespace qvx::admind {

qvString SessionRecord(const ClientSessionEntry& client) {
    in_addr address{};
    // inet_pton returns 1 only for a valid dotted IPv4 string; anything else, such as "x", throws
    // before any statistics field is set.
    if (::inet_pton(AF_INET, client.ip.c_str(), &address) != 1)
        throw std::invalid_argument("not an IPv4 address: " + client.ip);
    fxSessionStats stats;
    // An empty id is replaced by the first 8 characters of a random session id.
    stats.SetSessionId(client.sessionId.empty() ? WidenAscii(RandomSessionId().substr(0, 8)) : client.sessionId);
    stats.SetUsername(client.user);
    stats.SetClientIP(ntohl(address.s_addr));
    stats.SetProtocol(client.protocol);
    stats.SetType(client.type);
    stats.SetPublic(client.isPublic);
    stats.SetBytesThisXfer(client.bytesThisXfer);
    // A zero lastCmd leaves the record's default value in place.
    if (client.lastCmd != 0) stats.SetLastCmd(client.lastCmd);
    stats.Set(fxBaseStats::UploadCnt, client.uploadCount);
    stats.Set(fxBaseStats::UploadKB, client.uploadKB);
    stats.Set(fxBaseStats::DownloadCnt, client.downloadCount);
    stats.Set(fxBaseStats::DownloadKB, client.downloadKB);
    qvString text;
    stats.GetText(text, false);
    return text;
}

namespace {

// Runs inside the caller's store.Transaction. An unknown server throws partway through the list,
// after the earlier entries were already added within that transaction.
void AddLocked(AdminStore& store, const std::vector<ClientSessionEntry>& clients) {
    for (const ClientSessionEntry& client : clients) {
        auto server = store.FindItem(ItemKind::Server, 0, client.server);
        if (!server) throw std::invalid_argument("no server named " + platform::Utf16ToUtf8(client.server));
        store.AddClientSession(server->id, SessionRecord(client));
    }
}

}  // namespace

void ReplaceSessions(AdminStore& store, const std::vector<ClientSessionEntry>& clients) {
    store.Transaction([&] {
        // Every server's sessions are cleared first, so loading the same list again leaves one
        // copy of each session.
        for (const ItemRow& server : store.ListNames(ItemKind::Server, 0)) store.ClearClientSessions(server.id);
        AddLocked(store, clients);
    });
}

void AddSessions(AdminStore& store, const std::vector<ClientSessionEntry>& clients) {
    store.Transaction([&] { AddLocked(store, clients); });
}

std::vector<ClientSessionEntry> ReadSessionsFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::invalid_argument("cannot read " + path);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(file);
    } catch (const nlohmann::json::exception& error) {
        throw std::invalid_argument(path + ": " + error.what());
    }
    if (!document.is_array()) throw std::invalid_argument(path + ": expected an array of sessions");
    std::vector<ClientSessionEntry> clients;
    try {
        for (const auto& entry : document) {
            ClientSessionEntry client;
            auto text = [&](const char* key) {
                // value returns the default for a missing key. It throws a json type error when
                // the entry is not an object or the key holds another type, and the catch below
                // turns that into invalid_argument.
                return platform::Utf8ToUtf16(entry.value(key, std::string()));
            };
            client.server = text("server");
            if (client.server.empty()) throw std::invalid_argument(path + ": a session without \"server\"");
            client.sessionId = text("session_id");
            client.user = text("user");
            // The address stays as UTF-8 text and is only checked when SessionRecord builds the
            // record.
            client.ip = entry.value("ip", std::string("127.0.0.1"));
            client.protocol = entry.value("protocol", 0u);
            client.type = entry.value("type", 0u);
            client.lastCmd = entry.value("last_cmd", 0u);
            client.isPublic = entry.value("public", false);
            client.bytesThisXfer = entry.value("bytes_this_xfer", std::uint64_t{0});
            client.uploadCount = entry.value("upload_count", std::uint64_t{0});
            client.uploadKB = entry.value("upload_kb", std::uint64_t{0});
            client.downloadCount = entry.value("download_count", std::uint64_t{0});
            client.downloadKB = entry.value("download_kb", std::uint64_t{0});
            clients.push_back(std::move(client));
        }
    } catch (const nlohmann::json::exception& error) {
        throw std::invalid_argument(path + ": " + error.what());
    }
    return clients;
}

}  // namespace qvx::admind
