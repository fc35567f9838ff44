#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gif/base/GIFException.h"
#include "platform/Gdi.h"

namespace {

TEST(GIFException, RequireGDIResultPassesNonZeroAndRaisesWithSystemMessage) {
    EXPECT_EQ(gif::RequireGDIResult(42), 42);

    platform::SetLastError(ENOMEM);
    try {
        gif::RequireGDIResult<platform::HDC>(nullptr);
        FAIL() << "no exception";
    } catch (const platform::EOutOfResources& e) {
        EXPECT_EQ(std::string(e.what()), *platform::FormatMessage(ENOMEM));
    }

    platform::SetLastError(0);
    try {
        gif::RequireGDIResult(0);
        FAIL() << "no exception";
    } catch (const platform::EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "Out of system resources");
    }
}

TEST(GIFException, RequireGDIResultSeesTheObjectLayersError) {
    // A palette with no entries cannot be made; the failure carries a reason.
    platform::SetLastError(0);
    const std::vector<platform::TPaletteEntry> none;
    EXPECT_THROW(gif::RequireGDIResult(platform::CreatePalette(none)), platform::EOutOfResources);
    EXPECT_NE(platform::GetLastError(), 0u);
}

}  // namespace
