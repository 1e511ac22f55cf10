#pragma once
// Files, folders and searches with Windows' contracts. Every call returns a Windows error number
// (0 = success); outside Windows errno values are mapped to those numbers (ENOENT gives 2, or 3
// when the folder is missing; EACCES 5; EEXIST 80 for files, 183 for folders and move targets).
//
// Paths are passed through as given: Windows takes "\" and "/", elsewhere "/" separates.
// Elsewhere the share mode of FileOpen is not enforced (POSIX has no sharing modes) and a search
// pattern matches names without regard to ASCII case, as Windows does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qvx::platform {

using FileStatus = std::uint32_t;

// Windows error numbers that the file calls return.
inline constexpr FileStatus kFileSuccess = 0;
inline constexpr FileStatus kFileNotFound = 2;        // ERROR_FILE_NOT_FOUND
inline constexpr FileStatus kPathNotFound = 3;        // ERROR_PATH_NOT_FOUND
inline constexpr FileStatus kTooManyOpenFiles = 4;    // ERROR_TOO_MANY_OPEN_FILES
inline constexpr FileStatus kAccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr FileStatus kInvalidHandle = 6;       // ERROR_INVALID_HANDLE
inline constexpr FileStatus kNotEnoughMemory = 8;     // ERROR_NOT_ENOUGH_MEMORY
inline constexpr FileStatus kNotSameDevice = 17;      // ERROR_NOT_SAME_DEVICE
inline constexpr FileStatus kNoMoreFiles = 18;        // ERROR_NO_MORE_FILES
inline constexpr FileStatus kWriteProtect = 19;       // ERROR_WRITE_PROTECT
inline constexpr FileStatus kGenFailure = 31;         // ERROR_GEN_FAILURE
inline constexpr FileStatus kSharingViolation = 32;   // ERROR_SHARING_VIOLATION
inline constexpr FileStatus kNotSupported = 50;       // ERROR_NOT_SUPPORTED
inline constexpr FileStatus kFileExists = 80;         // ERROR_FILE_EXISTS
inline constexpr FileStatus kInvalidParameter = 87;   // ERROR_INVALID_PARAMETER
inline constexpr FileStatus kDiskFull = 112;          // ERROR_DISK_FULL
inline constexpr FileStatus kNegativeSeek = 131;      // ERROR_NEGATIVE_SEEK
inline constexpr FileStatus kDirNotEmpty = 145;       // ERROR_DIR_NOT_EMPTY
inline constexpr FileStatus kAlreadyExists = 183;     // ERROR_ALREADY_EXISTS
inline constexpr FileStatus kFilenameTooLong = 206;   // ERROR_FILENAME_EXCED_RANGE
inline constexpr FileStatus kDirectory = 267;         // ERROR_DIRECTORY
inline constexpr FileStatus kIoDevice = 1117;         // ERROR_IO_DEVICE
inline constexpr FileStatus kCantResolveName = 1921;  // ERROR_CANT_RESOLVE_FILENAME

// CreateFileW arguments, with the Windows values.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kFileShareDelete = 0x4;
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;

// Seek origins.
inline constexpr std::uint32_t kFileBegin = 0;
inline constexpr std::uint32_t kFileCurrent = 1;
inline constexpr std::uint32_t kFileEnd = 2;

// File attributes.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// MoveFileExW flags.
inline constexpr std::uint32_t kMoveReplaceExisting = 0x1;
inline constexpr std::uint32_t kMoveCopyAllowed = 0x2;

// GetDriveTypeW results.
inline constexpr std::uint32_t kDriveUnknown = 0;
inline constexpr std::uint32_t kDriveNoRootDir = 1;
inline constexpr std::uint32_t kDriveRemovable = 2;
inline constexpr std::uint32_t kDriveFixed = 3;
inline constexpr std::uint32_t kDriveRemote = 4;
inline constexpr std::uint32_t kDriveCdrom = 5;
inline constexpr std::uint32_t kDriveRamdisk = 6;

// GetVolumeInformationW file-system flags.
inline constexpr std::uint32_t kFsCaseSensitiveSearch = 0x1;
inline constexpr std::uint32_t kFsCasePreservedNames = 0x2;
inline constexpr std::uint32_t kFsUnicodeOnDisk = 0x4;
inline constexpr std::uint32_t kFsPersistentAcls = 0x8;

// An open file. Move-only; closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return m_open; }
    FileStatus Close();

    // A HANDLE on Windows, a file descriptor elsewhere.
    std::intptr_t Native() const { return m_native; }
    void Reset(std::intptr_t native);

private:
    std::intptr_t m_native = 0;
    bool m_open = false;
};

FileStatus FileOpen(std::u16string_view path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t creation, std::uint32_t attributes, FileHandle& out);
// Reads up to `size` bytes; fewer only at the end of the file.
FileStatus FileRead(FileHandle& file, void* buffer, std::uint32_t size, std::uint32_t& read);
FileStatus FileWrite(FileHandle& file, const void* data, std::uint32_t size,
                     std::uint32_t& written);
FileStatus FileSeek(FileHandle& file, std::int64_t distance, std::uint32_t origin,
                    std::uint64_t* position);
FileStatus FileSize(FileHandle& file, std::uint64_t& size);

// GetFileAttributesW.
FileStatus FileAttributes(std::u16string_view path, std::uint32_t& attributes);
FileStatus DirectoryCreate(std::u16string_view path);
FileStatus FileDelete(std::u16string_view path);
FileStatus FileMove(std::u16string_view from, std::u16string_view to, std::uint32_t flags);
// Copies a file, or a folder with everything in it, to the name `to` (folders are created,
// files overwritten).
FileStatus TreeCopy(std::u16string_view from, std::u16string_view to);
// Deletes a file, or a folder with everything in it.
FileStatus TreeDelete(std::u16string_view path);

// One search result.
struct FindData {
    std::u16string name;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    std::int64_t lastWriteTime = 0;  // seconds since 1970
};

// An open search. Move-only; closed on destruction.
class FindHandle {
public:
    FindHandle();
    ~FindHandle();
    FindHandle(FindHandle&& other) noexcept;
    FindHandle& operator=(FindHandle&& other) noexcept;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    bool IsOpen() const { return m_state != nullptr; }
    void Close();

    // The implementation's search state.
    struct State;
    State* Get() const { return m_state.get(); }
    void Reset(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> m_state;
};

// FindFirstFileW: `pattern` is a folder path and a last component that may hold "*" and "?".
// No match gives kFileNotFound; a missing folder kPathNotFound.
FileStatus FindFirst(std::u16string_view pattern, FindHandle& search, FindData& data);
// kNoMoreFiles after the last.
FileStatus FindNext(FindHandle& search, FindData& data);

// GetTempFileNameW with a unique name: creates an empty file in `dir` whose name starts with up
// to three characters of `prefix`, and returns its path.
FileStatus TempFileCreate(std::u16string_view dir, std::u16string_view prefix,
                          std::u16string& path);

FileStatus CurrentDirectoryGet(std::u16string& path);
FileStatus CurrentDirectorySet(std::u16string_view path);

std::uint32_t DriveType(std::u16string_view root);
struct VolumeInfo {
    std::u16string name;
    std::uint32_t serial = 0;
    std::uint32_t maxComponentLength = 0;
    std::uint32_t flags = 0;
    std::u16string fileSystem;
};
FileStatus VolumeInformation(std::u16string_view root, VolumeInfo& info);

// Whether paths on the volume of `root` may take the long-path ("\\?\") form: Windows NT 5.0 or
// later and a volume with case-sensitive search, case-preserved names, Unicode names on disk and
// persistent access control lists. Never elsewhere (there is no such form).
bool LongPathsApply(std::u16string_view root);

// Runs the calling thread as another user for the lifetime of the object (Windows only).
class Impersonation {
public:
    // `token` 0: nothing happens. Otherwise the thread's token (the process token when the thread
    // has none) is saved and the thread impersonates `token`; Error() tells a failure.
    explicit Impersonation(std::uintptr_t token);
    // Impersonates the saved token again (or reverts when there was none), closes it and restores
    // the thread's last error to its value before these steps.
    ~Impersonation();
    Impersonation(const Impersonation&) = delete;
    Impersonation& operator=(const Impersonation&) = delete;

    FileStatus Error() const { return m_error; }

private:
    std::uintptr_t m_saved = 0;
    bool m_active = false;
    FileStatus m_error = 0;
};

// Whether user tokens can be impersonated here (Windows only).
bool ImpersonationSupported();

}  // namespace qvx::platform
