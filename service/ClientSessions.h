#pragma once
// The client sessions a server reports in its session statistics. The service runs no file
// transfer server, so tests and demos fill them in: one by one ("qvxadmind sessions add") or from
// a JSON file, an array of objects with the keys of ClientSessionEntry ("server" required), e.g.
//   [{"server": "Main", "user": "alice", "ip": "192.0.2.7", "protocol": 1, "download_kb": 512}]
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/qvText.h"
#include "service/AdminStore.h"

namespace qvx::admind {

struct ClientSessionEntry {
    qvString server;
    qvString sessionId;  // empty: one is made up
    qvString user;
    std::string ip = "127.0.0.1";  // IPv4 dotted form
    std::uint32_t protocol = 0;
    std::uint32_t type = 0;
    std::uint32_t lastCmd = 0;
    bool isPublic = false;
    std::uint64_t bytesThisXfer = 0;
    std::uint64_t uploadCount = 0;
    std::uint64_t uploadKB = 0;
    std::uint64_t downloadCount = 0;
    std::uint64_t downloadKB = 0;
};

// The record's text form (base64 of the statistics fields). Throws std::invalid_argument for an
// address that is not dotted IPv4.
qvString SessionRecord(const ClientSessionEntry& client);
// Adds the sessions in one transaction; throws std::invalid_argument (nothing added) when a
// server is unknown or an entry is malformed.
void AddSessions(AdminStore& store, const std::vector<ClientSessionEntry>& clients);
// Replaces every server's client sessions by `clients` (one transaction; nothing changes when a
// entry is refused).
void ReplaceSessions(AdminStore& store, const std::vector<ClientSessionEntry>& clients);
// Reads a JSON file as described above; throws std::invalid_argument with the reason.
std::vector<ClientSessionEntry> ReadSessionsFile(const std::string& path);

}  // namespace qvx::admind
