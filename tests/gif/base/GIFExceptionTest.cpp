/*
 * Checks that RequireGDIResult hands back a non-zero result and turns a zero or null one into
 * EOutOfResources, worded from the last system error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gifkit/gif/base/GIFException.h"
#include "gifkit/platform/Gdi.h"
#include "support/ErrorOf.h"

namespace {

using test_support::ErrorOf;

TEST(GIFException, RequireGDIResultPassesNonZeroAndRaisesWithSystemMessage) {
    EXPECT_EQ(gif::RequireGDIResult(42), 42);

    platform::SetLastError(ENOMEM);
    EXPECT_EQ(ErrorOf<platform::EOutOfResources>([] { gif::RequireGDIResult<platform::HDC>(nullptr); }),
              *platform::FormatMessage(ENOMEM));

    // With no error stored there is no system message to use, so a fixed text takes its place.
    platform::SetLastError(0);
    EXPECT_EQ(ErrorOf<platform::EOutOfResources>([] { gif::RequireGDIResult(0); }), "Out of system resources");
}

TEST(GIFException, RequireGDIResultSeesTheObjectLayersError) {
    // A palette with no entries cannot be made; the failure carries a reason.
    platform::SetLastError(0);
    // The error was reset to 0, so a non-zero value afterwards comes from the failed call.
    const std::vector<platform::TPaletteEntry> none;
    EXPECT_THROW(gif::RequireGDIResult(platform::CreatePalette(none)), platform::EOutOfResources);
    EXPECT_NE(platform::GetLastError(), 0u);
}

}  // namespace
