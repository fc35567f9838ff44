#pragma once

#include "gifkit/Export.h"

// Every 16-bit field of a GIF stream (and of a bitmap file header) is stored
// low byte first.

#include <cstdint>

GIFKIT_PUBLIC_BEGIN

namespace gif {

constexpr std::uint16_t GetLE16(const std::uint8_t* Bytes) {
    return static_cast<std::uint16_t>(Bytes[0] | (Bytes[1] << 8));
}

constexpr void PutLE16(std::uint8_t* Bytes, std::uint16_t Value) {
    Bytes[0] = static_cast<std::uint8_t>(Value);
    Bytes[1] = static_cast<std::uint8_t>(Value >> 8);
}

}  // namespace gif

GIFKIT_PUBLIC_END
