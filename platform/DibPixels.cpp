#include "platform/DibPixels.h"

namespace platform {

std::uint32_t DibReadRaw(const TDibImage& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = image.Row(y);
    switch (image.BitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) != 0 ? (row[x >> 1] & 0x0Fu) : static_cast<std::uint32_t>(row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    case 24: {
        const std::uint8_t* p = row + 3 * x;
        return RGB(p[2], p[1], p[0]);
    }
    default: {
        const std::uint8_t* p = row + 4 * x;
        return RGB(p[2], p[1], p[0]);
    }
    }
}

void DibWriteRaw(TDibImage& image, std::int32_t x, std::int32_t y, std::uint32_t raw) {
    std::uint8_t* row = image.Row(y);
    switch (image.BitCount) {
    case 1: {
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>((raw & 1) != 0 ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        break;
    }
    case 4: {
        std::uint8_t& byte = row[x >> 1];
        byte = (x & 1) != 0 ? static_cast<std::uint8_t>((byte & 0xF0) | (raw & 0x0F))
                            : static_cast<std::uint8_t>((byte & 0x0F) | ((raw & 0x0F) << 4));
        break;
    }
    case 8: row[x] = static_cast<std::uint8_t>(raw); break;
    case 16:
        row[2 * x] = static_cast<std::uint8_t>(raw);
        row[2 * x + 1] = static_cast<std::uint8_t>(raw >> 8);
        break;
    case 24: {
        std::uint8_t* p = row + 3 * x;
        p[0] = GetBValue(raw);
        p[1] = GetGValue(raw);
        p[2] = GetRValue(raw);
        break;
    }
    default: {
        std::uint8_t* p = row + 4 * x;
        p[0] = GetBValue(raw);
        p[1] = GetGValue(raw);
        p[2] = GetRValue(raw);
        p[3] = 0;
        break;
    }
    }
}

std::uint32_t DibRawMask(const TDibImage& image) {
    switch (image.BitCount) {
    case 1: return 0x1;
    case 4: return 0xF;
    case 8: return 0xFF;
    case 16: return 0xFFFF;
    default: return 0xFFFFFF;
    }
}

std::uint8_t WidenChannel(std::uint32_t value, int bits) {
    std::uint32_t v = value << (8 - bits);
    v |= v >> bits;
    return static_cast<std::uint8_t>(v);
}

}  // namespace platform
