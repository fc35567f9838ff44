#pragma once

// Helpers shared by the colour reduction tests: small bitmaps from literal
// pixels, and the indices and colour table of an 8-bit result.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Gdi.h"

namespace colortest {

struct Rgb {
    std::uint8_t R, G, B;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A 24-bit bitmap of Width x rows.size() / Width pixels, top row first.
inline std::unique_ptr<platform::TBitmap> MakeBitmap24(std::int32_t Width, const std::vector<Rgb>& Pixels) {
    auto bitmap = std::make_unique<platform::TBitmap>();
    bitmap->SetPixelFormat(platform::pf24bit);
    const auto height = static_cast<std::int32_t>(Pixels.size()) / Width;
    bitmap->SetSize(Width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(bitmap->ScanLine(y));
        for (std::int32_t x = 0; x < Width; ++x) {
            const Rgb& p = Pixels[static_cast<std::size_t>(y * Width + x)];
            row[3 * x] = p.B;
            row[3 * x + 1] = p.G;
            row[3 * x + 2] = p.R;
        }
    }
    return bitmap;
}

// Every pixel of a 24-bit bitmap, top row first.
inline std::vector<Rgb> Pixels24(platform::TBitmap& Bitmap) {
    std::vector<Rgb> pixels;
    for (std::int32_t y = 0; y < Bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(Bitmap.ScanLine(y));
        for (std::int32_t x = 0; x < Bitmap.Width(); ++x)
            pixels.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return pixels;
}

// Every pixel of an 8-bit bitmap, top row first.
inline std::vector<std::uint8_t> Indices8(platform::TBitmap& Bitmap) {
    std::vector<std::uint8_t> indices;
    for (std::int32_t y = 0; y < Bitmap.Height(); ++y) {
        const auto* row = static_cast<const std::uint8_t*>(Bitmap.ScanLine(y));
        indices.insert(indices.end(), row, row + Bitmap.Width());
    }
    return indices;
}

inline std::vector<platform::TRGBQuad> ColorTable(platform::TBitmap& Bitmap) {
    const platform::TDibImage* image = platform::BitmapImage(Bitmap.Handle());
    return image != nullptr ? image->ColorTable : std::vector<platform::TRGBQuad>{};
}

inline std::vector<platform::TPaletteEntry> PaletteEntries(platform::HPALETTE Palette) {
    std::vector<platform::TPaletteEntry> entries(platform::GetPaletteEntries(Palette, 0, 0, nullptr));
    platform::GetPaletteEntries(Palette, 0, static_cast<std::uint32_t>(entries.size()), entries.data());
    return entries;
}

// A file of the shared test data, or empty when the folder is absent.
inline std::string SharedFile(const std::string& RelativePath) {
    const std::string path = std::string(GIF_SHARED_TESTDATA) + "/" + RelativePath;
    return std::filesystem::exists(path) ? path : std::string{};
}

}  // namespace colortest
