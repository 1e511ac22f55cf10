#pragma once
// The statistics record of one client session of a server, and its text form: "3", TAB, then
// each field as name, TAB, value, TAB, all in the ANSI code page and base64-encoded. The session
// list report reads that form.
#include "params/fxBaseStats.h"

namespace qvx {

class fxSessionStats : public fxBaseStats {
public:
    fxSessionStats();

    // Clears every field; the start time and the last command time become the current time.
    void Reset() override;

    // Appends the base64 text form; with `withActivity` the activity lines, each followed by
    // "\n", are the value of "Activity". Returns 1.
    int GetText(qvString& out, bool withActivity);

    void SetSessionId(qvStringView id);
    qvString GetSessionId();
    void SetUsername(qvStringView name);
    qvString GetUsername();
    void SetClientIP(std::uint32_t address);
    std::uint32_t GetClientIP();
    // Records a command and stamps the last command time.
    void SetLastCmd(std::uint32_t code);
    std::uint32_t GetLastCmd();
    std::uint64_t GetLastCmdTime();
    void SetCreationTime(std::uint64_t time);
    std::uint64_t GetCreationTime();
    void SetLastAccessTime(std::uint64_t time);
    std::uint64_t GetLastAccessTime();
    void SetPublic(bool isPublic);
    bool IsPublic();
    void SetProtocol(std::uint32_t protocol);
    std::uint32_t GetProtocol();
    void SetBytesThisXfer(std::uint64_t bytes);
    std::uint64_t GetBytesThisXfer();
    void SetType(std::uint32_t type);
    std::uint32_t GetType();
    // Sets the time fields outright (the record of another process, tests).
    void SetStartTime(std::uint64_t time);
    void SetLastCmdTime(std::uint64_t time);

    // The version written first in the text form.
    static constexpr std::uint32_t kTextVersion = 3;

private:
    qvString m_strSessionId;
    qvString m_strUsername;
    std::uint32_t m_dwClientIP = 0;
    std::uint32_t m_dwLastCmd = 0;
    std::uint64_t m_tLastCmdTime = 0;
    std::uint64_t m_tCreationTime = 0;
    std::uint64_t m_tLastAccessTime = 0;
    bool m_bPublic = false;
    std::uint32_t m_dwProtocol = 0;
    std::uint64_t m_qwBytesThisXfer = 0;
    std::uint32_t m_dwType = 0;
};

}  // namespace qvx
