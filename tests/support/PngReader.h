#pragma once

// A tiny libpng wrapper for reading reference images in tests.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TPngImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Red, green, blue, alpha per pixel, rows top-down without padding.
    std::vector<std::uint8_t> Rgba;

    const std::uint8_t* Pixel(std::int32_t x, std::int32_t y) const {
        return Rgba.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)) * 4;
    }
};

// Reads any PNG as 8-bit RGBA. Throws std::runtime_error with libpng's
// message when the file cannot be read.
TPngImage ReadPng(const std::string& fileName);

}  // namespace testsupport
