#pragma once
// Test support of the database layer: a temporary SQLite file reached through unixODBC's
// "SQLite3" driver, and a log sink that keeps what it is handed.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/qvErrorHandler.h"

namespace qvx::testing {

// The path by which this program reaches a file that a Linux path names (under wine: drive Z:).
inline std::filesystem::path LocalPath(const std::string& linuxPath) {
#ifdef _WIN32
    std::string path = "Z:" + linuxPath;
    for (auto& c : path)
        if (c == '/') c = '\\';
    return std::filesystem::path(path);
#else
    return std::filesystem::path(linuxPath);
#endif
}

// A fresh SQLite file name per object, removed again by the destructor. Under wine the driver
// is a Linux library that opens Linux paths, so the file lives in /tmp and the test reaches it
// through wine's Z: drive.
class TempSqliteFile {
public:
    // `stem` begins the file name (a long one makes a long database name).
    explicit TempSqliteFile(const std::string& stem = "qvx_odbc") {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        const std::string name =
            stem + "_" + std::to_string(random()) + "_" + std::to_string(counter++) + ".db";
#ifdef _WIN32
        m_driverPath = "/tmp/" + name;
        m_localPath = std::filesystem::path("Z:\\tmp") / name;
#else
        m_localPath = std::filesystem::temp_directory_path() / name;
        m_driverPath = m_localPath.string();
#endif
    }
    ~TempSqliteFile() {
        std::error_code ignored;
        std::filesystem::remove(m_localPath, ignored);
    }
    TempSqliteFile(const TempSqliteFile&) = delete;
    TempSqliteFile& operator=(const TempSqliteFile&) = delete;

    qvString DriverPath() const { return WidenAscii(m_driverPath); }
    qvString ConnectionText() const { return u"DRIVER=SQLite3;Database=" + DriverPath() + u";"; }
    bool Exists() const {
        std::error_code ignored;
        return std::filesystem::exists(m_localPath, ignored);
    }

private:
    std::filesystem::path m_localPath;
    std::string m_driverPath;
};

// Keeps the text and level of every entry an object logs.
class LogCapture {
public:
    struct Line {
        int level;
        qvString text;
    };

    void Attach(qvErrorHandler& object) { object.QVSetLogSink(&LogCapture::Sink, this); }

    std::vector<Line> Lines() {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    // True when a line holds `part`.
    bool Has(qvStringView part) {
        std::lock_guard lock(m_lock);
        for (const auto& l : m_lines)
            if (l.text.find(part) != qvString::npos) return true;
        return false;
    }

private:
    static int Sink(void* context, qvLogEntry* entry) {
        auto* self = static_cast<LogCapture*>(context);
        {
            std::lock_guard lock(self->m_lock);
            self->m_lines.push_back({entry->Level(), entry->Text()});
        }
        entry->Release();
        return 0;
    }
    std::mutex m_lock;
    std::vector<Line> m_lines;
};

inline std::string Narrow(qvStringView text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace qvx::testing
