#pragma once

#include "gifkit/Export.h"

// Byte streams: the abstract TStream with its checked helpers, a stream in
// memory and a stream on a file, and the safe way to replace a file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifkit/platform/Classes.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

enum TSeekOrigin : std::uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
public:
    PLATFORM_CLASS_NAME(TStream)

    // Reads up to Count bytes; answers how many were read (fewer at the end).
    virtual std::int32_t Read(void* Buffer, std::int32_t Count) = 0;
    // Writes up to Count bytes; answers how many were written.
    virtual std::int32_t Write(const void* Buffer, std::int32_t Count) = 0;
    // Moves the position; answers the new position.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

    std::int64_t Position();
    void SetPosition(std::int64_t value) { Seek(value, soBeginning); }
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t NewSize);

    // Read and Write that raise EReadError "Stream read error" or
    // EWriteError "Stream write error" unless every byte moved.
    void ReadBuffer(void* Buffer, std::int32_t Count);
    void WriteBuffer(const void* Buffer, std::int32_t Count);
    // Copies Count bytes from Source (all of it from its start when Count is 0).
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

class TCustomMemoryStream : public TStream {
public:
    PLATFORM_CLASS_NAME(TCustomMemoryStream)

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return FSize; }

    // The stream's bytes; valid until the stream grows.
    std::uint8_t* Memory() { return FMemory; }
    void SaveToStream(TStream& Stream);

protected:
    void SetPointer(std::uint8_t* memory, std::int64_t size) {
        FMemory = memory;
        FSize = size;
    }
    std::int64_t FPosition = 0;

private:
    std::uint8_t* FMemory = nullptr;
    std::int64_t FSize = 0;
};

// A stream over a growable buffer it owns.
class TMemoryStream : public TCustomMemoryStream {
public:
    PLATFORM_CLASS_NAME(TMemoryStream)

    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    void SetSize(std::int64_t NewSize) override;
    void Clear();
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

private:
    std::vector<std::uint8_t> FBuffer;
};

// A read-only stream over bytes someone else owns.
class TReadOnlyMemoryStream : public TCustomMemoryStream {
public:
    PLATFORM_CLASS_NAME(TReadOnlyMemoryStream)
    TReadOnlyMemoryStream(const void* data, std::int64_t size);
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
};

// Open modes: one access mode or'ed with one sharing mode, or fmCreate.
enum : std::uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A stream on a file. Opening for reading with fmShareDenyWrite takes a shared
// advisory lock, which keeps out writers that ask for the exclusive one.
class TFileStream : public TStream {
public:
    PLATFORM_CLASS_NAME(TFileStream)

    // Raises EFCreateError or EFOpenError with the system's reason.
    TFileStream(const std::string& FileName, std::uint16_t Mode);
    ~TFileStream() override;

    std::int32_t Read(void* Buffer, std::int32_t Count) override;
    std::int32_t Write(const void* Buffer, std::int32_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;

    const std::string& FileName() const { return FFileName; }
    // Forces the written bytes to disk; raises EWriteError on failure.
    void Flush();

private:
    int FHandle = -1;
    std::string FFileName;
};

// Saves what Writer puts into a stream under FileName without ever
// destroying what the name stands for:
// - a regular file is replaced atomically: the bytes go to a temporary file
//   in the file's own folder, renamed over it only once Writer has returned
//   and the bytes are on disk; it keeps the old file's permissions (and its
//   owner and group where the caller may set them). On any error the
//   temporary file is removed, the old file is untouched and the error
//   passes on. A file the caller cannot write, or with no write bit at all,
//   is refused with EFCreateError. The temporary file keeps the old file's
//   extended attributes (a user's always; the system's, such as access
//   lists and security labels, where the caller may set them), and its
//   name is cut to fit a folder entry when the file's own name is long.
// - a regular file that a new file could not stand in for is written in
//   place, as cp does, once Writer's bytes are whole in memory: one with
//   other hard links (which would keep the old bytes), one in a folder the
//   caller may not add to (a read-only or sticky folder included), one whose
//   owner or group the caller could not give a new file. A failure while
//   its bytes go out can leave it part new, part old.
// - a symbolic link (or a chain of them) is followed: the file it ends at is
//   replaced as above, or created when the link dangles; the link stays.
// - a device, FIFO or socket gets the bytes written straight into it, as
//   does a name that stands for an open descriptor (/dev/stdout, /dev/fd/N).
// A write the system refuses raises EWriteError "Stream write error: " and
// the system's reason ("No space left on device").
// - a new file gets 0666 less the umask; the umask is never changed.
void WriteFileSafely(const std::string& FileName, const std::function<void(TStream&)>& Writer);

// Saves many files, each as WriteFileSafely saves it, at a cost linear in
// their number rather than a wait for the disk per file. Add runs Writer at
// once, into memory (a device, FIFO or socket is written into at once), and
// hands the bytes to the batch's own thread, which writes each file to its
// temporary name while the caller goes on; Commit waits until the files
// added so far are on disk together, with one sync of each file system they
// are on, and only then renamed each over its name. So no file is ever seen
// under its name before all of its bytes are there, nor found there after a
// crash without them; until Commit it has only its temporary name. The
// thread commits by itself once MaxFiles files or MaxBytes bytes wait,
// which bounds what a run ended without warning can leave.
// A file written in place (see WriteFileSafely) is written by Add at once.
// Errors pass on as WriteFileSafely's would: Add raises at once what
// concerns the name (a folder, a file that may not be written) and Writer's
// own errors, for that file alone; an error of the thread (creating,
// writing, syncing, renaming) is raised by the next Add or Commit, and by
// every one after: the files not yet renamed are then removed, as the
// destructor removes the files of a batch never committed. What their names
// stood for stays as it was. A batch is used from one thread at a time.
class TFileSaveBatch {
public:
    static constexpr std::int32_t kMaxFiles = 4096;
    static constexpr std::int64_t kMaxBytes = std::int64_t{256} << 20;

    explicit TFileSaveBatch(std::int32_t MaxFiles = kMaxFiles, std::int64_t MaxBytes = kMaxBytes);
    ~TFileSaveBatch();
    TFileSaveBatch(const TFileSaveBatch&) = delete;
    TFileSaveBatch& operator=(const TFileSaveBatch&) = delete;

    void Add(const std::string& FileName, const std::function<void(TStream&)>& Writer);
    void Commit();
    // Files added and not yet renamed (nor removed after an error).
    std::int32_t Waiting() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// Told of every temporary file a save (WriteFileSafely, TFileSaveBatch)
// makes and removes, so that a program can remove the ones still there
// when it is ended from outside: the library itself never acts on a signal.
// Each step that may make a temporary file or take its name away (creating
// it, renaming it over its target, removing it) is announced by Changing and
// reported by Changed, on the thread that takes the step (a batch's own
// thread for a batch), with that one system call between the two and
// nothing else: Exists says whether the file is now
// there under Name and the save's. Neither may throw.
class TTemporaryFileObserver {
public:
    virtual ~TTemporaryFileObserver() = default;
    virtual void Changing(const std::string& Name) noexcept = 0;
    virtual void Changed(const std::string& Name, bool Exists) noexcept = 0;
};

// The observer of every save from now on, or none (the default) for null.
// It must outlive the saves it observes.
void SetTemporaryFileObserver(TTemporaryFileObserver* Observer);

}  // namespace platform

GIFKIT_PUBLIC_END
