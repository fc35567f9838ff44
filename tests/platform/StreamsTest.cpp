#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Streams.h"
#include "support/ErrorOf.h"

namespace {

using platform::TFileStream;
using platform::TMemoryStream;
using test_support::ErrorOf;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileStreams : public testing::Test {
protected:
    void SetUp() override {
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
    EXPECT_EQ(ErrorOf<platform::EReadError>([&] { stream.ReadBuffer(buffer, 3); }), "Stream read error");
    platform::TReadOnlyMemoryStream readOnly("xyz", 3);
    EXPECT_EQ(ErrorOf<platform::EWriteError>([&] { readOnly.WriteBuffer("a", 1); }), "Stream write error");
}

TEST(TMemoryStream, SeekPastEndThenWriteFillsWithZeros) {
    TMemoryStream stream;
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
    EXPECT_EQ(openError.rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << openError;
    EXPECT_GT(openError.size(), missing.size() + 22);
    EXPECT_THROW(TFileStream((dir / "no" / "such.bin").string(), platform::fmCreate), platform::EFCreateError);
    EXPECT_THROW(TFileStream(dir.string(), platform::fmOpenRead), platform::EFOpenError);
}

TEST_F(FileStreams, ReadingWithShareDenyWriteKeepsOutExclusiveWriters) {
    const auto path = (dir / "locked.bin").string();
    { TFileStream(path, platform::fmCreate).WriteBuffer("x", 1); }
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    {
        TFileStream reader(path, platform::fmOpenRead | platform::fmShareDenyWrite);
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
                                               out.WriteBuffer("partial", 7);
                                               throw platform::EWriteError("Stream write error");
                                           }),
                 platform::EWriteError);
    EXPECT_EQ(ReadFile(path), "old contents");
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
    EXPECT_THROW(platform::WriteFileSafely((dir / "absent" / "x.gif").string(), [](platform::TStream&) {}),
                 platform::EFCreateError);
}

}  // namespace
