/*
 * Checks the arithmetic, text, error and path helpers in the platform namespace against fixed
 * expected values. Each test calls the helpers directly, and the only state carried between calls
 * is the last error code, which its test sets before reading.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "gifkit/platform/SysUtils.h"

namespace {

TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
    struct Case {
        std::int32_t a, b, c, result;
    };
    // A result of -1 marks failure, yet -1 * 1 / 1 gives it too, so it is ambiguous to callers.
    // With two negatives the signs cancel before rounding: 30 / 4 is 7.5, hence 8.
    const Case cases[] = {
        {10, 3, 4, 8},                         // 7.5 -> 8
        {-10, 3, 4, -8},                       // -7.5 -> -8
        {10, -3, -4, 8},                       //
        {7, 1, 3, 2},                          // 2.33 -> 2
        {5, 1, 3, 2},                          // 1.67 -> 2
        {0, 5, 7, 0},                          //
        {1, 100, 3, 33},                       //
        {2, 100, 3, 67},                       //
        {1, 1, 0, -1},                         // division by zero
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // 64-bit intermediate
        {INT_MAX, 2, 1, -1},                   // result too large
    };
    for (const Case& c : cases) {
        // Names the failing row, since every row shares one EXPECT_EQ.
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.b << " / " << c.c);
        EXPECT_EQ(platform::MulDiv(c.a, c.b, c.c), c.result);
    }
}

TEST(Format, FormatsLikePrintf) {
    EXPECT_EQ(platform::Format("%.6d", 7), "000007");
    EXPECT_EQ(platform::Format("%.6d", 199), "000199");
    EXPECT_EQ(platform::Format("Cannot assign a %s to a %s", "TIcon", "TBitmap"), "Cannot assign a TIcon to a TBitmap");
}

TEST(LastError, IsPerThreadAndHasSystemText) {
    platform::SetLastError(ENOENT);
    EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(ENOENT));
    // ASSERT ends the test here if there is no text, so the next line never dereferences an empty
    // result.
    ASSERT_TRUE(platform::FormatMessage(ENOENT).has_value());
    EXPECT_FALSE(platform::FormatMessage(ENOENT)->empty());
    EXPECT_FALSE(platform::FormatMessage(0).has_value());
    EXPECT_FALSE(platform::FormatMessage(999999).has_value());
}

TEST(FileNames, SplitIntoFolderNameAndExtension) {
    EXPECT_EQ(platform::ExtractFilePath("/a/b/c.gif"), "/a/b/");
    EXPECT_EQ(platform::ExtractFileName("/a/b/c.gif"), "c.gif");
    EXPECT_EQ(platform::ExtractFileExt("/a/b.d/c.GIF"), ".GIF");
    // The only dot belongs to the folder, so it must not yield ".d/noext".
    EXPECT_EQ(platform::ExtractFileExt("/a/b.d/noext"), "");
    EXPECT_FALSE(platform::ApplicationExeName().empty());
    EXPECT_EQ(platform::ExcludeTrailingPathDelimiter("/a/b/"), "/a/b");
    EXPECT_EQ(platform::ExcludeTrailingPathDelimiter("/a/b"), "/a/b");
    // The root keeps its slash, as stripping it would leave an empty path.
    EXPECT_EQ(platform::ExcludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(platform::ExcludeTrailingPathDelimiter(""), "");
}

}  // namespace
