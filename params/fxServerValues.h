#pragma once
// Values of a server's settings that are read or written through a rule rather than as they
// stand: the log field lists, the statistics database name and mask, and the values kept as an
// encrypted setting blob (the ODBC password DBPWD, the DoveDirora install date).
#include <cstdint>

#include "foundation/qvSecretKey.h"
#include "parambase/qvBaseParamList.h"

namespace qvx {

// The log field list of a format: -1 means the list's current LogFormat; format 0 gives the value
// of LogFieldsText, any other format that of LogFieldsW3C.
qvString fxGetLogFields(qvBaseParamList& list, std::int32_t format);
// The default field list of a format (-1: the current LogFormat).
qvString fxGetDefaultLogFields(qvBaseParamList& list, std::int32_t format);

// "QVNKVDB_" and the server name, every space and "." (and any path separator or ":") turned into
// "_", cut to its first 22 characters.
qvString fxGetStatsDBName(qvBaseParamList& list);
// The local statistics database file: the database folder, the name above and ".mdb".
qvString fxGetStatsDBFile(qvBaseParamList& list, qvStringView databaseDir);

// True when StatsMask has the character "1" at `index`.
bool fxIsStatsMaskSet(qvBaseParamList& list, std::int32_t index);

// The largest encrypted setting blob a key holds, in bytes.
inline constexpr std::size_t kMaxSecretBlobBytes = 1023;

// Reads the encrypted setting blob of `key` (base64 text of at most 1024 bytes) back to text; an
// empty value is an empty text. Returns 0, or the encoder's error (also copied to the list) with
// `text` empty. `key` null: the installation's secret key.
std::uint32_t fxGetSecretSetting(qvBaseParamList& list, qvStringView name, qvString& text,
                                 const qvSecretKey* key = nullptr);
// Encrypts `text` into an encrypted setting blob and stores it with SetBinary. A blob above 1023
// bytes is refused (error 65535, sub-error ERROR_INSUFFICIENT_BUFFER 122) and the value stays as
// it was. Returns 0 or the error, which is also copied to the list.
std::uint32_t fxSetSecretSetting(qvBaseParamList& list, qvStringView name, qvStringView text,
                                 const qvSecretKey* key = nullptr);

inline std::uint32_t fxGetDBPassword(qvBaseParamList& list, qvString& password, const qvSecretKey* key = nullptr) {
    return fxGetSecretSetting(list, u"DBPWD", password, key);
}
inline std::uint32_t fxSetDBPassword(qvBaseParamList& list, qvStringView password, const qvSecretKey* key = nullptr) {
    return fxSetSecretSetting(list, u"DBPWD", password, key);
}

}  // namespace qvx
