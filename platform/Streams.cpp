#include "gifkit/platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>

#include "gifkit/platform/SysUtils.h"

namespace platform {

namespace {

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
        throw EReadError(messages::SReadError);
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
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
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
                                       SysErrorMessage(static_cast<std::uint32_t>(error)).c_str()));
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
        throw EFOpenError(Format(messages::SFOpenError, FileName.c_str(),
                                 SysErrorMessage(static_cast<std::uint32_t>(error)).c_str()));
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
    throw EFCreateError(Format(messages::SFCreateError, FileName.c_str(), SysErrorMessage(error).c_str()));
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
    std::int32_t Write(const void* Buffer, std::int32_t Count) override { return WriteFully(FHandle, Buffer, Count); }
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
        const off_t result = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
        return result < 0 ? -1 : static_cast<std::int64_t>(result);
    }

    // Forces the bytes to disk and closes: a file system that fails late
    // (full, quota, network) fails the save here.
    void SyncAndClose() {
        if (::fsync(FHandle) != 0)
            throw EWriteError(messages::SWriteError);
        Close();
    }
    void Close() {
        const int handle = FHandle;
        FHandle = -1;
        if (::close(handle) != 0 && errno != EINTR)
            throw EWriteError(messages::SWriteError);
    }

private:
    int FHandle;
};

// The temporary file beside the target, removed unless it was renamed.
class TTemporaryFile {
public:
    TTemporaryFile() = default;
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile() {
        if (!FName.empty())
            ::unlink(FName.c_str());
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
            const int handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, Mode);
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
    const std::string& Name() const { return FName; }
    void Release() { FName.clear(); }

private:
    std::string FName;
};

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
    Writer(out);
    out.Close();
}

// Writes a temporary file in Path's folder and renames it over Path; Old is
// the file being replaced, if there is one.
void ReplaceFile(const std::string& FileName, const std::string& Path, const struct stat* Old,
                 const std::function<void(TStream&)>& Writer) {
    TTemporaryFile temporary;
    const int handle = temporary.Create(Path + ".", Old != nullptr ? kPrivateFileMode : kNewFileMode);
    if (handle < 0)
        RaiseCreateError(FileName, errno);
    TDescriptorStream out(handle);
    if (Old != nullptr) {
        // The owner where the caller may set it (root may; anyone may keep
        // a group they belong to); the mode after, as a change of owner
        // clears the set-id bits.
        if (::fchown(handle, Old->st_uid, Old->st_gid) != 0)
            static_cast<void>(::fchown(handle, static_cast<uid_t>(-1), Old->st_gid));
        if (::fchmod(handle, Old->st_mode & kPermissionBits) != 0)
            RaiseCreateError(FileName, errno);
    }
    Writer(out);
    out.SyncAndClose();
    if (::rename(temporary.Name().c_str(), Path.c_str()) != 0)
        RaiseCreateError(FileName, errno);
    temporary.Release();
}

}  // namespace

void WriteFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Writer) {
    std::string path = FileName;
    struct stat info {};
    int found = ::lstat(path.c_str(), &info) == 0 ? 0 : errno;
    for (int links = 0; found == 0 && S_ISLNK(info.st_mode); ++links) {
        // The kernel's descriptor links (/dev/stdout's target) are not
        // always paths: the name stands for an open file.
        if (path.rfind("/proc/", 0) == 0) {
            if (::stat(FileName.c_str(), &info) != 0)
                RaiseCreateError(FileName, errno);
            if (S_ISREG(info.st_mode))
                CheckWritable(FileName, FileName, info);
            WriteInto(FileName, FileName, info, Writer);
            return;
        }
        if (links == kMaxSymbolicLinks)
            RaiseCreateError(FileName, ELOOP);
        path = LinkTarget(path, FileName);
        found = ::lstat(path.c_str(), &info) == 0 ? 0 : errno;
    }
    if (found == ENOENT) {
        ReplaceFile(FileName, path, nullptr, Writer);
        return;
    }
    if (found != 0)
        RaiseCreateError(FileName, found);
    if (S_ISDIR(info.st_mode))
        RaiseCreateError(FileName, EISDIR);
    if (!S_ISREG(info.st_mode)) {
        WriteInto(FileName, path, info, Writer);
        return;
    }
    CheckWritable(FileName, path, info);
    ReplaceFile(FileName, path, &info, Writer);
}

}  // namespace platform
