/*
 * Pins down two rules of the format: the order in which interlaced rows are stored, and the low
 * byte first in 16-bit numbers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gifkit/gif/base/Interlace.h"
#include "gifkit/gif/base/LittleEndian.h"

namespace {

// The walk starts on row 0 already, so Row is read before Next, and Done is asked first so that
// height 0 gives no rows.
std::vector<std::int32_t> RowsOf(std::int32_t Height) {
    std::vector<std::int32_t> rows;
    for (gif::TInterlacedRows order(Height); !order.Done(); order.Next())
        rows.push_back(order.Row());
    return rows;
}

TEST(TInterlacedRows, StoresEvery8thFrom0Then8thFrom4Then4thFrom2Then2ndFrom1) {
    struct TCase {
        std::int32_t Height;
        std::vector<std::int32_t> Rows;
    };
    // Small heights leave passes without rows, which must be skipped: height 3 has no row 4, so
    // row 2 follows row 0.
    const TCase cases[] = {
        {0, {}},
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 4, 2, 1, 3}},
        {8, {0, 4, 2, 6, 1, 3, 5, 7}},
        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        {17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Height);
        EXPECT_EQ(RowsOf(c.Height), c.Rows);
    }
}

TEST(TInterlacedRows, NextAnswersFalseOnlyAfterTheLastRow) {
    gif::TInterlacedRows order(3);
    EXPECT_TRUE(order.Next());   // row 2
    EXPECT_TRUE(order.Next());   // row 1
    EXPECT_FALSE(order.Next());  // done
    EXPECT_TRUE(order.Done());
}

TEST(LittleEndian, LowByteFirst) {
    std::array<std::uint8_t, 2> bytes{};
    gif::PutLE16(bytes.data(), 0x1234);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{0x34, 0x12}));
    const std::uint8_t field[] = {0xFE, 0xFF};
    // Both bytes have their top bit set, so a sign-extended byte would spoil the result.
    EXPECT_EQ(gif::GetLE16(field), 0xFFFE);
}

}  // namespace
