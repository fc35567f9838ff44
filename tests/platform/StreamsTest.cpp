/*
 * Runs memory streams, file streams and the two ways to save a file, WriteFileSafely and
 * TFileSaveBatch, against real files, links, pipes, sockets, devices and users. Most save tests
 * come from one table: SaveCases describes the targets, and RunSaveCase prepares one, saves to it,
 * then compares the error text, the umask, the case's own checks and the whole folder listing.
 * That table runs once for each way to save. Further tests switch to an ordinary user in a child
 * process, count syncs of the disk, and record what an observer hears of temporary files. The call
 * counters and the observer belong to the whole process, so a test resets the ones it uses.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gifkit/platform/Streams.h"
#include "support/ErrorOf.h"

// Every call of umask in this binary, the save's included, comes here: a
// save that set the umask and put it back would leave nothing else to see,
// yet a file another thread creates meanwhile would get the wrong mode.
std::atomic<int> gUmaskCalls{0};

// A definition in the program is found before the C library's, so library code linked in lands
// here too. The work is done by the raw system call, since calling umask by name would recurse
// without end. Code in this file that uses SYS_umask directly is not counted.
extern "C" mode_t umask(mode_t Mask) noexcept {
    ++gUmaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, Mask));
}

// And every wait for the disk: a batch of saves is counted in them.
std::atomic<int> gFsyncCalls{0};
// Atomic because a batch works on a thread of its own while the test reads the count.
std::atomic<int> gSyncfsCalls{0};

// Counts and then really syncs; the result and errno are those of the system call, so callers see
// ordinary behaviour. It has no noexcept, unlike the two others, to agree with the C library's own
// declaration.
extern "C" int fsync(int Handle) {
    ++gFsyncCalls;
    return static_cast<int>(::syscall(SYS_fsync, Handle));
}

// One call covers the whole file system that Handle lies on, which is what lets a batch wait once
// for many files.
extern "C" int syncfs(int Handle) noexcept {
    ++gSyncfsCalls;
    return static_cast<int>(::syscall(SYS_syncfs, Handle));
}

namespace {

using platform::TFileStream;
using platform::TMemoryStream;
using test_support::ErrorOf;

// A missing file reads as an empty string, so a comparison with expected contents fails without an
// exception.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileStreams : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name make the folder this test's own. It is removed first
        // because a run that was killed may have left one behind under the same id.
        dir = std::filesystem::temp_directory_path() / ("platform-streams-" + std::to_string(::getpid()) + "-" +
                                                        testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST(TMemoryStream, ReadAnswersShortCountAtTheEnd) {
    TMemoryStream stream;
    EXPECT_EQ(stream.Write("hello", 5), 5);
    EXPECT_EQ(stream.Size(), 5);
    // From position 3 of 5 bytes a read of 8 finds 2, and the next one finds 0. Reaching the end
    // is no error for Read, and the position stays at 5.
    stream.SetPosition(3);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    EXPECT_EQ(stream.Position(), 5);
}

TEST(TMemoryStream, CheckedReadAndWriteRaise) {
    TMemoryStream stream;
    stream.Write("ab", 2);
    stream.SetPosition(0);
    char buffer[3];
    // ReadBuffer wants all 3 bytes and only 2 exist, so it raises where Read would answer 2.
    // WriteBuffer treats the stream that takes no bytes in the same way.
    EXPECT_EQ(ErrorOf<platform::EReadError>([&] { stream.ReadBuffer(buffer, 3); }), "Stream read error");
    platform::TReadOnlyMemoryStream readOnly("xyz", 3);
    EXPECT_EQ(ErrorOf<platform::EWriteError>([&] { readOnly.WriteBuffer("a", 1); }), "Stream write error");
}

TEST(TMemoryStream, SeekPastEndThenWriteFillsWithZeros) {
    TMemoryStream stream;
    // The stream is still empty, so position 4 lies past its end. The write then makes it 5 bytes
    // long, and bytes 0 to 3 must read as zeros. Counting 2 back from that end gives position 3.
    stream.Seek(4, platform::soBeginning);
    stream.Write("x", 1);
    ASSERT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Memory()[0], 0);
    EXPECT_EQ(stream.Memory()[4], 'x');
    EXPECT_EQ(stream.Seek(-2, platform::soEnd), 3);
}

TEST_F(FileStreams, FileStreamCreatesReadsAndReportsMissingFiles) {
    const auto path = (dir / "a.bin").string();
    {
        // The inner scope closes the file, so the reader below opens a finished file with no
        // writer holding it.
        TFileStream out(path, platform::fmCreate);
        out.WriteBuffer("data", 4);
    }
    TFileStream in(path, platform::fmOpenRead | platform::fmShareDenyWrite);
    EXPECT_EQ(in.Size(), 4);
    char buffer[4];
    in.ReadBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "data");

    const auto missing = (dir / "missing.bin").string();
    const std::string openError =
        ErrorOf<platform::EFOpenError>([&] { TFileStream none(missing, platform::fmOpenRead); });
    // rfind with start 0 matches at the very beginning or not at all, so this tests a prefix. The
    // fixed text around the name is 21 characters; the length check after it asks for at least 2
    // more, so some reason from the system must follow.
    EXPECT_EQ(openError.rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << openError;
    EXPECT_GT(openError.size(), missing.size() + 22);
    EXPECT_THROW(TFileStream((dir / "no" / "such.bin").string(), platform::fmCreate), platform::EFCreateError);
    // Linux itself lets a folder be opened for reading, so the refusal has to come from the
    // stream.
    EXPECT_THROW(TFileStream(dir.string(), platform::fmOpenRead), platform::EFOpenError);
}

TEST_F(FileStreams, ReadingWithShareDenyWriteKeepsOutExclusiveWriters) {
    const auto path = (dir / "locked.bin").string();
    { TFileStream(path, platform::fmCreate).WriteBuffer("x", 1); }
    // A flock belongs to one opening of the file, so a second descriptor in the same process
    // conflicts with the stream just as another program's would.
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    {
        TFileStream reader(path, platform::fmOpenRead | platform::fmShareDenyWrite);
        // LOCK_NB makes the call answer at once. Without it the test would wait for the lock that
        // its own reader holds.
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "a writer asking for the file alone is refused";
    }
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "free again once the reader is gone";
    ::close(other);
}

TEST_F(FileStreams, WriteFileSafelyReplacesOnlyOnSuccess) {
    const auto path = dir / "target.gif";
    { std::ofstream(path) << "old contents"; }
    ::chmod(path.c_str(), 0640);

    EXPECT_THROW(platform::WriteFileSafely(path.string(),
                                           [](platform::TStream& out) {
                                               // Seven bytes are out before the writer fails, so
                                               // the test shows that even a started save leaves the
                                               // old file whole.
                                               out.WriteBuffer("partial", 7);
                                               throw platform::EWriteError("Stream write error");
                                           }),
                 platform::EWriteError);
    EXPECT_EQ(ReadFile(path), "old contents");
    // Counts the folder's entries: the target alone gives 1, and a leftover temporary file would
    // make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "the temporary file was left behind";

    platform::WriteFileSafely(path.string(), [](platform::TStream& out) { out.WriteBuffer("new", 3); });
    EXPECT_EQ(ReadFile(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "permissions of the replaced file are kept";

    TMemoryStream memory;
    memory.Write("mem", 3);
    memory.SaveToFile((dir / "m.bin").string());
    TMemoryStream loaded;
    loaded.LoadFromFile((dir / "m.bin").string());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(loaded.Memory()), 3), "mem");
}

TEST_F(FileStreams, WriteFileSafelyReportsAnUnwritableFolder) {
    // The writer does nothing, so the error can come only from making the file in a folder that is
    // not there.
    EXPECT_THROW(platform::WriteFileSafely((dir / "absent" / "x.gif").string(), [](platform::TStream&) {}),
                 platform::EFCreateError);
}

// ------------------------------------------------------------ WriteFileSafely over what a name stands for

namespace fs = std::filesystem;

const std::string kOldBytes = "old bytes";
const std::string kNewBytes = "new bytes";
// More than a pipe or socket buffer holds: the reader must take it as it comes.
constexpr std::size_t kStreamedSize = 256 * 1024;
// How long a reader waits for a writer that never comes before it gives up,
// so that a save that writes elsewhere fails the test instead of hanging it.
constexpr int kPeerTimeoutMilliseconds = 10000;
// The umask every case runs under, and what it makes of a new file.
constexpr mode_t kTestUmask = 027;
// A new file asks for 0666, and the umask 027 takes away the group's write bit and all of the
// others' bits: 0640.
constexpr mode_t kNewFileMode = 0640;
// The numbers Linux gives its null and full devices.
constexpr unsigned kMemoryDevicesMajor = 1;
constexpr unsigned kNullMinor = 3;
constexpr unsigned kFullMinor = 7;
// An ordinary user and group the test switches to.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Multiples of 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern from block
// to block, so a lost, doubled or swapped block changes the result. At i = 251 the sum is 1757 + 1
// = 1758, stored as 222.
std::string StreamedBytes() {
    std::string bytes(kStreamedSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string MakeFile(const fs::path& Path, const std::string& Bytes, mode_t Mode) {
    { std::ofstream(Path, std::ios::binary) << Bytes; }
    // The mode is set after writing because the umask would trim it at creation. Setting it last
    // also allows 0444, which the writing itself could not start from if the file were reopened.
    EXPECT_EQ(::chmod(Path.c_str(), Mode), 0);
    return Path.string();
}

struct stat LinkStat(const fs::path& Path) {
    struct stat info {};
    // lstat looks at the name itself, so a link is seen as a link and not as its target. If it
    // fails, the zeroed structure is returned and the callers' type checks fail as well.
    EXPECT_EQ(::lstat(Path.c_str(), &info), 0) << Path << ": " << std::strerror(errno);
    return info;
}

mode_t CurrentUmask() {
    // The umask can be read only by setting it, so it is 0 for a moment and then put back. Both
    // steps use the raw call to stay out of gUmaskCalls. Call this while no other thread is
    // creating files.
    const auto mask = static_cast<mode_t>(::syscall(SYS_umask, 0));
    ::syscall(SYS_umask, mask);
    return mask;
}

// Everything under Dir, links not followed: a temporary file left behind
// shows here.
std::set<std::string> Entries(const fs::path& Dir) {
    // Names are relative to Dir, such as links/first, and folders are listed as well as files, so
    // an expected set must name both.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Dir))
        names.insert(entry.path().lexically_relative(Dir).string());
    return names;
}

// Reads from a non-blocking descriptor until the writer closes, or until
// no writer has come for kPeerTimeoutMilliseconds.
std::string ReadUntilClosed(int Handle) {
    std::string got;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // The wait starts before the writer has come. On Linux a FIFO that no writer has opened
        // yet does not wake poll, so the loop does not mistake that for the end. Once the writer
        // closes, poll wakes and read answers 0, which ends the loop; EAGAIN and EINTR only send
        // it round again.
        pollfd ready{Handle, POLLIN, 0};
        if (::poll(&ready, 1, kPeerTimeoutMilliseconds) <= 0)
            break;
        const ssize_t n = ::read(Handle, buffer.data(), buffer.size());
        if (n > 0)
            got.append(buffer.data(), static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return got;
}

// A device node with the given numbers, or a skip when this machine allows
// none (no CAP_MKNOD, or a file system mounted nodev).
void MakeDevice(const fs::path& Path, unsigned Minor) {
    // GTEST_SKIP returns from this function alone. The caller goes on to answer a name, so
    // RunSaveCase asks IsSkipped before it saves to a path that may not exist or may not open.
    if (::mknod(Path.c_str(), S_IFCHR | 0666, makedev(kMemoryDevicesMajor, Minor)) != 0) {
        // errno is copied first, as building the message may change it.
        const int error = errno;
        GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(error)
                     << "): the device case needs root or CAP_MKNOD";
    }
    // A file system mounted nodev can let the node be made and still refuse to open it, so the
    // open has to be tried as well.
    const int probe = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
        const int error = errno;
        GTEST_SKIP() << "a device node made here cannot be opened (" << std::strerror(error) << ")";
    }
    ::close(probe);
}

// Sets the umask for a scope and puts the old one back, by raw calls that gUmaskCalls does not
// count. Copying is forbidden because a second destructor would restore it too early.
class TUmaskGuard {
public:
    explicit TUmaskGuard(mode_t Mask) : FOld(static_cast<mode_t>(::syscall(SYS_umask, Mask))) {}
    ~TUmaskGuard() { ::syscall(SYS_umask, FOld); }
    TUmaskGuard(const TUmaskGuard&) = delete;
    TUmaskGuard& operator=(const TUmaskGuard&) = delete;

private:
    mode_t FOld;
};

// A file size limit, with SIGXFSZ ignored so that the write fails with
// EFBIG instead of ending the process.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        // Just the soft limit goes down. The hard one keeps its value, so the destructor may raise
        // the soft limit again without being root. The limit holds for the whole process, the
        // batch's thread included.
        limit.rlim_cur = Bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        FOldHandler = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        ::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    sighandler_t FOldHandler;
};

using SaveAction = std::function<void()>;

// One kind of target and what a save to it must do. RunSaveCase calls Prepare, then Around with
// the save, compares Error with what was caught, calls Check and finally compares the folder with
// Left. Around has to run Save, because a save that did not happen is told apart from one that
// succeeded.
struct SaveCase {
    const char* Name;
    // Makes what the name stands for inside Dir; answers the name to save to.
    std::function<std::string(const fs::path& Dir)> Prepare;
    // What the save writes.
    std::function<void(platform::TStream&)> Writer;
    // The save's error text when it must fail; empty when it must succeed.
    std::function<std::string(const std::string& Name)> Error;
    // Runs the save with whatever must happen around it (a reader).
    std::function<void(const fs::path& Dir, const SaveAction& Save)> Around;
    // What must hold afterwards.
    std::function<void(const fs::path& Dir)> Check;
    // Everything the folder holds afterwards: no temporary file among it.
    std::set<std::string> Left;
};

void WriteNewBytes(platform::TStream& Out) {
    Out.WriteBuffer(kNewBytes.data(), static_cast<std::int32_t>(kNewBytes.size()));
}

void WriteStreamedBytes(platform::TStream& Out) {
    const std::string bytes = StreamedBytes();
    Out.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

std::string NoError(const std::string&) { return {}; }

// Builds the full text that EFCreateError carries: the name as the caller gave it, then the
// system's reason. For a link this is the name of the link.
std::string CreateError(const std::string& Name, const char* Reason) {
    return "Cannot create file \"" + Name + "\". " + Reason;
}

void JustSave(const fs::path&, const SaveAction& Save) { Save(); }

void ExpectBytes(const fs::path& Path, const std::string& Bytes) { EXPECT_EQ(ReadFile(Path), Bytes) << Path; }

// 07777 takes in the set-user, set-group and sticky bits as well, so a bit gained there fails too.
void ExpectMode(const fs::path& Path, mode_t Mode) { EXPECT_EQ(LinkStat(Path).st_mode & 07777, Mode) << Path; }

void ExpectLink(const fs::path& Path, const std::string& Target) {
    EXPECT_TRUE(S_ISLNK(LinkStat(Path).st_mode)) << Path << " is no longer a symbolic link";
    std::error_code error;
    // Compares the text stored in the link, not where it leads, so a link rewritten to an absolute
    // path counts as changed. The form with an error code keeps a missing link from throwing.
    EXPECT_EQ(fs::read_symlink(Path, error).string(), Target) << Path;
}

void ExpectDevice(const fs::path& Path, unsigned Minor) {
    const struct stat info = LinkStat(Path);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << Path << " is no longer a device";
    EXPECT_EQ(info.st_rdev, makedev(kMemoryDevicesMajor, Minor));
}

constexpr const char* kAttributeName = "user.gifkit.test";
const std::string kAttributeValue = "kept";
// 246 + 4 = 250 bytes, and common Linux file systems allow 255. Adding a dot and six characters
// would make 257 and fail, so the temporary name of such a file has to be shortened.
const std::string kLongName = std::string(246, 'n') + ".gif";

// Path's test attribute, or the reason there is none.
std::string AttributeOf(const fs::path& Path) {
    char value[64];
    const ssize_t length = ::getxattr(Path.c_str(), kAttributeName, value, sizeof value);
    // A failure comes back as its reason in brackets, which cannot equal kAttributeValue, and the
    // failed comparison then prints why.
    return length < 0 ? std::string("(") + std::strerror(errno) + ")"
                      : std::string(value, static_cast<std::size_t>(length));
}

// The old file's owner stays where the save may set it: as root the file
// is given to another user first.
uid_t OwnerForTheRegularFile() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

// Each entry stands alone and works in a folder of its own. Expected modes rest on kTestUmask,
// which RunSaveCase sets before Prepare runs.
std::vector<SaveCase> SaveCases() {
    return {
        {"NewFile",
         [](const fs::path& Dir) { return (Dir / "new.gif").string(); },
         WriteNewBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) {
             ExpectBytes(Dir / "new.gif", kNewBytes);
             ExpectMode(Dir / "new.gif", kNewFileMode);
         },
         {"new.gif"}},
        {"RegularFileKeepsItsModeAndOwner",
         [](const fs::path& Dir) {
             // 0604 is a mode that no new file gets under the test's umask, which gives 0640, so a
             // kept mode cannot be confused with a fresh one.
             const std::string name = MakeFile(Dir / "old.gif", kOldBytes, 0604);
             // A file made by root and replaced by root would belong to root in any case. Giving
             // it away first makes a lost owner visible.
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(name.c_str(), kNobody, kNoGroup), 0);
             }
             return name;
         },
         WriteNewBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) {
             ExpectBytes(Dir / "old.gif", kNewBytes);
             ExpectMode(Dir / "old.gif", 0604);
             EXPECT_EQ(LinkStat(Dir / "old.gif").st_uid, OwnerForTheRegularFile());
         },
         {"old.gif"}},
        {"ReadOnlyFileIsRefused",
         [](const fs::path& Dir) { return MakeFile(Dir / "locked.gif", kOldBytes, 0444); },
         WriteNewBytes,
         [](const std::string& Name) { return CreateError(Name, "Permission denied"); },
         JustSave,
         [](const fs::path& Dir) {
             // The folder would allow a new file to be renamed over this one, so the refusal has
             // to come from the file's own mode.
             ExpectBytes(Dir / "locked.gif", kOldBytes);
             ExpectMode(Dir / "locked.gif", 0444);
         },
         {"locked.gif"}},
        {"ChainOfLinksWritesTheFileAtItsEnd",
         [](const fs::path& Dir) {
             fs::create_directories(Dir / "real");
             fs::create_directories(Dir / "links");
             MakeFile(Dir / "real" / "target.gif", kOldBytes, 0640);
             // A relative link is resolved from the folder it lies in: second leads to
             // links/first, and ../real counts from links. Resolving from the current folder, or
             // stopping after one link, would miss the target.
             fs::create_symlink("../real/target.gif", Dir / "links" / "first");
             fs::create_symlink("links/first", Dir / "second");
             return (Dir / "second").string();
         },
         WriteNewBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) {
             ExpectBytes(Dir / "real" / "target.gif", kNewBytes);
             ExpectMode(Dir / "real" / "target.gif", 0640);
             ExpectLink(Dir / "links" / "first", "../real/target.gif");
             ExpectLink(Dir / "second", "links/first");
         },
         {"links", "links/first", "real", "real/target.gif", "second"}},
        {"DanglingLinkCreatesItsTarget",
         [](const fs::path& Dir) {
             // The link's target does not exist yet. The save must make it under the name the link
             // gives and leave the link in place.
             fs::create_symlink("made.gif", Dir / "link");
             return (Dir / "link").string();
         },
         WriteNewBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) {
             ExpectBytes(Dir / "made.gif", kNewBytes);
             ExpectMode(Dir / "made.gif", kNewFileMode);
             ExpectLink(Dir / "link", "made.gif");
         },
         {"link", "made.gif"}},
        {"FifoGetsTheBytes",
         [](const fs::path& Dir) {
             EXPECT_EQ(::mkfifo((Dir / "pipe").c_str(), 0600), 0);
             return (Dir / "pipe").string();
         },
         WriteStreamedBytes,
         NoError,
         [](const fs::path& Dir, const SaveAction& Save) {
             // The reader is opened before the save, and without blocking, since an ordinary open
             // would wait here for a writer that starts only later.
             const int reader = ::open((Dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0) << std::strerror(errno);
             std::string got;
             // The bytes exceed what a pipe holds, so the save blocks until somebody reads.
             // Reading after Save on the same thread would hang.
             std::thread thread([&] { got = ReadUntilClosed(reader); });
             Save();
             thread.join();
             ::close(reader);
             // Compared inside EXPECT_TRUE so that a failure prints the size and not 256 KiB of
             // bytes. The join comes first, as got belongs to the thread until then.
             EXPECT_TRUE(got == StreamedBytes()) << "the reader got " << got.size() << " bytes";
         },
         [](const fs::path& Dir) { EXPECT_TRUE(S_ISFIFO(LinkStat(Dir / "pipe").st_mode)); },
         {"pipe"}},
        {"SocketGetsTheBytes",
         [](const fs::path& Dir) { return (Dir / "sock").string(); },
         WriteStreamedBytes,
         NoError,
         [](const fs::path& Dir, const SaveAction& Save) {
             const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
             ASSERT_GE(listener, 0) << std::strerror(errno);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string name = (Dir / "sock").string();
             // The path and its closing zero must fit the fixed array in the address, so the name
             // has to be strictly shorter than the array.
             ASSERT_LT(name.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
             ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             // Listening starts before the save does, so a connection made before the thread
             // reaches accept waits in the queue and is not refused.
             ASSERT_EQ(::listen(listener, 1), 0);
             std::string got;
             std::thread thread([&] {
                 pollfd ready{listener, POLLIN, 0};
                 // If the save never connects, the thread gives up after the timeout with got
                 // still empty, and the comparison below fails where it would otherwise hang.
                 if (::poll(&ready, 1, kPeerTimeoutMilliseconds) != 1)
                     return;
                 const int peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                 if (peer >= 0) {
                     got = ReadUntilClosed(peer);
                     ::close(peer);
                 }
             });
             Save();
             thread.join();
             ::close(listener);
             EXPECT_TRUE(got == StreamedBytes()) << "the listener got " << got.size() << " bytes";
         },
         [](const fs::path& Dir) { EXPECT_TRUE(S_ISSOCK(LinkStat(Dir / "sock").st_mode)); },
         {"sock"}},
        {"DeviceStaysADevice",
         [](const fs::path& Dir) {
             MakeDevice(Dir / "null", kNullMinor);
             return (Dir / "null").string();
         },
         WriteStreamedBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) { ExpectDevice(Dir / "null", kNullMinor); },
         {"null"}},
        {"FullDeviceFailsTheSave",
         [](const fs::path& Dir) {
             MakeDevice(Dir / "full", kFullMinor);
             return (Dir / "full").string();
         },
         WriteNewBytes,
         [](const std::string&) { return std::string("Stream write error: No space left on device"); },
         JustSave,
         [](const fs::path& Dir) { ExpectDevice(Dir / "full", kFullMinor); },
         {"full"}},
        {"WriterFailingMidwayKeepsTheOldBytes",
         [](const fs::path& Dir) { return MakeFile(Dir / "old.gif", kOldBytes, 0640); },
         [](platform::TStream& Out) {
             // 4096 bytes go out first, so the failure strikes a save under way. The writer's own
             // message must reach the caller unchanged.
             Out.WriteBuffer(StreamedBytes().data(), 4096);
             throw platform::EWriteError("the writer gave up");
         },
         [](const std::string&) { return std::string("the writer gave up"); },
         JustSave,
         [](const fs::path& Dir) {
             ExpectBytes(Dir / "old.gif", kOldBytes);
             ExpectMode(Dir / "old.gif", 0640);
         },
         {"old.gif"}},
        {"FileSizeLimitKeepsTheOldBytes",
         [](const fs::path& Dir) { return MakeFile(Dir / "old.gif", kOldBytes, 0640); },
         WriteStreamedBytes,
         [](const std::string&) { return std::string("Stream write error: File too large"); },
         [](const fs::path&, const SaveAction& Save) {
             // 1024 bytes is far below the 256 KiB to be written, so the write fails partway with
             // a reason from the system. The limit covers the save alone; reading and checking
             // come after it is lifted.
             const TFileSizeLimit limit(1024);
             Save();
         },
         [](const fs::path& Dir) { ExpectBytes(Dir / "old.gif", kOldBytes); },
         {"old.gif"}},
        {"HardLinkedFileIsWrittenInPlace",
         [](const fs::path& Dir) {
             const std::string name = MakeFile(Dir / "h1", kOldBytes, 0640);
             // Both names share one inode. Renaming a new file over h1 would leave h2 with the old
             // bytes, so the new bytes seen through h2 show that the file itself was written.
             fs::create_hard_link(Dir / "h1", Dir / "h2");
             return name;
         },
         WriteNewBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) {
             ExpectBytes(Dir / "h2", kNewBytes);
             EXPECT_EQ(LinkStat(Dir / "h1").st_ino, LinkStat(Dir / "h2").st_ino) << "the link was split";
             ExpectMode(Dir / "h1", 0640);
         },
         {"h1", "h2"}},
        {"ExtendedAttributesAreKept",
         [](const fs::path& Dir) {
             const std::string name = MakeFile(Dir / "tagged.gif", kOldBytes, 0640);
             // A new file put in this one's place starts without attributes, so they survive only
             // if the save carries them over.
             EXPECT_EQ(::setxattr(name.c_str(), kAttributeName, kAttributeValue.data(), kAttributeValue.size(), 0), 0)
                 << std::strerror(errno);
             return name;
         },
         WriteNewBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) {
             ExpectBytes(Dir / "tagged.gif", kNewBytes);
             EXPECT_EQ(AttributeOf(Dir / "tagged.gif"), kAttributeValue);
         },
         {"tagged.gif"}},
        // The longest name a folder entry holds, less a few: the temporary
        // name must not add to it.
        {"LongNameIsSaved",
         [](const fs::path& Dir) { return MakeFile(Dir / kLongName, kOldBytes, 0640); },
         WriteNewBytes,
         NoError,
         JustSave,
         [](const fs::path& Dir) { ExpectBytes(Dir / kLongName, kNewBytes); },
         {kLongName}},
        {"FolderIsRefused",
         [](const fs::path& Dir) {
             // An empty folder could be mistaken for a free name; the save must answer with an
             // error and leave the folder standing.
             fs::create_directories(Dir / "folder");
             return (Dir / "folder").string();
         },
         WriteNewBytes,
         [](const std::string& Name) { return CreateError(Name, "Is a directory"); },
         JustSave,
         [](const fs::path& Dir) { EXPECT_TRUE(fs::is_directory(Dir / "folder")); },
         {"folder"}},
    };
}

// googletest finds this by its name and prints the case's name where it would otherwise dump the
// bytes of the structure.
void PrintTo(const SaveCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Saves : public testing::TestWithParam<SaveCase> {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("save-" + std::to_string(::getpid()) + "-" + GetParam().Name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Runs the case with Save as the way to save.
void RunSaveCase(
    const SaveCase& Test, const fs::path& Dir,
    const std::function<void(const std::string& Name, const std::function<void(platform::TStream&)>&)>& Save) {
    // The guard stands before Prepare so that the files made there, and the save itself, run under
    // the same known umask.
    const TUmaskGuard mask(kTestUmask);
    const std::string name = Test.Prepare(Dir);
    if (testing::Test::IsSkipped())
        return;
    // Reset after Prepare, so that what is counted belongs to the save.
    gUmaskCalls = 0;
    // This text stays if Around never runs the save, and then matches no expected error. It
    // becomes empty only after Save has returned, which is how success is told.
    std::string error = "(no error)";
    Test.Around(Dir, [&] {
        try {
            Save(name, Test.Writer);
            error.clear();
        } catch (const platform::Exception& e) {
            error = e.what();
        }
    });
    EXPECT_EQ(error, Test.Error(name));
    // Two checks for two faults: the count catches an umask that was changed and put back, the
    // next line one that was left changed.
    EXPECT_EQ(gUmaskCalls.load(), 0) << "the save changed the process's umask";
    EXPECT_EQ(CurrentUmask(), kTestUmask);
    Test.Check(Dir);
    // The sets must be equal, so a leftover temporary file fails the case just as a missing file
    // does.
    EXPECT_EQ(Entries(Dir), Test.Left);
}

TEST_P(Saves, NeverDestroyWhatTheNameStandsFor) { RunSaveCase(GetParam(), dir, platform::WriteFileSafely); }

// A batch of one file saves it as WriteFileSafely does, whether its error
// comes from Add or from Commit.
TEST_P(Saves, NeverDestroyWhatTheNameStandsForInABatch) {
    RunSaveCase(GetParam(), dir, [](const std::string& Name, const std::function<void(platform::TStream&)>& Writer) {
        // The batch is destroyed before the checks run, so its thread is finished with the folder
        // when the listing is taken. An error from Add skips Commit and is caught by the same
        // handler.
        platform::TFileSaveBatch batch;
        batch.Add(Name, Writer);
        batch.Commit();
    });
}

INSTANTIATE_TEST_SUITE_P(OverEveryKindOfName, Saves, testing::ValuesIn(SaveCases()),
                         [](const testing::TestParamInfo<SaveCase>& Info) { return std::string(Info.param.Name); });

// As root access() lets everything through; an ordinary user in a folder
// open to all could still rename over a file of root's that it may not write.
TEST_F(FileStreams, WriteFileSafelyRefusesAnotherUsersFileToAnOrdinaryUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another owner needs root";
    // Anyone may create and rename in this folder, so the folder's permissions would not stop the
    // replacement.
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const std::string name = MakeFile(dir / "roots.gif", kOldBytes, 0644);
    // Giving up root cannot be undone in a process, so the switch happens in a child and its exit
    // code carries the result back.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: groups and group id go first, because after setuid the process no
        // longer has the right to change them. Leaving with _exit skips the test framework and the
        // destructors, which would otherwise run a second time in the child and could remove the
        // folder.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(10);
        try {
            platform::WriteFileSafely(name, WriteNewBytes);
        } catch (const platform::EFCreateError& e) {
            ::_exit(std::string(e.what()) == CreateError(name, "Permission denied") ? 0 : 11);
        } catch (...) {
            ::_exit(12);
        }
        ::_exit(13);  // the save went through
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 12 stands for an exception of another type than EFCreateError.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 could not switch user, 11 another error, 13 the file was replaced";
    ExpectBytes(name, kOldBytes);
    EXPECT_EQ(LinkStat(name).st_uid, 0u);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"roots.gif"});
}

// An ordinary user may write a file it may write, wherever it lies: where a
// new file cannot stand in for it (the folder takes none from the user, or
// a new file could not keep the owner), the save writes it in place, as cp
// and > do, and the file keeps its owner and mode.
TEST_F(FileStreams, WriteFileSafelyWritesInPlaceWhatAnOrdinaryUserCannotReplace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making files of another owner needs root";
    // Each case closes off replacement in its own way: a folder without write permission, a sticky
    // folder where a stranger's file cannot be renamed over, and an open folder where renaming
    // works but the new file would belong to the wrong user.
    struct Case {
        const char* Name;
        mode_t FolderMode;
        uid_t Owner;
    };
    const Case cases[] = {
        {"the user's file in a folder it may not write", 0555, kNobody},
        {"another user's file open to all in a sticky folder", 01777, 0},
        {"another user's file open to all in a folder open to all", 0777, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        const fs::path folder = dir / "folder";
        // Made anew each time, because the mode and owner of the previous case would still be set
        // on it.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string name = MakeFile(folder / "f.gif", kOldBytes, 0666);
        // Owner and mode are set while still root and after the file exists; with mode 0555 the
        // child could not have made it.
        ASSERT_EQ(::chown(name.c_str(), test.Owner, test.Owner == 0 ? 0 : kNoGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), test.FolderMode), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)
                ::_exit(10);
            try {
                platform::WriteFileSafely(name, WriteNewBytes);
            } catch (const platform::Exception& e) {
                // A failure recorded by the framework in the child would be lost with it, so the
                // reason goes to the error output and the parent sees only the code.
                std::fprintf(stderr, "%s\n", e.what());
                ::_exit(11);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10 could not switch user, 11 the save failed";
        ExpectBytes(name, kNewBytes);
        ExpectMode(name, 0666);
        EXPECT_EQ(LinkStat(name).st_uid, test.Owner);
        EXPECT_EQ(Entries(folder), std::set<std::string>{"f.gif"});
        ::chmod(folder.c_str(), 0755);
    }
}

// /dev/fd/N reaches the kernel's descriptor links through a link of its own.
TEST_F(FileStreams, WriteFileSafelyWritesIntoADescriptorNamedUnderDevFd) {
    int ends[2];
    // Nine bytes fit into the pipe, so the save can finish with nobody reading and no thread is
    // needed.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::string error;
    try {
        platform::WriteFileSafely("/dev/fd/" + std::to_string(ends[1]), WriteNewBytes);
    } catch (const platform::Exception& e) {
        error = e.what();
    }
    ::close(ends[1]);
    // The writing end is closed by now. If the save had written nothing, this read answers 0 at
    // once and does not wait. A failed read gives -1, which is taken as 0 below.
    std::string got(64, '\0');
    const ssize_t n = ::read(ends[0], got.data(), got.size());
    ::close(ends[0]);
    EXPECT_EQ(error, "");
    got.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(got, kNewBytes);
}

// ------------------------------------------------------------ many files at once

// Names FileStreams' folder holds that are not among Final: the temporary
// files of a save.
std::vector<std::string> TemporaryEntries(const fs::path& Dir, const std::set<std::string>& Final) {
    std::vector<std::string> others;
    for (const std::string& name : Entries(Dir))
        if (Final.count(name) == 0)
            others.push_back(name);
    return others;
}

// Half the files replace old ones, half are new: until Commit every name
// stands for what it stood for (the batch's thread may have written any of
// the files by then), after it for the new bytes, with one sync of the file
// system and none per file.
TEST_F(FileStreams, BatchRenamesOnlyOnCommitAfterOneSync) {
    // More than Add hands the batch's thread ahead of it, so that Add also
    // waits for room.
    constexpr int kFiles = 1500;
    // The writers below hold references to these strings. Elements of a set stay where they are,
    // and the set is declared before the batch, so the references outlive it. The names come in
    // text order, f0, f1, f10, so files are not added in the order they were made.
    std::set<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.insert("f" + std::to_string(i));
        if (i % 2 == 0)
            MakeFile(dir / ("f" + std::to_string(i)), kOldBytes, 0640);
    }
    gFsyncCalls = 0;
    gSyncfsCalls = 0;
    platform::TFileSaveBatch batch;
    for (const std::string& name : names)
        batch.Add((dir / name).string(), [&name](platform::TStream& Out) {
            Out.WriteBuffer(name.data(), static_cast<std::int32_t>(name.size()));
        });
    // All 1500 still wait, so neither limit of a batch with default settings has been reached and
    // no commit has happened by itself.
    EXPECT_EQ(batch.Waiting(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const fs::path path = dir / ("f" + std::to_string(i));
        if (i % 2 == 0)
            ExpectBytes(path, kOldBytes);
        else
            EXPECT_FALSE(fs::exists(path)) << path << " is there before Commit";
    }
    batch.Commit();
    EXPECT_EQ(batch.Waiting(), 0);
    // Each file holds its own name, so a temporary file renamed to the wrong target would show
    // here.
    for (const std::string& name : names)
        ExpectBytes(dir / name, name);
    ExpectMode(dir / "f0", 0640);
    EXPECT_EQ(TemporaryEntries(dir, names), std::vector<std::string>{});
    EXPECT_EQ(gFsyncCalls.load(), 0);
    EXPECT_EQ(gSyncfsCalls.load(), 1);
}

TEST_F(FileStreams, BatchNeverCommittedLeavesEveryNameAsItWas) {
    MakeFile(dir / "old", kOldBytes, 0640);
    {
        // The scope ends without Commit, so it is the batch's destructor that has to remove what
        // was written.
        platform::TFileSaveBatch batch;
        batch.Add((dir / "old").string(), WriteNewBytes);
        batch.Add((dir / "new").string(), WriteNewBytes);
        // The writer runs within Add, so its exception comes straight out of that call and leaves
        // the two files added before it waiting.
        EXPECT_THROW(batch.Add((dir / "failed").string(),
                               [](platform::TStream& Out) {
                                   WriteNewBytes(Out);
                                   throw platform::EWriteError("the writer gave up");
                               }),
                     platform::EWriteError);
        EXPECT_EQ(batch.Waiting(), 2) << "a failed file is not among those waiting";
    }
    ExpectBytes(dir / "old", kOldBytes);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"old"});
}

// Waits (a while at most) until the batch's thread has renamed or removed
// every file added.
void WaitUntilNoneWaits(const platform::TFileSaveBatch& Batch) {
    // If time runs out this returns without an error, and the caller's own check of Waiting
    // reports the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerTimeoutMilliseconds);
    while (Batch.Waiting() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The batch's thread commits by itself at MaxFiles files, and at MaxBytes
// bytes.
TEST_F(FileStreams, BatchCommitsByItselfWhenFull) {
    constexpr std::int32_t kMaxFiles = 3;
    constexpr std::int64_t kMaxBytes = 100;
    gSyncfsCalls = 0;
    platform::TFileSaveBatch batch(kMaxFiles, kMaxBytes);
    batch.Add((dir / "f1").string(), WriteNewBytes);
    batch.Add((dir / "f2").string(), WriteNewBytes);
    // Two files are below the limit of 3, so nothing can have been renamed and this check does not
    // depend on the thread's pace. After the third file the count may fall at any moment, so the
    // test waits first.
    EXPECT_EQ(batch.Waiting(), 2);
    batch.Add((dir / "f3").string(), WriteNewBytes);
    WaitUntilNoneWaits(batch);
    EXPECT_EQ(batch.Waiting(), 0);
    EXPECT_EQ(gSyncfsCalls.load(), 1);
    ExpectBytes(dir / "f1", kNewBytes);
    ExpectBytes(dir / "f3", kNewBytes);

    // Two halves of 50 bytes make exactly 100, so reaching the limit is enough to commit. With two
    // files the limit of 3 is not met, so the bytes must be the cause; in the first group it was
    // the other way round, with 3 files and 27 bytes.
    const std::string half(static_cast<std::size_t>(kMaxBytes / 2), 'x');
    const auto writeHalf = [&half](platform::TStream& Out) {
        Out.WriteBuffer(half.data(), static_cast<std::int32_t>(half.size()));
    };
    batch.Add((dir / "large1").string(), writeHalf);
    EXPECT_EQ(batch.Waiting(), 1);
    batch.Add((dir / "large2").string(), writeHalf);
    WaitUntilNoneWaits(batch);
    EXPECT_EQ(batch.Waiting(), 0);
    EXPECT_EQ(gSyncfsCalls.load(), 2);
    ExpectBytes(dir / "large2", half);
}

// A write that fails on the batch's thread fails the next Commit and every
// Add after it; no file of the batch takes its name, none is left behind.
TEST_F(FileStreams, BatchErrorOfItsThreadComesFromCommitAndAfter) {
    MakeFile(dir / "old.gif", kOldBytes, 0640);
    {
        // Declared before the batch, so it is lifted after the batch's thread has ended. The first
        // file, with 9 bytes, fits under the limit; the second does not.
        const TFileSizeLimit limit(1024);
        platform::TFileSaveBatch batch;
        batch.Add((dir / "new.gif").string(), WriteNewBytes);
        // This call must return normally although the file cannot be written: the writing happens
        // on the thread, and its error is kept until the next call.
        batch.Add((dir / "old.gif").string(), WriteStreamedBytes);
        EXPECT_EQ(ErrorOf<platform::EWriteError>([&] { batch.Commit(); }), "Stream write error: File too large");
        // After a failed Commit nothing waits any more, including the file that had been written
        // in full. The error stays, so a later Add reports it again.
        EXPECT_EQ(batch.Waiting(), 0);
        EXPECT_EQ(ErrorOf<platform::EWriteError>([&] { batch.Add((dir / "later.gif").string(), WriteNewBytes); }),
                  "Stream write error: File too large");
    }
    ExpectBytes(dir / "old.gif", kOldBytes);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"old.gif"});
}

// What an observer of the temporary files is told, checked as it is told:
// after Changed the file is there exactly when Exists says so.
class TRecordingObserver final : public platform::TTemporaryFileObserver {
public:
    // FOpen holds the name between Changing and Changed, and finding it set means that two steps
    // overlap. The methods are noexcept, so faults are gathered in FErrors for the test to
    // compare. With a batch they may be called from its thread, so read the results once the save
    // or the batch is over.
    void Changing(const std::string& Name) noexcept override {
        if (!FOpen.empty())
            FErrors.push_back("Changing " + Name + " inside a step for " + FOpen);
        FOpen = Name;
        FEvents.push_back("changing " + fs::path(Name).filename().string());
    }
    void Changed(const std::string& Name, bool Exists) noexcept override {
        if (FOpen != Name)
            FErrors.push_back("Changed " + Name + " after Changing " + FOpen);
        FOpen.clear();
        // The file is looked up during the call itself; later the answer would be about another
        // moment.
        if ((::access(Name.c_str(), F_OK) == 0) != Exists)
            FErrors.push_back(Name + (Exists ? " is not there" : " is still there"));
        if (Exists)
            FLive.insert(Name);
        else
            FLive.erase(Name);
        FEvents.push_back((Exists ? "made " : "gone ") + fs::path(Name).filename().string());
    }
    // The events with the random part of each name as XXXXXX.
    std::vector<std::string> Events() const {
        // The random part is the last 6 characters of each event, so "made a.gif.k3Qz9B" becomes
        // "made a.gif.XXXXXX" and can be compared with fixed text.
        std::vector<std::string> events;
        for (std::string event : FEvents) {
            event.replace(event.size() - 6, 6, "XXXXXX");
            events.push_back(event);
        }
        return events;
    }
    std::vector<std::string> FErrors;
    // Files reported as made and not yet as gone. It must be empty at the end of each case.
    std::set<std::string> FLive;

private:
    std::string FOpen;
    std::vector<std::string> FEvents;
};

// Registers an observer for a scope. The pointer is kept for the whole process, so the observer
// has to outlive the guard; afterwards there is no observer, whatever was set before.
class TObserverGuard {
public:
    explicit TObserverGuard(platform::TTemporaryFileObserver& Observer) {
        platform::SetTemporaryFileObserver(&Observer);
    }
    ~TObserverGuard() { platform::SetTemporaryFileObserver(nullptr); }
    TObserverGuard(const TObserverGuard&) = delete;
    TObserverGuard& operator=(const TObserverGuard&) = delete;
};

TEST_F(FileStreams, ObserverIsToldOfEveryTemporaryFile) {
    const std::string name = (dir / "a.gif").string();
    const auto fail = [](platform::TStream&) { throw platform::EWriteError("the writer gave up"); };
    struct Case {
        const char* Name;
        std::function<void()> Save;
        // Without a value the events are not compared, since their number depends on the thread's
        // pace. Pairing and leftovers are checked all the same.
        std::optional<std::vector<std::string>> Events;
    };
    // A saved and a failed file give the same four events: a temporary file is gone once it has
    // been renamed as well as once it has been deleted. A committed batch makes both files first
    // and then renames them in the order they were added.
    const std::vector<Case> cases = {
        {"saved", [&] { platform::WriteFileSafely(name, WriteNewBytes); },
         std::vector<std::string>{"changing a.gif.XXXXXX", "made a.gif.XXXXXX", "changing a.gif.XXXXXX",
                                  "gone a.gif.XXXXXX"}},
        {"failed", [&] { EXPECT_ANY_THROW(platform::WriteFileSafely(name, fail)); },
         std::vector<std::string>{"changing a.gif.XXXXXX", "made a.gif.XXXXXX", "changing a.gif.XXXXXX",
                                  "gone a.gif.XXXXXX"}},
        {"batch committed",
         [&] {
             platform::TFileSaveBatch batch;
             batch.Add(name, WriteNewBytes);
             batch.Add((dir / "b.gif").string(), WriteNewBytes);
             batch.Commit();
         },
         std::vector<std::string>{"changing a.gif.XXXXXX", "made a.gif.XXXXXX", "changing b.gif.XXXXXX",
                                  "made b.gif.XXXXXX", "changing a.gif.XXXXXX", "gone a.gif.XXXXXX",
                                  "changing b.gif.XXXXXX", "gone b.gif.XXXXXX"}},
        // Whether the batch's thread made the file before the batch was
        // dropped is its own affair: if it did, it is gone again.
        {"batch dropped",
         [&] {
             platform::TFileSaveBatch batch;
             batch.Add(name, WriteNewBytes);
         },
         std::nullopt},
        {"a FIFO has none",
         [&] {
             ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
             // A reader has to be there before the save opens the FIFO. The few bytes stay in the
             // pipe unread, so no thread is needed.
             const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             platform::WriteFileSafely((dir / "pipe").string(), WriteNewBytes);
             ::close(reader);
         },
         std::vector<std::string>{}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        TRecordingObserver observer;
        {
            // The inner scope removes the observer before its records are read, and a batch made
            // in Save has ended by then too.
            const TObserverGuard guard(observer);
            test.Save();
        }
        if (test.Events) {
            EXPECT_EQ(observer.Events(), *test.Events);
        }
        EXPECT_EQ(observer.FErrors, std::vector<std::string>{});
        EXPECT_EQ(observer.FLive, std::set<std::string>{}) << "a temporary file was never reported gone";
    }
}

}  // namespace
