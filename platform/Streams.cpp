#include "gifkit/platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "gifkit/platform/SysUtils.h"

#include <linux/magic.h>

namespace platform {

namespace {

// The kind of a system error on a file, for a program to tell a missing file
// from a full disk without reading the message.
TErrorKind FileErrorKind(int Error) {
    switch (Error) {
    case ENOENT:
    case ENOTDIR: return ekFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return ekAccessDenied;
    case EISDIR: return ekIsDirectory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ekNoSpace;
    default: return ekFileError;
    }
}

// Reads until Count bytes have come, the end or an error.
std::int32_t ReadFully(int Handle, void* Buffer, std::int32_t Count) {
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(Handle, out + done, static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

// Writes until Count bytes have gone or an error, which it records.
std::int32_t WriteFully(int Handle, const void* Buffer, std::int32_t Count) {
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(Handle, in + done, static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            SetLastError(static_cast<std::uint32_t>(errno));
            break;
        }
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

}  // namespace

std::int64_t TStream::Position() { return Seek(0, soCurrent); }

std::int64_t TStream::Size() {
    const std::int64_t position = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream cannot change its size"); }

void TStream::ReadBuffer(void* Buffer, std::int32_t Count) {
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError(messages::SReadError, ekTruncated);
}

void TStream::WriteBuffer(const void* Buffer, std::int32_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError(messages::SWriteError);
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, 64 * 1024)) + 1);
    std::int64_t left = Count;
    while (left > 0) {
        const auto chunk =
            static_cast<std::int32_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
        Source.ReadBuffer(buffer.data(), chunk);
        WriteBuffer(buffer.data(), chunk);
        left -= chunk;
    }
    return Count;
}

std::int32_t TCustomMemoryStream::Read(void* Buffer, std::int32_t Count) {
    if (Count <= 0 || FPosition >= FSize || FPosition < 0)
        return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(Count, FSize - FPosition));
    std::memcpy(Buffer, FMemory + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FSize + Offset; break;
    }
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& Stream) {
    std::int64_t offset = 0;
    while (offset < FSize) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(FSize - offset, 1 << 30));
        Stream.WriteBuffer(FMemory + offset, chunk);
        offset += chunk;
    }
}

std::int32_t TMemoryStream::Write(const void* Buffer, std::int32_t Count) {
    if (Count <= 0 || FPosition < 0)
        return 0;
    const std::int64_t end = FPosition + Count;
    if (end > Size()) {
        if (end > static_cast<std::int64_t>(FBuffer.size())) {
            std::size_t capacity = std::max<std::size_t>(FBuffer.size() * 2, 256);
            capacity = std::max(capacity, static_cast<std::size_t>(end));
            FBuffer.resize(capacity);
        }
        SetPointer(FBuffer.data(), end);
    }
    std::memcpy(FBuffer.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition = end;
    return Count;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0)
        throw EStreamError("Invalid stream size");
    FBuffer.resize(static_cast<std::size_t>(NewSize));
    SetPointer(FBuffer.data(), NewSize);
    if (FPosition > NewSize)
        FPosition = NewSize;
}

void TMemoryStream::Clear() {
    FBuffer.clear();
    FBuffer.shrink_to_fit();
    SetPointer(nullptr, 0);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
    Stream.SetPosition(0);
    const std::int64_t size = Stream.Size();
    SetSize(size);
    std::int64_t offset = 0;
    while (offset < size) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(size - offset, 1 << 30));
        Stream.ReadBuffer(FBuffer.data() + offset, chunk);
        offset += chunk;
    }
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
    NamingFile(FileName, [&] {
        TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        LoadFromStream(file);
    });
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
    WriteFileSafely(FileName, [this](TStream& out) { SaveToStream(out); });
}

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void* data, std::int64_t size) {
    SetPointer(static_cast<std::uint8_t*>(const_cast<void*>(data)), size);
}

std::int32_t TReadOnlyMemoryStream::Write(const void*, std::int32_t) { return 0; }

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) : FFileName(FileName) {
    if (Mode == fmCreate) {
        FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0) {
            const int error = errno;
            SetLastError(static_cast<std::uint32_t>(error));
            throw EFCreateError(Format(messages::SFCreateError, FileName.c_str(),
                                       SysErrorMessage(static_cast<std::uint32_t>(error)).c_str()),
                                FileErrorKind(error), FileName);
        }
        return;
    }
    int flags = O_CLOEXEC;
    switch (Mode & 0x0003) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    FHandle = ::open(FileName.c_str(), flags);
    int error = FHandle < 0 ? errno : 0;
    if (FHandle >= 0) {
        struct stat info {};
        if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode))
            error = EISDIR;
        else if ((Mode & fmShareDenyWrite) != 0 && ::flock(FHandle, LOCK_SH | LOCK_NB) != 0)
            error = errno;
        if (error != 0) {
            ::close(FHandle);
            FHandle = -1;
        }
    }
    if (error != 0) {
        SetLastError(static_cast<std::uint32_t>(error));
        throw EFOpenError(
            Format(messages::SFOpenError, FileName.c_str(), SysErrorMessage(static_cast<std::uint32_t>(error)).c_str()),
            FileErrorKind(error), FileName);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

std::int32_t TFileStream::Read(void* Buffer, std::int32_t Count) { return ReadFully(FHandle, Buffer, Count); }

std::int32_t TFileStream::Write(const void* Buffer, std::int32_t Count) { return WriteFully(FHandle, Buffer, Count); }

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
    return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

void TFileStream::SetSize(std::int64_t NewSize) {
    if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
        throw EWriteError(messages::SWriteError);
    if (Position() > NewSize)
        Seek(NewSize, soBeginning);
}

void TFileStream::Flush() {
    if (::fsync(FHandle) != 0)
        throw EWriteError(messages::SWriteError);
}

namespace {

// Links a save follows before it gives up, as many as the kernel follows.
constexpr int kMaxSymbolicLinks = 40;
// Fresh names tried for the temporary file before a save gives up.
constexpr int kTemporaryNameAttempts = 100;
constexpr std::size_t kTemporarySuffixLength = 6;
// A new file's permissions before the umask, as every program creates files.
constexpr mode_t kNewFileMode = 0666;
// The temporary copy of an existing file stays private until it has the
// old file's owner and permissions.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kAnyWriteBit = 0222;
constexpr mode_t kPermissionBits = 07777;

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Error) {
    const auto error = static_cast<std::uint32_t>(Error);
    SetLastError(error);
    throw EFCreateError(Format(messages::SFCreateError, FileName.c_str(), SysErrorMessage(error).c_str()),
                        FileErrorKind(Error), FileName);
}

// A write the system refused, with its reason: a full disk says so.
[[noreturn]] void RaiseWriteError(int Error) {
    const auto error = static_cast<std::uint32_t>(Error);
    SetLastError(error);
    const std::string reason = SysErrorMessage(error);
    throw EWriteError(
        reason.empty() ? std::string(messages::SWriteError) : std::string(messages::SWriteError) + ": " + reason,
        FileErrorKind(Error));
}

// A stream on a descriptor it owns: the temporary file of a save, or the
// device, FIFO or socket a save writes straight into.
class TDescriptorStream final : public TStream {
public:
    explicit TDescriptorStream(int Handle) : FHandle(Handle) {}
    TDescriptorStream(const TDescriptorStream&) = delete;
    TDescriptorStream& operator=(const TDescriptorStream&) = delete;
    ~TDescriptorStream() override {
        if (FHandle >= 0)
            ::close(FHandle);
    }

    std::int32_t Read(void* Buffer, std::int32_t Count) override { return ReadFully(FHandle, Buffer, Count); }
    std::int32_t Write(const void* Buffer, std::int32_t Count) override {
        errno = 0;
        const std::int32_t done = WriteFully(FHandle, Buffer, Count);
        if (done != Count && FWriteError == 0)
            FWriteError = errno != 0 ? errno : EIO;
        return done;
    }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
        const off_t result = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
        return result < 0 ? -1 : static_cast<std::int64_t>(result);
    }

    // Forces the bytes to disk and closes: a file system that fails late
    // (full, quota, network) fails the save here.
    void SyncAndClose() {
        if (::fsync(FHandle) != 0)
            RaiseWriteError(errno);
        Close();
    }
    int Handle() const { return FHandle; }
    void Close() {
        const int handle = FHandle;
        FHandle = -1;
        if (::close(handle) != 0 && errno != EINTR)
            RaiseWriteError(errno);
    }
    // Runs Writer into this stream. The checked write knows only that a
    // write fell short; the system's reason, where it refused one, replaces
    // that message. A Writer's own errors pass as they are.
    void WriteWith(const std::function<void(TStream&)>& Writer) {
        try {
            Writer(*this);
        } catch (const EWriteError&) {
            if (FWriteError == 0)
                throw;
            RaiseWriteError(FWriteError);
        }
    }

private:
    int FHandle;
    // The errno of the first write that fell short, 0 while none has.
    int FWriteError = 0;
};

std::atomic<TTemporaryFileObserver*> GTemporaryFileObserver{nullptr};

// Runs Call, one system call that may make a temporary file or take its
// name away, between the observer's two calls; ExistsAfter reads from its
// result whether the file is there afterwards. errno stays as Call left it.
template <typename Call, typename ExistsAfter>
auto Observed(const std::string& Name, Call&& Step, ExistsAfter&& Exists) {
    TTemporaryFileObserver* observer = GTemporaryFileObserver.load(std::memory_order_acquire);
    if (observer != nullptr)
        observer->Changing(Name);
    const auto result = Step();
    const int error = errno;
    if (observer != nullptr)
        observer->Changed(Name, Exists(result));
    errno = error;
    return result;
}

// The temporary file beside the target, removed unless it was renamed.
class TTemporaryFile {
public:
    TTemporaryFile() = default;
    TTemporaryFile(TTemporaryFile&& Other) noexcept : FName(std::exchange(Other.FName, {})) {}
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(TTemporaryFile&&) = delete;
    ~TTemporaryFile() {
        if (FName.empty())
            return;
        Observed(
            FName, [this] { return ::unlink(FName.c_str()); }, [](int) { return false; });
    }

    // Creates a file of a fresh name beginning with Prefix; the kernel
    // applies the umask to Mode. Answers the descriptor, or -1 with errno.
    int Create(const std::string& Prefix, mode_t Mode) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            std::string name = Prefix;
            for (std::size_t i = 0; i < kTemporarySuffixLength; ++i)
                name += kLetters[pick(random)];
            const int handle = Observed(
                name,
                [&name, Mode] { return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, Mode); },
                [](int Handle) { return Handle >= 0; });
            if (handle >= 0) {
                FName = std::move(name);
                return handle;
            }
            if (errno != EEXIST)
                return -1;
        }
        errno = EEXIST;
        return -1;
    }
    // Renames the file over Path: 0, or -1 with errno (the file stays, to
    // be removed).
    int RenameTo(const std::string& Path) {
        const int result = Observed(
            FName, [this, &Path] { return ::rename(FName.c_str(), Path.c_str()); },
            [](int Result) { return Result != 0; });
        if (result == 0)
            FName.clear();
        return result;
    }
    const std::string& Name() const { return FName; }

private:
    std::string FName;
};

// The temporary file's name for Path, a file: its name, a dot and the
// suffix, the name shortened (never into a UTF-8 sequence) so that the whole
// stays within what a folder entry may hold, as Path's own name does.
std::string TemporaryPrefix(const std::string& Path) {
    const std::size_t slash = Path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    constexpr std::size_t kRoom = NAME_MAX - 1 - kTemporarySuffixLength;
    std::size_t length = Path.size() - start;
    if (length > kRoom) {
        length = kRoom;
        while (length > 0 && (static_cast<unsigned char>(Path[start + length]) & 0xC0) == 0x80)
            --length;
    }
    return Path.substr(0, start + length) + ".";
}

// Where a link points, read relative to the link's own folder.
std::string LinkTarget(const std::string& Link, const std::string& FileName) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink(Link.c_str(), buffer.data(), buffer.size());
    if (length < 0)
        RaiseCreateError(FileName, errno);
    if (static_cast<std::size_t>(length) >= buffer.size())
        RaiseCreateError(FileName, ENAMETOOLONG);
    const std::string text(buffer.data(), static_cast<std::size_t>(length));
    if (text.empty())
        RaiseCreateError(FileName, ENOENT);
    const std::size_t slash = Link.rfind('/');
    if (text.front() == '/' || slash == std::string::npos)
        return text;
    return Link.substr(0, slash + 1) + text;
}

int ConnectSocket(const std::string& Path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (Path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, Path.c_str(), Path.size() + 1);
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return -1;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(handle);
        errno = error;
        return -1;
    }
    return handle;
}

// Refuses a regular file the caller may not write, or that has no write bit
// at all (root may write anything; the missing bits are the owner's wish).
void CheckWritable(const std::string& FileName, const std::string& Path, const struct stat& Info) {
    if (::faccessat(AT_FDCWD, Path.c_str(), W_OK, AT_EACCESS) != 0)
        RaiseCreateError(FileName, errno);
    if ((Info.st_mode & kAnyWriteBit) == 0)
        RaiseCreateError(FileName, EACCES);
}

// A device, FIFO or socket takes the bytes as they come; so does a name that
// stands for an open descriptor. There is nothing to rename over.
void WriteInto(const std::string& FileName, const std::string& Path, const struct stat& Info,
               const std::function<void(TStream&)>& Writer) {
    const int handle =
        S_ISSOCK(Info.st_mode)
            ? ConnectSocket(Path)
            : ::open(Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(Info.st_mode) ? O_TRUNC : 0));
    if (handle < 0)
        RaiseCreateError(FileName, errno);
    TDescriptorStream out(handle);
    out.WriteWith(Writer);
    out.Close();
}

// Where a save's bytes go: Path is the file at the end of any links (or the
// name itself, for a name that stands for an open descriptor).
struct TSaveTarget {
    std::string Path;
    // What Path names, when Found.
    struct stat Info {};
    bool Found = false;
    // A device, FIFO, socket or descriptor, written straight into.
    bool Into = false;
    // A regular file overwritten, once the new bytes are whole in memory.
    bool InPlace = false;
};

// Whether Path, a link, lies in the kernel's process file system.
bool InProcFileSystem(const std::string& Path) {
    if (Path.rfind("/proc/", 0) == 0)
        return true;
    const std::size_t slash = Path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
    struct statfs mounted {};
    return ::statfs(folder.c_str(), &mounted) == 0 && mounted.f_type == PROC_SUPER_MAGIC;
}

// Whether the caller can give a new file Info's owner and group.
bool CanKeepOwner(const struct stat& Info) {
    if (::geteuid() == 0)
        return true;
    if (Info.st_uid != ::geteuid())
        return false;
    if (Info.st_gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int listed = ::getgroups(count, groups.data());
    return listed > 0 && std::find(groups.begin(), groups.begin() + listed, Info.st_gid) != groups.begin() + listed;
}

// Whether a regular file the caller may write must be written in place
// rather than replaced: another name shares it (a hard link would keep the
// old bytes), its folder takes no new file from the caller, or a new file
// could not keep its owner (a sticky folder would refuse the rename too).
bool WritesInPlace(const TSaveTarget& Target) {
    if (Target.Info.st_nlink > 1)
        return true;
    const std::size_t slash = Target.Path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Target.Path.substr(0, slash);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return true;
    return !CanKeepOwner(Target.Info);
}

// Follows FileName's links and refuses what a save may not write.
TSaveTarget ResolveTarget(const std::string& FileName) {
    TSaveTarget target;
    target.Path = FileName;
    int found = ::lstat(target.Path.c_str(), &target.Info) == 0 ? 0 : errno;
    for (int links = 0; found == 0 && S_ISLNK(target.Info.st_mode); ++links) {
        // The kernel's descriptor links (/dev/stdout's target, and /dev/fd/N
        // reached through /dev/fd) are not always paths: the name stands for
        // an open file.
        if (InProcFileSystem(target.Path)) {
            if (::stat(FileName.c_str(), &target.Info) != 0)
                RaiseCreateError(FileName, errno);
            if (S_ISREG(target.Info.st_mode))
                CheckWritable(FileName, FileName, target.Info);
            target.Path = FileName;
            target.Found = true;
            target.Into = true;
            return target;
        }
        if (links == kMaxSymbolicLinks)
            RaiseCreateError(FileName, ELOOP);
        target.Path = LinkTarget(target.Path, FileName);
        found = ::lstat(target.Path.c_str(), &target.Info) == 0 ? 0 : errno;
    }
    if (found == ENOENT)
        return target;
    if (found != 0)
        RaiseCreateError(FileName, found);
    if (S_ISDIR(target.Info.st_mode))
        RaiseCreateError(FileName, EISDIR);
    target.Found = true;
    target.Into = !S_ISREG(target.Info.st_mode);
    if (!target.Into) {
        CheckWritable(FileName, target.Path, target.Info);
        target.InPlace = WritesInPlace(target);
    }
    return target;
}

// Gives Handle the extended attributes of the file at Path: a user's
// attributes must come along (0, or the errno); the system's (security
// labels, access lists) where the caller may set them.
int CopyExtendedAttributes(const std::string& Path, int Handle) {
    ssize_t size = ::listxattr(Path.c_str(), nullptr, 0);
    if (size <= 0)
        return 0;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(Path.c_str(), names.data(), names.size());
    if (size <= 0)
        return 0;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        const bool required = name.rfind("user.", 0) == 0;
        const ssize_t length = ::getxattr(Path.c_str(), name.c_str(), nullptr, 0);
        if (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            const ssize_t got = ::getxattr(Path.c_str(), name.c_str(), value.data(), value.size());
            if (got >= 0 && ::fsetxattr(Handle, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) == 0)
                continue;
        }
        if (required)
            return errno;
    }
    return 0;
}

// Creates a temporary file in Target's folder, with the old file's owner
// and permissions when Target replaces one.
int CreateTemporary(const std::string& FileName, const TSaveTarget& Target, TTemporaryFile& Temporary) {
    const struct stat* old = Target.Found ? &Target.Info : nullptr;
    const int handle = Temporary.Create(TemporaryPrefix(Target.Path), old != nullptr ? kPrivateFileMode : kNewFileMode);
    if (handle < 0)
        RaiseCreateError(FileName, errno);
    if (old != nullptr) {
        // The owner where the caller may set it (root may; anyone may keep
        // a group they belong to); the mode after, as a change of owner
        // clears the set-id bits.
        if (::fchown(handle, old->st_uid, old->st_gid) != 0)
            static_cast<void>(::fchown(handle, static_cast<uid_t>(-1), old->st_gid));
        if (::fchmod(handle, old->st_mode & kPermissionBits) != 0) {
            const int error = errno;
            ::close(handle);
            RaiseCreateError(FileName, error);
        }
        const int error = CopyExtendedAttributes(Target.Path, handle);
        if (error != 0) {
            ::close(handle);
            RaiseCreateError(FileName, error);
        }
    }
    return handle;
}

// Writes Writer's bytes over Target, a regular file, keeping the file itself
// (its other names, owner, mode and attributes): the old bytes stay until
// the new ones are whole in memory, then go over them, and the file is cut
// to the new length.
void WriteInPlace(const std::string& FileName, const TSaveTarget& Target, const std::function<void(TStream&)>& Writer) {
    TMemoryStream bytes;
    Writer(bytes);
    const int handle = ::open(Target.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        RaiseCreateError(FileName, errno);
    TDescriptorStream out(handle);
    out.WriteWith([&bytes](TStream& Stream) { bytes.SaveToStream(Stream); });
    if (::ftruncate(handle, static_cast<off_t>(bytes.Size())) != 0)
        RaiseWriteError(errno);
    out.SyncAndClose();
}

void WriteFileSafelyNamed(const std::string& FileName, const std::function<void(TStream&)>& Writer) {
    const TSaveTarget target = ResolveTarget(FileName);
    if (target.Into) {
        WriteInto(FileName, target.Path, target.Info, Writer);
        return;
    }
    if (target.InPlace) {
        WriteInPlace(FileName, target, Writer);
        return;
    }
    TTemporaryFile temporary;
    TDescriptorStream out(CreateTemporary(FileName, target, temporary));
    out.WriteWith(Writer);
    out.SyncAndClose();
    if (temporary.RenameTo(target.Path) != 0)
        RaiseCreateError(FileName, errno);
}

}  // namespace

void WriteFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Writer) {
    NamingFile(FileName, [&] { WriteFileSafelyNamed(FileName, Writer); });
}

namespace {

// What an Add may hand the batch's thread before it waits for room (until
// half of it is free): the caller runs ahead of the disk by this much, no
// more.
constexpr std::size_t kMaxQueuedFiles = 1024;
constexpr std::int64_t kMaxQueuedBytes = std::int64_t{64} << 20;
// What wakes the thread when it waits for files (so does a Commit): the two
// threads wake each other once per many files, not once a file.
constexpr std::size_t kHandOverFiles = 64;
constexpr std::int64_t kHandOverBytes = std::int64_t{1} << 20;

}  // namespace

struct TFileSaveBatch::TState {
    // A file handed to the thread; none (Bytes null) asks for a commit.
    struct TQueued {
        std::string FileName;
        TSaveTarget Target;
        std::unique_ptr<TMemoryStream> Bytes;
    };
    // A file written under its temporary name.
    struct TWritten {
        std::string FileName;
        std::string Path;
        TTemporaryFile Temporary;
    };
    // A file system of the batch, with a descriptor on it opened before any
    // of the batch's bytes were written to it: its sync reports every
    // write-back error on the file system since then, where a descriptor
    // opened later would miss those before its opening.
    struct TFileSystem {
        dev_t Device;
        int Handle;
    };

    TState(std::int32_t Files, std::int64_t Bytes) : MaxFiles(Files), MaxBytes(Bytes) {}
    ~TState() {
        {
            const std::lock_guard<std::mutex> lock(Lock);
            Stopping = true;
        }
        WorkReady.notify_all();
        if (Thread.joinable())
            Thread.join();
        CloseFileSystems();
    }

    void Run();
    void Write(TQueued& File);
    void CommitWritten();
    void CloseFileSystems() {
        for (const TFileSystem& system : FileSystems)
            ::close(system.Handle);
        FileSystems.clear();
    }
    // The rest under Lock.
    void RaiseIfFailed() const {
        if (Error)
            std::rethrow_exception(Error);
    }
    bool WorthWaking() const {
        return Queue.size() >= kHandOverFiles || QueuedBytes >= kHandOverBytes || Waiting >= MaxFiles ||
               WaitingBytes >= MaxBytes || CommitsDone < CommitsAsked;
    }
    bool Full() const { return !Queue.empty() && (Queue.size() >= kMaxQueuedFiles || QueuedBytes >= kMaxQueuedBytes); }
    bool HalfFree() const { return Queue.size() <= kMaxQueuedFiles / 2 && QueuedBytes <= kMaxQueuedBytes / 2; }

    const std::int32_t MaxFiles;
    const std::int64_t MaxBytes;

    // Shared with the thread, under Lock.
    mutable std::mutex Lock;
    // The thread waits on WorkReady; Add for room and Commit for its end on
    // Done.
    std::condition_variable WorkReady;
    std::condition_variable Done;
    std::deque<TQueued> Queue;
    std::int64_t QueuedBytes = 0;
    std::int32_t QueuedFiles = 0;
    // Files added and not yet renamed or removed, and their bytes.
    std::int32_t Waiting = 0;
    std::int64_t WaitingBytes = 0;
    std::uint64_t CommitsAsked = 0;
    std::uint64_t CommitsDone = 0;
    std::exception_ptr Error;
    bool Stopping = false;
    bool ThreadWaits = false;
    bool AddWaits = false;
    std::thread Thread;

    // The thread's own.
    std::vector<TWritten> Written;
    std::int64_t WrittenBytes = 0;
    std::vector<TFileSystem> FileSystems;
};

void TFileSaveBatch::TState::Run() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
        ThreadWaits = true;
        WorkReady.wait(lock, [this] { return Stopping || WorthWaking(); });
        ThreadWaits = false;
        while (!Stopping && !Queue.empty()) {
            TQueued file = std::move(Queue.front());
            Queue.pop_front();
            if (file.Bytes) {
                QueuedBytes -= file.Bytes->Size();
                --QueuedFiles;
            }
            if (AddWaits && HalfFree())
                Done.notify_all();
            const bool failed = Error != nullptr;
            lock.unlock();
            std::exception_ptr error;
            if (!failed) {
                try {
                    if (file.Bytes)
                        Write(file);
                    if (!file.Bytes || Written.size() >= static_cast<std::size_t>(MaxFiles) || WrittenBytes >= MaxBytes)
                        CommitWritten();
                } catch (...) {
                    error = std::current_exception();
                    Written.clear();
                    WrittenBytes = 0;
                    CloseFileSystems();
                }
            }
            lock.lock();
            Waiting = QueuedFiles + static_cast<std::int32_t>(Written.size());
            WaitingBytes = QueuedBytes + WrittenBytes;
            if (error && !Error)
                Error = error;
            if (error || !file.Bytes) {
                if (!file.Bytes)
                    ++CommitsDone;
                Done.notify_all();
            }
        }
        if (Stopping)
            return;
    }
}

void TFileSaveBatch::TState::Write(TQueued& File) {
    NamingFile(File.FileName, [&] {
        TWritten written{File.FileName, File.Target.Path, {}};
        TDescriptorStream out(CreateTemporary(File.FileName, File.Target, written.Temporary));
        struct stat created {};
        if (::fstat(out.Handle(), &created) != 0)
            RaiseCreateError(File.FileName, errno);
        if (std::none_of(FileSystems.begin(), FileSystems.end(),
                         [&created](const TFileSystem& System) { return System.Device == created.st_dev; })) {
            // The batch's first file on this file system: a descriptor that
            // shares its opening, made before any byte is written, is the one
            // to sync it through.
            const int handle = ::fcntl(out.Handle(), F_DUPFD_CLOEXEC, 0);
            if (handle < 0)
                RaiseCreateError(File.FileName, errno);
            FileSystems.push_back({created.st_dev, handle});
        }
        out.WriteWith([&File](TStream& Stream) { File.Bytes->SaveToStream(Stream); });
        out.Close();
        WrittenBytes += File.Bytes->Size();
        Written.push_back(std::move(written));
    });
}

void TFileSaveBatch::TState::CommitWritten() {
    // Taken out first: on an error the files not renamed are removed on
    // the way out.
    std::vector<TWritten> written = std::exchange(Written, {});
    WrittenBytes = 0;
    // Every byte on disk before any name changes.
    for (const TFileSystem& system : FileSystems) {
        if (::syncfs(system.Handle) != 0)
            RaiseWriteError(errno);
    }
    CloseFileSystems();
    for (TWritten& file : written)
        if (file.Temporary.RenameTo(file.Path) != 0)
            RaiseCreateError(file.FileName, errno);
}

TFileSaveBatch::TFileSaveBatch(std::int32_t MaxFiles, std::int64_t MaxBytes)
    : FState(std::make_unique<TState>(MaxFiles, MaxBytes)) {}

TFileSaveBatch::~TFileSaveBatch() = default;

std::int32_t TFileSaveBatch::Waiting() const {
    const std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Waiting;
}

void TFileSaveBatch::Add(const std::string& FileName, const std::function<void(TStream&)>& Writer) {
    TState& state = *FState;
    {
        const std::lock_guard<std::mutex> lock(state.Lock);
        state.RaiseIfFailed();
    }
    TState::TQueued file{FileName, ResolveTarget(FileName), nullptr};
    if (file.Target.Into) {
        WriteInto(FileName, file.Target.Path, file.Target.Info, Writer);
        return;
    }
    if (file.Target.InPlace) {
        WriteInPlace(FileName, file.Target, Writer);
        return;
    }
    file.Bytes = std::make_unique<TMemoryStream>();
    Writer(*file.Bytes);
    const std::int64_t size = file.Bytes->Size();
    std::unique_lock<std::mutex> lock(state.Lock);
    if (state.Full()) {
        state.AddWaits = true;
        state.Done.wait(lock, [&state] { return state.Error || state.HalfFree(); });
        state.AddWaits = false;
    }
    state.RaiseIfFailed();
    state.Queue.push_back(std::move(file));
    state.QueuedBytes += size;
    ++state.QueuedFiles;
    ++state.Waiting;
    state.WaitingBytes += size;
    if (!state.Thread.joinable())
        state.Thread = std::thread([&state] { state.Run(); });
    else if (state.ThreadWaits && state.WorthWaking())
        state.WorkReady.notify_one();
}

void TFileSaveBatch::Commit() {
    TState& state = *FState;
    std::unique_lock<std::mutex> lock(state.Lock);
    state.RaiseIfFailed();
    if (!state.Thread.joinable())
        return;
    state.Queue.push_back({});
    const std::uint64_t ticket = ++state.CommitsAsked;
    state.WorkReady.notify_one();
    state.Done.wait(lock, [&state, ticket] { return state.CommitsDone >= ticket; });
    state.RaiseIfFailed();
}

void SetTemporaryFileObserver(TTemporaryFileObserver* Observer) {
    GTemporaryFileObserver.store(Observer, std::memory_order_release);
}

}  // namespace platform
