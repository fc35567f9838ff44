#include "gifkit/gif/render/FrameMask.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gifkit/gif/base/GIFException.h"

namespace gif {

TFrameMaskBits::TFrameMaskBits(std::int32_t Width, std::int32_t Height)
    : FWidth(Width),
      FHeight(Height),
      FStride(RowStride(Width)),
      FBits(static_cast<std::size_t>(FStride) * static_cast<std::size_t>(Height), 0) {}

namespace {

// The mask byte of eight pixels: bit 0x80 >> i set when pixel i is
// Transparent.
std::uint8_t MaskByte(const std::uint8_t* Pixels, std::int32_t Count, std::uint8_t Transparent) {
    std::uint8_t bits = 0;
    for (std::int32_t i = 0; i < Count; ++i)
        bits = static_cast<std::uint8_t>(bits | ((Pixels[i] == Transparent ? 0x80 : 0) >> i));
    return bits;
}

// The same for a full group of eight, all compared at once in one 64-bit
// word: a byte equal to Transparent becomes 0 under the exclusive or; the
// zero test leaves its top bit set, exactly (no borrow crosses bytes); one
// multiplication gathers the eight top bits into the top byte, pixel 0 (the
// lowest byte) into bit 0x80.
std::uint8_t MaskByte8(const std::uint8_t* Pixels, std::uint64_t Broadcast) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kGather = 0x8040201008040201ULL;
    std::uint64_t word = 0;
    std::memcpy(&word, Pixels, sizeof word);
    const std::uint64_t x = word ^ Broadcast;
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    return static_cast<std::uint8_t>(((zero >> 7) * kGather) >> 56);
}

}  // namespace

bool TFrameMaskBits::MarkRow(std::int32_t Y, const std::uint8_t* Pixels, std::uint8_t Transparent) {
    std::uint8_t* row = Row(Y);
    std::uint8_t any = 0;
    std::int32_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t broadcast = Transparent * 0x0101010101010101ULL;
        for (; x + 8 <= FWidth; x += 8) {
            const std::uint8_t bits = MaskByte8(Pixels + x, broadcast);
            row[x / 8] = bits;
            any |= bits;
        }
    }
    for (; x < FWidth; x += 8) {
        const std::uint8_t bits = MaskByte(Pixels + x, std::min(8, FWidth - x), Transparent);
        row[x / 8] = bits;
        any |= bits;
    }
    return any != 0;
}

HBITMAP TFrameMaskBits::CreateMaskBitmap() const {
    return RequireGDIResult(CreateBitmap(FWidth, FHeight, 1, 1, FBits.data()));
}

TMaskCursor::TMaskCursor(std::uint8_t* Row, std::int32_t Width, std::int32_t Step) : FStep(Step) {
    if (Step > 0) {
        FByte = Row;
        FBit = 0x80;
    } else {
        // The last pixel: in the last byte that holds bits, as far right as
        // the width reaches.
        FByte = Row + (TFrameMaskBits::RowBitBytes(Width) - 1);
        FBit = static_cast<std::uint8_t>(1u << ((8 - Width % 8) % 8));
    }
}

}  // namespace gif
