#include "service/ClientSessions.h"

#include <arpa/inet.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "params/fxSessionStats.h"
#include "platform/Utf8.h"
#include "service/PasswordHash.h"

namespace qvx::admind {

qvString SessionRecord(const SessionSpec& spec) {
    in_addr address{};
    if (::inet_pton(AF_INET, spec.ip.c_str(), &address) != 1)
        throw std::invalid_argument("not an IPv4 address: " + spec.ip);
    fxSessionStats stats;
    stats.SetSessionId(spec.sessionId.empty() ? WidenAscii(RandomSessionId().substr(0, 8)) : spec.sessionId);
    stats.SetUsername(spec.user);
    stats.SetClientIP(ntohl(address.s_addr));
    stats.SetProtocol(spec.protocol);
    stats.SetType(spec.type);
    stats.SetPublic(spec.isPublic);
    stats.SetBytesThisXfer(spec.bytesThisXfer);
    if (spec.lastCmd != 0) stats.SetLastCmd(spec.lastCmd);
    stats.Set(fxBaseStats::UploadCnt, spec.uploadCount);
    stats.Set(fxBaseStats::UploadKB, spec.uploadKB);
    stats.Set(fxBaseStats::DownloadCnt, spec.downloadCount);
    stats.Set(fxBaseStats::DownloadKB, spec.downloadKB);
    qvString text;
    stats.GetText(text, false);
    return text;
}

namespace {

void AddLocked(AdminStore& store, const std::vector<SessionSpec>& specs) {
    for (const SessionSpec& spec : specs) {
        auto server = store.FindItem(ItemKind::Server, 0, spec.server);
        if (!server) throw std::invalid_argument("no server named " + platform::Utf16ToUtf8(spec.server));
        store.AddClientSession(server->id, SessionRecord(spec));
    }
}

}  // namespace

void ReplaceSessions(AdminStore& store, const std::vector<SessionSpec>& specs) {
    store.Transaction([&] {
        for (const ItemRow& server : store.ListNames(ItemKind::Server, 0)) store.ClearClientSessions(server.id);
        AddLocked(store, specs);
    });
}

void AddSessions(AdminStore& store, const std::vector<SessionSpec>& specs) {
    store.Transaction([&] { AddLocked(store, specs); });
}

std::vector<SessionSpec> ReadSessionsFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::invalid_argument("cannot read " + path);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(file);
    } catch (const nlohmann::json::exception& error) {
        throw std::invalid_argument(path + ": " + error.what());
    }
    if (!document.is_array()) throw std::invalid_argument(path + ": expected an array of sessions");
    std::vector<SessionSpec> specs;
    try {
        for (const auto& entry : document) {
            SessionSpec spec;
            auto text = [&](const char* key) {
                return platform::Utf8ToUtf16(entry.value(key, std::string()));
            };
            spec.server = text("server");
            if (spec.server.empty()) throw std::invalid_argument(path + ": a session without \"server\"");
            spec.sessionId = text("session_id");
            spec.user = text("user");
            spec.ip = entry.value("ip", std::string("127.0.0.1"));
            spec.protocol = entry.value("protocol", 0u);
            spec.type = entry.value("type", 0u);
            spec.lastCmd = entry.value("last_cmd", 0u);
            spec.isPublic = entry.value("public", false);
            spec.bytesThisXfer = entry.value("bytes_this_xfer", std::uint64_t{0});
            spec.uploadCount = entry.value("upload_count", std::uint64_t{0});
            spec.uploadKB = entry.value("upload_kb", std::uint64_t{0});
            spec.downloadCount = entry.value("download_count", std::uint64_t{0});
            spec.downloadKB = entry.value("download_kb", std::uint64_t{0});
            specs.push_back(std::move(spec));
        }
    } catch (const nlohmann::json::exception& error) {
        throw std::invalid_argument(path + ": " + error.what());
    }
    return specs;
}

}  // namespace qvx::admind
