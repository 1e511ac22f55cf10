// Files with Windows' contracts over POSIX calls; errno values become Windows error numbers.
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/SystemError.h"
#include "platform/Utf8.h"

namespace qvx::platform {
namespace {

// Paths become UTF-8 bytes; a lone UTF-16 surrogate turns into U+FFFD.
std::string Native(std::u16string_view path) { return Utf16ToUtf8(path); }

// Example: "a/b/c" gives "a/b", "/x" gives "/", and a name without a slash gives ".".
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Windows error number for errno `e` met on `path`. `exists` is the number an existing
// target gives (80 for files, 183 for folders and move targets).
FileStatus FromErrno(int e, const std::string& path, FileStatus exists = kFileExists) {
    switch (e) {
        case 0:
            return kFileSuccess;
        case ENOENT:
            // A missing entry in an existing folder is a missing file; a missing folder along the
            // way is a missing path. The empty path used by handle calls yields ".", a folder, so
            // there ENOENT means kFileNotFound.
            return IsDirectory(ParentOf(path)) ? kFileNotFound : kPathNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kAccessDenied;
        case EEXIST:
            return exists;
        case EBADF:
            return kInvalidHandle;
        case ENOMEM:
            return kNotEnoughMemory;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        case EXDEV:
            return kNotSameDevice;
        case EROFS:
            return kWriteProtect;
        case EBUSY:
        case ETXTBSY:
            return kSharingViolation;
        case ENOSPC:
        case EDQUOT:
            return kDiskFull;
        case ENOTEMPTY:
            return kDirNotEmpty;
        case ENAMETOOLONG:
            return kFilenameTooLong;
        case EINVAL:
            return kInvalidParameter;
        case ELOOP:
            return kCantResolveName;
        case EIO:
            return kIoDevice;
        default:
            return kGenFailure;
    }
}

// Records the result as the thread's last error, as the Windows calls do, and returns it.
FileStatus Done(FileStatus status) {
    // Most calls here return through this, so the thread's last error matches the returned status,
    // success included.
    SetLastError(status);
    return status;
}

int Fd(const FileHandle& file) { return static_cast<int>(file.Native()); }

std::uint32_t AttributesOf(const std::string& path, const struct stat& st) {
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
    // Read-only comes from access for the current user, so a file that only another user may write
    // reads as read-only.
    if (::access(path.c_str(), W_OK) != 0 && errno == EACCES) attributes |= kAttrReadOnly;
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Dot names are hidden: "." fails the size check and ".." is excluded by name. With no flag
    // set, the result is kAttrNormal.
    if (base.size() > 1 && base[0] == '.' && base != "..") attributes |= kAttrHidden;
    return attributes == 0 ? kAttrNormal : attributes;
}

// "*" matches any run of characters, "?" one character; ASCII letters match either case.
// "*.*" matches every name, as on Windows.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
    if (pattern == u"*.*") pattern = u"*";
    auto lower = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    };
    // starP and starN remember the last star and the name position it has reached. On a mismatch,
    // the star takes one more character and matching resumes after it. Example: "a*c" against
    // "abxc" lets the star take b, then x, before c matches the last c.
    std::size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// Errors from std::filesystem carry errno values; an existing target maps to kAlreadyExists.
FileStatus FromErrorCode(const std::error_code& ec, const std::string& path) {
    if (!ec) return kFileSuccess;
    return FromErrno(ec.value(), path, kAlreadyExists);
}

}  // namespace

// ---- FileHandle --------------------------------------------------------------------------------

FileHandle::~FileHandle() { Close(); }

// The source is left closed with a zero handle, so its destructor closes nothing.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : m_native(std::exchange(other.m_native, 0)), m_open(std::exchange(other.m_open, false)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_native = std::exchange(other.m_native, 0);
        m_open = std::exchange(other.m_open, false);
    }
    return *this;
}

FileStatus FileHandle::Close() {
    if (!m_open) return kFileSuccess;
    // The handle is marked closed before close runs, so a failing close is not attempted again.
    m_open = false;
    const int rc = ::close(static_cast<int>(m_native));
    m_native = 0;
    return rc == 0 ? kFileSuccess : FromErrno(errno, {});
}

// Takes ownership of an open descriptor after closing any current one.
void FileHandle::Reset(std::intptr_t native) {
    Close();
    m_native = native;
    m_open = true;
}

// ---- files -------------------------------------------------------------------------------------

FileStatus FileOpen(std::u16string_view path, std::uint32_t access, std::uint32_t /*share*/,
                    std::uint32_t creation, std::uint32_t attributes, FileHandle& out) {
    const std::string p = Native(path);
    // The share mode has no POSIX counterpart and is ignored. O_CLOEXEC keeps the descriptor out
    // of child processes.
    int flags = O_CLOEXEC;
    const bool read = (access & kGenericRead) != 0, write = (access & kGenericWrite) != 0;
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (creation) {
        case kCreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case kCreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case kOpenExisting:
            break;
        case kOpenAlways:
            flags |= O_CREAT;
            break;
        case kTruncateExisting:
            // Truncation needs write access, so kTruncateExisting without it is refused before any
            // open.
            if (!write) return Done(kInvalidParameter);
            flags |= O_TRUNC;
            break;
        default:
            return Done(kInvalidParameter);
    }
    // The mode applies only when the file is created, and the umask narrows it further.
    const mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
    int fd;
    do {
        fd = ::open(p.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Done(FromErrno(errno, p));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // a folder is not a file here
        ::close(fd);
        return Done(kAccessDenied);
    }
    out.Reset(fd);
    return Done(kFileSuccess);
}

FileStatus FileRead(FileHandle& file, void* buffer, std::uint32_t size, std::uint32_t& read) {
    read = 0;
    if (!file.IsOpen()) return Done(kInvalidHandle);
    auto* at = static_cast<char*>(buffer);
    // Reads until size bytes arrive or the file ends, so a short count means end of file. On
    // failure, read holds the bytes already placed.
    while (read < size) {
        const ssize_t n = ::read(Fd(file), at + read, size - read);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Done(FromErrno(errno, {}));
        if (n == 0) break;
        read += static_cast<std::uint32_t>(n);
    }
    return Done(kFileSuccess);
}

FileStatus FileWrite(FileHandle& file, const void* data, std::uint32_t size,
                     std::uint32_t& written) {
    written = 0;
    if (!file.IsOpen()) return Done(kInvalidHandle);
    const auto* at = static_cast<const char*>(data);
    // Keeps writing after partial writes until all size bytes are out; on failure, written tells
    // how many went.
    while (written < size) {
        const ssize_t n = ::write(Fd(file), at + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Done(FromErrno(errno, {}));
        written += static_cast<std::uint32_t>(n);
    }
    return Done(kFileSuccess);
}

FileStatus FileSeek(FileHandle& file, std::int64_t distance, std::uint32_t origin,
                    std::uint64_t* position) {
    if (!file.IsOpen()) return Done(kInvalidHandle);
    const int whence = origin == kFileBegin     ? SEEK_SET
                       : origin == kFileCurrent ? SEEK_CUR
                       : origin == kFileEnd     ? SEEK_END
                                                : -1;
    // An unknown origin is refused before lseek sees it.
    if (whence < 0) return Done(kInvalidParameter);
    const off_t at = ::lseek(Fd(file), static_cast<off_t>(distance), whence);
    // With the origin already checked, EINVAL means the target position would be negative.
    if (at < 0) return Done(errno == EINVAL ? kNegativeSeek : FromErrno(errno, {}));
    // position is optional and is left untouched on failure.
    if (position) *position = static_cast<std::uint64_t>(at);
    return Done(kFileSuccess);
}

FileStatus FileSize(FileHandle& file, std::uint64_t& size) {
    if (!file.IsOpen()) return Done(kInvalidHandle);
    struct stat st {};
    if (::fstat(Fd(file), &st) != 0) return Done(FromErrno(errno, {}));
    size = static_cast<std::uint64_t>(st.st_size);
    return Done(kFileSuccess);
}

FileStatus FileAttributes(std::u16string_view path, std::uint32_t& attributes) {
    attributes = kInvalidAttributes;
    const std::string p = Native(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return Done(FromErrno(errno, p));
    attributes = AttributesOf(p, st);
    return Done(kFileSuccess);
}

FileStatus DirectoryCreate(std::u16string_view path) {
    const std::string p = Native(path);
    // The 0777 mode is narrowed by the umask.
    if (::mkdir(p.c_str(), 0777) != 0) {
        // CreateDirectoryW reports a missing parent as a missing path.
        if (errno == ENOENT) return Done(kPathNotFound);
        return Done(FromErrno(errno, p, kAlreadyExists));
    }
    return Done(kFileSuccess);
}

FileStatus FileDelete(std::u16string_view path) {
    const std::string p = Native(path);
    // unlink refuses folders, and the errno it gives then maps to access denied.
    if (::unlink(p.c_str()) != 0) return Done(FromErrno(errno, p));
    return Done(kFileSuccess);
}

FileStatus FileMove(std::u16string_view from, std::u16string_view to, std::uint32_t flags) {
    const std::string f = Native(from), t = Native(to);
    struct stat st {};
    // lstat, so a symbolic link given as the source is moved itself, not its target. A missing
    // source fails before the target is examined.
    if (::lstat(f.c_str(), &st) != 0) return Done(FromErrno(errno, f));
    // Without the replace flag, any existing target, even a dangling link, gives kAlreadyExists;
    // with it, rename replaces the target.
    if ((flags & kMoveReplaceExisting) == 0 && ::lstat(t.c_str(), &st) == 0)
        return Done(kAlreadyExists);
    if (::rename(f.c_str(), t.c_str()) == 0) return Done(kFileSuccess);
    // Across file systems, rename fails with EXDEV. With kMoveCopyAllowed, the tree is copied and
    // the source then removed; a copy failure leaves the source in place.
    if (errno == EXDEV && (flags & kMoveCopyAllowed)) {
        if (FileStatus s = TreeCopy(from, to); s != kFileSuccess) return s;
        return TreeDelete(from);
    }
    // Other failures are reported against the target path.
    return Done(FromErrno(errno, t, kAlreadyExists));
}

FileStatus TreeCopy(std::u16string_view from, std::u16string_view to) {
    namespace fs = std::filesystem;
    const std::string f = Native(from), t = Native(to);
    std::error_code ec;
    const auto status = fs::status(f, ec);
    if (ec) return Done(FromErrorCode(ec, f));
    // A folder's target is created first, with any missing parents, so the recursive copy fills
    // it.
    if (fs::is_directory(status)) {
        fs::create_directories(t, ec);
        if (ec) return Done(FromErrorCode(ec, t));
    }
    // Existing files at the target are overwritten; a single file is copied to t.
    fs::copy(f, t, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return Done(FromErrorCode(ec, t));
}

FileStatus TreeDelete(std::u16string_view path) {
    namespace fs = std::filesystem;
    const std::string p = Native(path);
    std::error_code ec;
    // symlink_status, so a dangling link still counts as present and is removed itself. A missing
    // path maps as ENOENT does.
    if (!fs::exists(fs::symlink_status(p, ec)))
        return Done(ec ? FromErrorCode(ec, p) : FromErrno(ENOENT, p));
    // remove_all does not follow links, so a link to a folder removes only the link.
    fs::remove_all(p, ec);
    return Done(FromErrorCode(ec, p));
}

// ---- searches ----------------------------------------------------------------------------------

struct FindHandle::State {
    // The open folder stream, closed by the destructor. folder is joined to each entry name, and
    // pattern filters the names.
    DIR* dir = nullptr;
    std::string folder;
    std::u16string pattern;
    ~State() {
        if (dir) ::closedir(dir);
    }
};

FindHandle::FindHandle() = default;
FindHandle::~FindHandle() = default;
FindHandle::FindHandle(FindHandle&& other) noexcept = default;
FindHandle& FindHandle::operator=(FindHandle&& other) noexcept = default;
// Dropping the state closes the folder stream.
void FindHandle::Close() { m_state.reset(); }
void FindHandle::Reset(std::unique_ptr<State> state) { m_state = std::move(state); }

namespace {

// The next entry of the folder that matches the pattern.
FileStatus NextMatch(FindHandle::State& s, FindData& data) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(s.dir);
        // errno is cleared first because a null from readdir means either the end or an error, and
        // only errno tells them apart.
        if (!entry) return errno ? FromErrno(errno, s.folder) : kNoMoreFiles;
        const std::u16string name = Utf8ToUtf16(entry->d_name);
        // "." and ".." are entries too, and they are returned when the pattern matches them.
        if (!Matches(s.pattern, name)) continue;
        const std::string full = s.folder + "/" + entry->d_name;
        struct stat st {};
        // stat follows links; lstat then covers a link whose target is gone. Entries that fail
        // both are skipped.
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        data.name = name;
        data.attributes = AttributesOf(full, st);
        // Folders report size 0; lastWriteTime is seconds since the Unix epoch.
        data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
        data.lastWriteTime = static_cast<std::int64_t>(st.st_mtime);
        return kFileSuccess;
    }
}

}  // namespace

FileStatus FindFirst(std::u16string_view pattern, FindHandle& search, FindData& data) {
    search.Close();
    const auto slash = pattern.find_last_of(u'/');
    auto state = std::make_unique<FindHandle::State>();
    state->folder = slash == std::u16string_view::npos ? std::string(".")
                    : slash == 0                       ? std::string("/")
                                                       : Native(pattern.substr(0, slash));
    state->pattern =
        std::u16string(slash == std::u16string_view::npos ? pattern : pattern.substr(slash + 1));
    // A pattern ending in a slash names nothing to match.
    if (state->pattern.empty()) return Done(kFileNotFound);
    state->dir = ::opendir(state->folder.c_str());
    if (!state->dir)
        return Done(errno == ENOENT || errno == ENOTDIR ? kPathNotFound
                                                        : FromErrno(errno, state->folder));
    const FileStatus status = NextMatch(*state, data);
    // No match at all is kFileNotFound on the first call; later calls report kNoMoreFiles.
    if (status == kNoMoreFiles) return Done(kFileNotFound);
    if (status != kFileSuccess) return Done(status);
    // The state is stored only on success, so a failed search leaves the handle closed.
    search.Reset(std::move(state));
    return Done(kFileSuccess);
}

FileStatus FindNext(FindHandle& search, FindData& data) {
    if (!search.IsOpen()) return Done(kInvalidHandle);
    // Needs a handle from a successful FindFirst.
    return Done(NextMatch(*search.Get(), data));
}

// ---- names and folders -------------------------------------------------------------------------

FileStatus TempFileCreate(std::u16string_view dir, std::u16string_view prefix,
                          std::u16string& path) {
    // An empty folder means the current one, and a trailing slash is added so the name joins
    // cleanly.
    std::string folder = dir.empty() ? std::string("./") : Native(dir);
    if (!folder.ends_with('/')) folder.push_back('/');
    // At most three UTF-16 units of the prefix are used, counted before conversion.
    const std::string start = Native(prefix.substr(0, std::min<std::size_t>(prefix.size(), 3)));
    static constexpr char kTail[] = "XXXXXX.tmp";
    std::vector<char> buffer;
    buffer.reserve(folder.size() + start.size() + sizeof kTail);
    buffer.insert(buffer.end(), folder.begin(), folder.end());
    buffer.insert(buffer.end(), start.begin(), start.end());
    buffer.insert(buffer.end(), kTail, kTail + sizeof kTail);  // with the terminator
    // mkstemps replaces the six X before the four-byte ".tmp" suffix and creates the file
    // exclusively. Example: folder "/tmp" and prefix "report" give "/tmp/repXXXXXX.tmp" with six
    // chosen characters.
    const int fd = ::mkstemps(buffer.data(), 4);
    // GetTempFileNameW reports a missing folder as an invalid folder name.
    if (fd < 0)
        return Done(errno == ENOENT || errno == ENOTDIR ? kDirectory
                                                        : FromErrno(errno, Native(dir)));
    ::close(fd);
    // The created file stays on disk, empty; only its name is returned.
    path = Utf8ToUtf16(buffer.data());
    return Done(kFileSuccess);
}

FileStatus CurrentDirectoryGet(std::u16string& path) {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // The buffer doubles from 4096 while getcwd reports ERANGE, with 2 MiB as the last size
        // tried. Any other error stops at once.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return Done(FromErrno(errno, {}));
        buffer.resize(buffer.size() * 2);
    }
    path = Utf8ToUtf16(buffer.data());
    return Done(kFileSuccess);
}

FileStatus CurrentDirectorySet(std::u16string_view path) {
    const std::string p = Native(path);
    // Unlike the other calls here, a missing folder gives kFileNotFound.
    if (::chdir(p.c_str()) != 0) return Done(errno == ENOENT ? kFileNotFound : FromErrno(errno, p));
    return Done(kFileSuccess);
}

std::uint32_t DriveType(std::u16string_view root) {
    // Any existing folder counts as a fixed drive; anything else has no root.
    return IsDirectory(Native(root)) ? kDriveFixed : kDriveNoRootDir;
}

FileStatus VolumeInformation(std::u16string_view root, VolumeInfo& info) {
    const std::string p = Native(root);
    struct statvfs vfs {};
    if (::statvfs(p.c_str(), &vfs) != 0) return Done(FromErrno(errno, p));
    info.name.clear();
    // The file system id, cut to 32 bits, serves as the serial. The volume name stays empty, and
    // the flags are the same for every volume.
    info.serial = static_cast<std::uint32_t>(vfs.f_fsid);
    info.maxComponentLength = static_cast<std::uint32_t>(vfs.f_namemax);
    info.flags = kFsCaseSensitiveSearch | kFsCasePreservedNames | kFsUnicodeOnDisk;
    info.fileSystem = u"posix";
    return Done(kFileSuccess);
}

bool LongPathsApply(std::u16string_view /*root*/) { return false; }

// ---- impersonation: Windows only ---------------------------------------------------------------

Impersonation::Impersonation(std::uintptr_t token) {
    // A zero token means no impersonation and records no error; any other token cannot be honoured
    // here.
    if (token != 0) m_error = kNotSupported;
}

Impersonation::~Impersonation() = default;

bool ImpersonationSupported() { return false; }

}  // namespace qvx::platform
