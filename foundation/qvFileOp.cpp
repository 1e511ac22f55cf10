/*
 * File, folder, search and volume calls run here under one error-reporting scheme. Each public
 * operation hands a lambda to Run. Run holds m_csErrorHandler, clears the error, impersonates
 * m_hToken if one is set, and turns a failing FileStatus into QVERR_GENERAL with the status as
 * sub-code. Paths pass through PreparePath before they reach the platform functions. The
 * exceptions are drive and volume roots, which are passed as given. The open file, the open search
 * and the token are the shared state, and each is used only inside Run's lock.
 */
#include "foundation/qvFileOp.h"

#include "foundation/qvDebugTrace.h"
#include "foundation/qvLongPath.h"
#include "foundation/qvNTImpersonate.h"

namespace qvx {

using namespace platform;

qvFileOp::~qvFileOp() = default;

// Paths up to kLongPathThreshold are returned as given. A longer path is rewritten only when
// qvPathRoot finds a root and LongPathsApply accepts it; otherwise it is also returned unchanged.
qvString qvFileOp::PreparePath(qvStringView path) {
    if (path.size() <= kLongPathThreshold) return qvString(path);
    const qvString root = qvPathRoot(path);
    if (root.empty() || !LongPathsApply(root)) return qvString(path);
    return qvMakeLongPath(path);
}

template <class Fn>
bool qvFileOp::Run(Fn&& fn) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            QVSetLastError(0);
            qvNTImpersonate impersonate(*this, m_hToken);
            const FileStatus status = fn();
            if (status == kFileSuccess) return true;
            // The platform status becomes the sub-code, so callers compare QVGetLastSubError
            // against platform constants such as kNoMoreFiles.
            QVSetError(QVERR_GENERAL, static_cast<std::int32_t>(status));
            return false;
        },
        [] { return false; });
}

// SetToken does not go through Run, so no impersonation happens while the token is changed. A
// token of 0 is always accepted. A non-zero one is refused when impersonation is unsupported, and
// m_hToken then keeps its old value.
bool qvFileOp::SetToken(std::uintptr_t token) {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csErrorHandler);
            QVSetLastError(0);
            if (token != 0 && !ImpersonationSupported()) {
                QVSetError(QVERR_GENERAL, static_cast<std::int32_t>(kNotSupported));
                return false;
            }
            m_hToken = token;
            return true;
        },
        [] { return false; });
}

bool qvFileOp::Open(qvStringView path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t creation, std::uint32_t attributes) {
    return Run([&] {
        // The earlier file is closed first, whatever its close returns, so a failed open leaves no
        // file open.
        m_hFile.Close();
        return FileOpen(PreparePath(path), access, share, creation, attributes, m_hFile);
    });
}

bool qvFileOp::Read(void* buffer, std::uint32_t size, std::uint32_t& read) {
    return Run([&] { return FileRead(m_hFile, buffer, size, read); });
}

bool qvFileOp::Write(const void* data, std::uint32_t size, std::uint32_t& written) {
    return Run([&] { return FileWrite(m_hFile, data, size, written); });
}

bool qvFileOp::Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) {
    return Run([&] { return FileSeek(m_hFile, distance, origin, position); });
}

bool qvFileOp::GetSize(std::uint64_t& size) {
    return Run([&] { return FileSize(m_hFile, size); });
}

bool qvFileOp::Close() {
    return Run([&] { return m_hFile.Close(); });
}

bool qvFileOp::GetAttributes(qvStringView path, std::uint32_t& attributes) {
    return Run([&] { return FileAttributes(PreparePath(path), attributes); });
}

// Any failure to read the attributes counts as "does not exist", and the reason stays in the error
// fields.
bool qvFileOp::Exists(qvStringView path) {
    std::uint32_t attributes = 0;
    return GetAttributes(path, attributes);
}

bool qvFileOp::IsDirectory(qvStringView path) {
    std::uint32_t attributes = 0;
    // The && means the attribute bits are tested only after a successful read.
    return GetAttributes(path, attributes) && (attributes & kAttrDirectory) != 0;
}

bool qvFileOp::CreateDir(qvStringView path) {
    return Run([&] { return DirectoryCreate(PreparePath(path)); });
}

bool qvFileOp::Delete(qvStringView path) {
    return Run([&] { return FileDelete(PreparePath(path)); });
}

bool qvFileOp::Move(qvStringView from, qvStringView to, std::uint32_t flags) {
    return Run([&] { return FileMove(PreparePath(from), PreparePath(to), flags); });
}

bool qvFileOp::CopyTree(qvStringView from, qvStringView to) {
    return Run([&] { return TreeCopy(PreparePath(from), PreparePath(to)); });
}

bool qvFileOp::DeleteTree(qvStringView path) {
    return Run([&] { return TreeDelete(PreparePath(path)); });
}

bool qvFileOp::FindFirst(qvStringView pattern, qvFindData& data) {
    // The qualification is needed because the member FindFirst hides the platform function inside
    // the class.
    return Run([&] { return platform::FindFirst(PreparePath(pattern), m_hFind, data); });
}

bool qvFileOp::FindNext(qvFindData& data) {
    return Run([&] { return platform::FindNext(m_hFind, data); });
}

bool qvFileOp::FindClose() {
    // Closing the search always reports success.
    return Run([&] {
        m_hFind.Close();
        return kFileSuccess;
    });
}

bool qvFileOp::GetTempName(qvStringView dir, qvStringView prefix, qvString& path) {
    return Run([&] { return TempFileCreate(PreparePath(dir), prefix, path); });
}

bool qvFileOp::GetDriveKind(qvStringView root, std::uint32_t& type) {
    // DriveType returns the kind directly, so this operation cannot fail through a status.
    return Run([&] {
        type = DriveType(root);
        return kFileSuccess;
    });
}

bool qvFileOp::GetVolumeInfo(qvStringView root, qvVolumeInfo& info) {
    return Run([&] { return VolumeInformation(root, info); });
}

bool qvFileOp::GetCurrentDir(qvString& path) {
    return Run([&] { return CurrentDirectoryGet(path); });
}

bool qvFileOp::SetCurrentDir(qvStringView path) {
    return Run([&] { return CurrentDirectorySet(PreparePath(path)); });
}

}  // namespace qvx
