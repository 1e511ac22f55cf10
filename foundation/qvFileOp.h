#pragma once
// Files, folders and searches. Each operation takes the object's lock, clears its error code,
// runs (impersonating the object's user token when one is set) and returns true on success; a
// failure sets error 65535 with the Windows error number as sub-code (and its system text).
//
// Paths longer than 229 characters are rewritten to the long-path form (qvMakeLongPath) when the
// volume allows it; outside Windows there is no such form and paths are used as given.
#include <cstdint>

#include "foundation/qvErrorHandler.h"
#include "platform/Files.h"

namespace qvx {

using qvFindData = platform::FindData;
using qvVolumeInfo = platform::VolumeInfo;

class qvFileOp : public qvErrorHandler {
public:
    qvFileOp() = default;
    ~qvFileOp() override;

    // The user access token that file operations run under (0: none). Impersonation exists on
    // Windows only: elsewhere a non-zero token is refused (error 65535, sub-code 50) and not kept.
    bool SetToken(std::uintptr_t token);
    std::uintptr_t GetToken() const { return m_hToken; }

    // The open file (CreateFileW arguments, platform/Files.h names the values). Opening closes a
    // file opened before.
    bool Open(qvStringView path, std::uint32_t access, std::uint32_t share, std::uint32_t creation,
              std::uint32_t attributes = platform::kAttrNormal);
    bool Read(void* buffer, std::uint32_t size, std::uint32_t& read);
    bool Write(const void* data, std::uint32_t size, std::uint32_t& written);
    bool Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position = nullptr);
    bool GetSize(std::uint64_t& size);
    bool Close();
    bool IsOpen() const { return m_hFile.IsOpen(); }

    bool GetAttributes(qvStringView path, std::uint32_t& attributes);
    // Whether the path names a file or folder; false (with the error set) when it does not.
    bool Exists(qvStringView path);
    bool IsDirectory(qvStringView path);
    bool CreateDir(qvStringView path);
    bool Delete(qvStringView path);
    bool Move(qvStringView from, qvStringView to,
              std::uint32_t flags = platform::kMoveReplaceExisting);
    // A file or a folder with everything in it.
    bool CopyTree(qvStringView from, qvStringView to);
    bool DeleteTree(qvStringView path);

    // The search (FindFirstFileW): a search started before is closed first.
    bool FindFirst(qvStringView pattern, qvFindData& data);
    // False with sub-code 18 (ERROR_NO_MORE_FILES) after the last match.
    bool FindNext(qvFindData& data);
    bool FindClose();

    // Creates a new empty file in `dir` with a unique name and returns its path.
    bool GetTempName(qvStringView dir, qvStringView prefix, qvString& path);
    bool GetDriveKind(qvStringView root, std::uint32_t& type);
    bool GetVolumeInfo(qvStringView root, qvVolumeInfo& info);
    bool GetCurrentDir(qvString& path);
    bool SetCurrentDir(qvStringView path);

protected:
    // The path as the Windows calls get it (see the long-path rule above).
    static qvString PreparePath(qvStringView path);

    template <class Fn>
    bool Run(Fn&& fn);

    platform::FileHandle m_hFile;
    platform::FindHandle m_hFind;
    std::uintptr_t m_hToken = 0;
};

}  // namespace qvx
