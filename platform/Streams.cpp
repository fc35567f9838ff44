#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/SysUtils.h"

namespace platform {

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

std::int32_t TFileStream::Read(void* Buffer, std::int32_t Count) {
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(FHandle, out + done, static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int32_t TFileStream::Write(const void* Buffer, std::int32_t Count) {
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    std::int32_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(FHandle, in + done, static_cast<std::size_t>(Count - done));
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

void WriteFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Writer) {
    // The temporary name is unique and in the target's own folder, so that the
    // final rename stays on one file system and is atomic.
    std::string pattern = FileName + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const auto error = static_cast<std::uint32_t>(errno);
        SetLastError(error);
        throw EFCreateError(Format(messages::SFCreateError, FileName.c_str(), SysErrorMessage(error).c_str()));
    }
    ::close(fd);
    const std::string temporary(name.data());
    try {
        {
            TFileStream out(temporary, fmOpenReadWrite);
            Writer(out);
            out.Flush();
        }
        // Keep the permissions an existing file had; a new one gets the usual
        // permissions of a created file rather than mkstemp's private ones.
        struct stat info {};
        if (::stat(FileName.c_str(), &info) == 0) {
            ::chmod(temporary.c_str(), info.st_mode & 07777);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(temporary.c_str(), 0666 & ~mask);
        }
        if (::rename(temporary.c_str(), FileName.c_str()) != 0) {
            const auto error = static_cast<std::uint32_t>(errno);
            SetLastError(error);
            throw EFCreateError(Format(messages::SFCreateError, FileName.c_str(), SysErrorMessage(error).c_str()));
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace platform
