#include <gtest/gtest.h>

#include <cmath>

#include "CodecTestSupport.h"
#include "gifkit/gif/codec/RLEEncoder.h"

namespace {

using codectest::Bytes;
using codectest::Hex;
using codectest::TRowCase;
using gif::ckRLE;
using gif::TRLEEncoder;

Bytes EncodeRLE(std::uint8_t BitsPerPixel, const Bytes& Pixels, std::int32_t ColorLimit) {
    return codectest::EncodeFrame(ckRLE, BitsPerPixel, static_cast<std::int32_t>(Pixels.size()), 1, false,
                                  Pixels.data(), ColorLimit);
}

Bytes Repeat(std::uint8_t Value, std::size_t Count) { return Bytes(Count, Value); }

Bytes Join(std::initializer_list<Bytes> Parts) {
    Bytes all;
    for (const Bytes& part : Parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(TRLEEncoder, SmallFramesGiveTheExpectedBytes) {
    const TRowCase cases[] = {
        // After the clear code the table is built while writing: a literal,
        // then code 6 (undefined yet, so the decoder makes it 0 0).
        {"run of four after a clear code",
         2,
         {0, 0, 0, 0},
         4,
         Hex("02"
             "02 84 51"  // 4 (clear), 0 (1 pixel), 6 (run of 2), 0 (the last pixel) at 3 bits; 5 (end) at 4
             "00")},
        // The third counted code makes the decoder's width 4 bits.
        {"three literals",
         2,
         {1, 2, 3},
         4,
         Hex("02"
             "02 8C 56"  // 4 (clear) 1 2 3 at 3 bits, 5 (end) at 4 bits
             "00")},
        // A run of 3 with no run table: literals are as cheap as a new table.
        {"short run, no table",
         2,
         {1, 0, 0, 0},
         4,
         Hex("02"
             "03 0C 00 05"  // 4 (clear) 1 0 0 at 3 bits; 0 5 (end) at 4 bits
             "00")},
        // A run of 10 with no run table: a clear code and runs 1 + 2 + 3 + 4.
        {"long run, new table", 2, Join({{1}, Repeat(0, 10)}), 4,
         Hex("02"
             "04 0C E1 63 01"  // 4 (clear) 1 4 (clear) 0 6 7 at 3 bits; 8 (run of 4) 5 (end) at 4 bits
             "00")},
        // Runs of 0 up to 3 are known (codes 6, 7), so a run of 7 is two runs
        // of 3 and a literal.
        {"run from the table", 2, Join({Repeat(0, 6), {1}, Repeat(0, 7)}), 4,
         Hex("02"
             "04 84 1F 77 50"  // 4 (clear) 0 6 7 at 3 bits; 1 7 7 0 5 (end) at 4 bits
             "00")},
        // Nine codes after a clear code the decoder's table is left: the
        // clear code comes with the width then in force, 4 bits.
        {"clear after nine literals",
         2,
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
         4,
         Hex("02"
             "07 44 34 10 32 40 D1 0A"  // 4 (clear) 0 1 2 at 3; 3 0 1 2 3 0 4 (clear) at 4; 1 2 3 at 3; 5 at 4
             "00")},
    };
    for (const TRowCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(codectest::ToHex(EncodeRLE(c.Bits, c.Pixels, c.ColorLimit)), codectest::ToHex(c.Expected));
    }
}

// 8 bits per pixel: after a clear code at most 3837 codes fit the decoder's
// table, which describe runs up to 1 + 2 + ... + 3837 = 7363203 pixels. A
// longer run goes on after a clear code; no code is wider than 12 bits or
// above 4093, and the decoder's table never fills.
TEST(TRLEEncoder, RunLongerThanTheTableIsSplitOverClearCodes) {
    const std::int32_t width = 2800, height = 2700;  // 7560000 pixels of colour 5
    const Bytes pixels(static_cast<std::size_t>(width) * height, 5);
    const Bytes data = codectest::EncodeFrame(ckRLE, 8, width, height, false, pixels.data(), 256);
    const auto codes = codectest::ReadCodeStream(data);
    std::size_t sinceClear = 0;
    std::size_t clears = 0;
    for (const auto& code : codes) {
        ASSERT_LE(code.Width, 12);
        ASSERT_LT(code.Code, 4094);
        if (code.Code == 256) {
            ++clears;
            sinceClear = 0;
        } else {
            ASSERT_LE(++sinceClear, 3838u);  // the end code may be the one after 3837
        }
    }
    EXPECT_GE(clears, 2u);
    const auto decoded = codectest::GiflibDecode(codectest::MakeGif(8, width, height, false, data));
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_EQ(decoded.Frames.at(0).Pixels, pixels);
}

TEST(TRLEEncoder, IntSqrtIsTheFloorOfTheSquareRoot) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0},
                                                           {1, 1},
                                                           {2, 1},
                                                           {3, 1},
                                                           {4, 2},
                                                           {8, 2},
                                                           {9, 3},
                                                           {15, 3},
                                                           {16, 4},
                                                           {99, 9},
                                                           {100, 10},
                                                           {2147483647, 46340},
                                                           {std::int64_t{1} << 40, std::int64_t{1} << 20}};
    for (const auto& [x, root] : cases)
        EXPECT_EQ(TRLEEncoder::IntSqrt(x), root) << x;
    for (std::int64_t x = 0; x <= 100000; ++x)
        ASSERT_EQ(TRLEEncoder::IntSqrt(x), static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)))) << x;
}

TEST(TRLEEncoder, RunCodeCostCountsTriangularRuns) {
    struct TCase {
        std::int64_t Count, Limit, Cost;
    };
    const TCase cases[] = {
        {0, 100, 0},
        {1, 100, 1},
        {3, 100, 2},  // 1 + 2
        {4, 100, 3},
        {6, 100, 3},
        {7, 100, 4},                          // 1 + 2 + 3 (+ a partial run)
        {10, 2, 7},                           // three triangles 1 + 2, then 1
        {3837LL * 3838 / 2 + 1, 3837, 3838},  // a full table, then one more pixel
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TRLEEncoder::RunCodeCost(c.Count, c.Limit), c.Cost) << c.Count << " with " << c.Limit;
}

}  // namespace
