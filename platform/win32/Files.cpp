// Files, folders and searches through kernel32 and advapi32.
#include "platform/Files.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvx::platform {
namespace {

// Copies each UTF-16 unit into one wchar_t, unit for unit.
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
// The text must be null-terminated; copying stops at the first zero.
std::u16string U(const wchar_t* text) {
    std::u16string out;
    for (; *text; ++text) out.push_back(static_cast<char16_t>(*text));
    return out;
}

HANDLE H(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.Native()); }

// Every failure status is the thread's Win32 error code taken unchanged, so it must be read before
// another API call overwrites it.
FileStatus Last() { return static_cast<FileStatus>(::GetLastError()); }

// FILETIME counts 100-nanosecond ticks since 1601. Dividing by 10,000,000 gives seconds, and
// subtracting 11,644,473,600 moves the origin to 1970, so 116,444,736,000,000,000 ticks become 0.
// Sub-second parts are dropped.
std::int64_t UnixSeconds(const FILETIME& ft) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ull) - 11644473600ll;
}

void Fill(const WIN32_FIND_DATAW& found, FindData& data) {
    data.name = U(found.cFileName);
    data.attributes = found.dwFileAttributes;
    data.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    data.lastWriteTime = UnixSeconds(found.ftLastWriteTime);
}

// True only for the exact names "." and "..", which directory listings return and the tree walks
// must skip.
bool IsDots(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == 0) ||
           (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Adds one backslash unless the folder is empty or already ends in a separator: C:\a and b give
// C:\a\b, while an empty folder and b give b.
std::wstring Join(const std::wstring& folder, const wchar_t* name) {
    std::wstring out = folder;
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
    return out + name;
}

// std::unique_ptr calls its deleter for any non-null pointer, and INVALID_HANDLE_VALUE is
// non-null, so the deleter itself must skip it.
struct SearchCloser {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE) ::FindClose(h);
    }
};
using Search = std::unique_ptr<void, SearchCloser>;

// Deletes a file, or a folder after its contents, depth first. It stops at the first failure with
// that entry's status and leaves what was not reached in place.
FileStatus DeleteRecursive(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Last();
    // The read-only bit is cleared first because deletion fails on read-only entries.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // A folder that is a reparse point, such as a junction, is removed as a link without walking
    // into it, so the tree it points to is left untouched.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const BOOL ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                                : DeleteFileW(path.c_str());
        return ok ? kFileSuccess : Last();
    }
    WIN32_FIND_DATAW found{};
    Search search(FindFirstFileW(Join(path, L"*").c_str(), &found));
    if (search.get() != INVALID_HANDLE_VALUE) {
        do {
            if (IsDots(found.cFileName)) continue;
            if (FileStatus s = DeleteRecursive(Join(path, found.cFileName)); s != kFileSuccess)
                return s;
        } while (FindNextFileW(search.get(), &found));
        // The walk ends normally only with ERROR_NO_MORE_FILES; any other error is returned before
        // the folder is removed.
        if (::GetLastError() != ERROR_NO_MORE_FILES) return Last();
    }
    // The search handle is closed before the folder itself is removed.
    search.reset();
    return RemoveDirectoryW(path.c_str()) ? kFileSuccess : Last();
}

// Copies a file or a whole folder tree, overwriting files that exist at the target and merging
// into folders that already exist. The first failing entry's status is returned.
FileStatus CopyRecursive(const std::wstring& from, const std::wstring& to) {
    const DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Last();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return CopyFileW(from.c_str(), to.c_str(), FALSE) ? kFileSuccess : Last();
    // ERROR_ALREADY_EXISTS is accepted so a copy can land in a folder created earlier.
    if (!CreateDirectoryW(to.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return Last();
    WIN32_FIND_DATAW found{};
    Search search(FindFirstFileW(Join(from, L"*").c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE) return Last();
    do {
        if (IsDots(found.cFileName)) continue;
        if (FileStatus s = CopyRecursive(Join(from, found.cFileName), Join(to, found.cFileName));
            s != kFileSuccess)
            return s;
    } while (FindNextFileW(search.get(), &found));
    return ::GetLastError() == ERROR_NO_MORE_FILES ? kFileSuccess : Last();
}

}  // namespace

// ---- FileHandle --------------------------------------------------------------------------------

FileHandle::~FileHandle() { Close(); }

// The moved-from handle is left closed with native 0, so its destructor closes nothing.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : m_native(std::exchange(other.m_native, 0)), m_open(std::exchange(other.m_open, false)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The current handle is closed first, and its close status is not reported.
        Close();
        m_native = std::exchange(other.m_native, 0);
        m_open = std::exchange(other.m_open, false);
    }
    return *this;
}

FileStatus FileHandle::Close() {
    if (!m_open) return kFileSuccess;
    // The handle counts as closed even when CloseHandle fails, so a later Close or the destructor
    // never closes it a second time.
    m_open = false;
    const BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(m_native));
    m_native = 0;
    return ok ? kFileSuccess : Last();
}

// Takes ownership of a native handle after closing any handle held before.
void FileHandle::Reset(std::intptr_t native) {
    Close();
    m_native = native;
    m_open = true;
}

// ---- files -------------------------------------------------------------------------------------

FileStatus FileOpen(std::u16string_view path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t creation, std::uint32_t attributes, FileHandle& out) {
    const HANDLE h =
        CreateFileW(W(path).c_str(), access, share, nullptr, creation, attributes, nullptr);
    // On failure out keeps whatever it held.
    if (h == INVALID_HANDLE_VALUE) return Last();
    out.Reset(reinterpret_cast<std::intptr_t>(h));
    return kFileSuccess;
}

// read is zeroed first, so it is 0 on every failure; for a file, a successful read of 0 bytes
// means end of file.
FileStatus FileRead(FileHandle& file, void* buffer, std::uint32_t size, std::uint32_t& read) {
    read = 0;
    if (!file.IsOpen()) return kInvalidHandle;
    DWORD n = 0;
    if (!ReadFile(H(file), buffer, size, &n, nullptr)) return Last();
    read = n;
    return kFileSuccess;
}

FileStatus FileWrite(FileHandle& file, const void* data, std::uint32_t size,
                     std::uint32_t& written) {
    written = 0;
    if (!file.IsOpen()) return kInvalidHandle;
    DWORD n = 0;
    if (!WriteFile(H(file), data, size, &n, nullptr)) return Last();
    written = n;
    return kFileSuccess;
}

// origin goes to SetFilePointerEx as its move method, and the new absolute offset is stored only
// when position is not null.
FileStatus FileSeek(FileHandle& file, std::int64_t distance, std::uint32_t origin,
                    std::uint64_t* position) {
    if (!file.IsOpen()) return kInvalidHandle;
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(H(file), move, &at, origin)) return Last();
    if (position) *position = static_cast<std::uint64_t>(at.QuadPart);
    return kFileSuccess;
}

FileStatus FileSize(FileHandle& file, std::uint64_t& size) {
    if (!file.IsOpen()) return kInvalidHandle;
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(H(file), &n)) return Last();
    size = static_cast<std::uint64_t>(n.QuadPart);
    return kFileSuccess;
}

// On failure attributes holds INVALID_FILE_ATTRIBUTES alongside the error status.
FileStatus FileAttributes(std::u16string_view path, std::uint32_t& attributes) {
    attributes = GetFileAttributesW(W(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? Last() : kFileSuccess;
}

// Creates only the last folder of the path, and a folder that already exists gives an error
// status.
FileStatus DirectoryCreate(std::u16string_view path) {
    return CreateDirectoryW(W(path).c_str(), nullptr) ? kFileSuccess : Last();
}

FileStatus FileDelete(std::u16string_view path) {
    return DeleteFileW(W(path).c_str()) ? kFileSuccess : Last();
}

FileStatus FileMove(std::u16string_view from, std::u16string_view to, std::uint32_t flags) {
    return MoveFileExW(W(from).c_str(), W(to).c_str(), flags) ? kFileSuccess : Last();
}

FileStatus TreeCopy(std::u16string_view from, std::u16string_view to) {
    return CopyRecursive(W(from), W(to));
}

FileStatus TreeDelete(std::u16string_view path) { return DeleteRecursive(W(path)); }

// ---- searches ----------------------------------------------------------------------------------

struct FindHandle::State {
    // Owns the search handle, so destroying or replacing the state closes the search through
    // SearchCloser.
    Search search;
};

FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;
FindHandle::FindHandle(FindHandle&& other) noexcept = default;
FindHandle& FindHandle::operator=(FindHandle&& other) noexcept = default;
void FindHandle::Close() { m_state.reset(); }
void FindHandle::Reset(std::unique_ptr<State> state) { m_state = std::move(state); }

// Any earlier search is closed first; on failure the handle stays closed and data is unchanged.
// The first match is returned as found, dots included.
FileStatus FindFirst(std::u16string_view pattern, FindHandle& search, FindData& data) {
    search.Close();
    WIN32_FIND_DATAW found{};
    const HANDLE h = FindFirstFileW(W(pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return Last();
    auto state = std::make_unique<FindHandle::State>();
    state->search.reset(h);
    Fill(found, data);
    search.Reset(std::move(state));
    return kFileSuccess;
}

// After the last match the status is ERROR_NO_MORE_FILES as a FileStatus, and the handle stays
// open until it is closed.
FileStatus FindNext(FindHandle& search, FindData& data) {
    if (!search.IsOpen()) return kInvalidHandle;
    WIN32_FIND_DATAW found{};
    if (!FindNextFileW(search.Get()->search.get(), &found)) return Last();
    Fill(found, data);
    return kFileSuccess;
}

// ---- names and folders -------------------------------------------------------------------------

FileStatus TempFileCreate(std::u16string_view dir, std::u16string_view prefix,
                          std::u16string& path) {
    // GetTempFileNameW with unique 0 creates the empty file itself and writes its full name into
    // the buffer.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    if (GetTempFileNameW(W(dir).c_str(), W(prefix).c_str(), 0, buffer.data()) == 0) return Last();
    path = U(buffer.data());
    return kFileSuccess;
}

FileStatus CurrentDirectoryGet(std::u16string& path) {
    // Asked with no buffer, the size returned counts the terminator; the second call returns the
    // length without it, so C:\x needs 5, gets a buffer of 6 and returns 4.
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return Last();
    std::vector<wchar_t> buffer(needed + 1);
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    // A length not below the buffer size means the directory changed to a longer one between the
    // two calls.
    if (n == 0 || n >= buffer.size()) return n == 0 ? Last() : kGenFailure;
    path.assign(buffer.data(), buffer.data() + n);
    return kFileSuccess;
}

FileStatus CurrentDirectorySet(std::u16string_view path) {
    return SetCurrentDirectoryW(W(path).c_str()) ? kFileSuccess : Last();
}

std::uint32_t DriveType(std::u16string_view root) { return GetDriveTypeW(W(root).c_str()); }

FileStatus VolumeInformation(std::u16string_view root, VolumeInfo& info) {
    wchar_t name[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0, maxComponent = 0, flags = 0;
    if (!GetVolumeInformationW(W(root).c_str(), name, MAX_PATH + 1, &serial, &maxComponent, &flags,
                               fileSystem, MAX_PATH + 1))
        return Last();
    info.name = U(name);
    info.serial = serial;
    info.maxComponentLength = maxComponent;
    info.flags = flags;
    info.fileSystem = U(fileSystem);
    return kFileSuccess;
}

// True only when the volume reports all four flags in kNeeded; a root that cannot be queried
// counts as false.
bool LongPathsApply(std::u16string_view root) {
    // Every Windows this component runs on is NT 5.0 or later; the volume decides.
    VolumeInfo info;
    if (VolumeInformation(root, info) != kFileSuccess) return false;
    constexpr std::uint32_t kNeeded =
        kFsCaseSensitiveSearch | kFsCasePreservedNames | kFsUnicodeOnDisk | kFsPersistentAcls;
    return (info.flags & kNeeded) == kNeeded;
}

// ---- impersonation -----------------------------------------------------------------------------

Impersonation::Impersonation(std::uintptr_t token) {
    // A zero token leaves the object inactive, so the destructor does nothing.
    if (token == 0) return;
    HANDLE saved = nullptr;
    constexpr DWORD kRights = TOKEN_IMPERSONATE | TOKEN_DUPLICATE | TOKEN_QUERY;
    // The identity to return to is the thread's current token, opened with the process's own
    // rights. When the thread is not impersonating (ERROR_NO_TOKEN), the process token is used
    // instead. Any other failure leaves no saved token, and the destructor then reverts to self.
    if (!OpenThreadToken(GetCurrentThread(), kRights, TRUE, &saved)) {
        saved = nullptr;
        if (::GetLastError() == ERROR_NO_TOKEN &&
            !OpenProcessToken(GetCurrentProcess(), kRights, &saved))
            saved = nullptr;
    }
    m_saved = reinterpret_cast<std::uintptr_t>(saved);
    // On failure the error is kept for the caller, the saved token is closed, and the object stays
    // inactive.
    if (!ImpersonateLoggedOnUser(reinterpret_cast<HANDLE>(token))) {
        m_error = Last();
        if (saved) CloseHandle(saved);
        m_saved = 0;
        return;
    }
    m_active = true;
}

Impersonation::~Impersonation() {
    if (!m_active) return;
    // Restoring the identity must not change the thread's last error, so the error is saved here
    // and put back at the end.
    const DWORD lastError = ::GetLastError();
    const auto saved = reinterpret_cast<HANDLE>(m_saved);
    if (saved) {
        ImpersonateLoggedOnUser(saved);
        CloseHandle(saved);
    } else {
        RevertToSelf();
    }
    ::SetLastError(lastError);
}

// Impersonation is always available on this platform.
bool ImpersonationSupported() { return true; }

}  // namespace qvx::platform
