#include "gif/render/FrameMask.h"

#include "gif/base/GIFException.h"

namespace gif {

TFrameMaskBits::TFrameMaskBits(std::int32_t Width, std::int32_t Height)
    : FWidth(Width),
      FHeight(Height),
      FStride(RowStride(Width)),
      FBits(static_cast<std::size_t>(FStride) * static_cast<std::size_t>(Height), 0) {}

bool TFrameMaskBits::MarkRow(std::int32_t Y, const std::uint8_t* Pixels, std::uint8_t Transparent) {
    std::uint8_t* row = Row(Y);
    std::uint8_t any = 0;
    std::int32_t x = 0;
    // Eight pixels make one byte: built in a register, stored once.
    for (; x + 8 <= FWidth; x += 8) {
        std::uint8_t bits = 0;
        for (std::int32_t i = 0; i < 8; ++i)
            bits = static_cast<std::uint8_t>(bits | ((Pixels[x + i] == Transparent ? 0x80 : 0) >> i));
        row[x / 8] = bits;
        any |= bits;
    }
    if (x < FWidth) {
        std::uint8_t bits = 0;
        for (std::int32_t i = 0; x + i < FWidth; ++i)
            bits = static_cast<std::uint8_t>(bits | ((Pixels[x + i] == Transparent ? 0x80 : 0) >> i));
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
