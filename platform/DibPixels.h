#pragma once

// Pixel-level access to a TDibImage: raw pixel values in the image's own
// format, their colours, and the exact nearest-entry search over a palette.
// The object layer's blits and the bitmap's format conversions share them.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Colors.h"
#include "platform/Dib.h"

namespace platform {

// A pixel's raw value in its image's own format: a bit (monochrome), a
// palette index, a packed 16-bit value, or 0x00BBGGRR for 24 and 32 bits.
std::uint32_t DibReadRaw(const TDibImage& image, std::int32_t x, std::int32_t y);
void DibWriteRaw(TDibImage& image, std::int32_t x, std::int32_t y, std::uint32_t raw);
// The bits a raw value of this image can hold.
std::uint32_t DibRawMask(const TDibImage& image);
// Widens a channel of the given bit count to 8 bits by replicating its high
// bits, so that the channel's maximum becomes 255.
std::uint8_t WidenChannel(std::uint32_t value, int bits);

// Exact nearest-entry search over a palette, with a lock-free cache of recent
// answers so that mapping a whole picture colour by colour stays cheap.
class TNearestColorSearch {
public:
    explicit TNearestColorSearch(std::vector<TPaletteEntry> entries) : FEntries(std::move(entries)) {
        FByGreen.resize(FEntries.size());
        for (std::size_t i = 0; i < FEntries.size(); ++i)
            FByGreen[i] = static_cast<std::uint16_t>(i);
        std::stable_sort(FByGreen.begin(), FByGreen.end(), [this](std::uint16_t a, std::uint16_t b) {
            return FEntries[a].peGreen < FEntries[b].peGreen;
        });
    }

    const std::vector<TPaletteEntry>& Entries() const { return FEntries; }

    std::uint32_t Nearest(COLORREF color) {
        color &= 0xFFFFFF;
        if (FEntries.empty())
            return 0;
        const std::size_t slot = Hash(color);
        std::atomic<std::uint64_t>* cache = Cache();
        const std::uint64_t cached = cache[slot].load(std::memory_order_relaxed);
        if ((cached & kValid) != 0 && (cached & 0xFFFFFF) == color)
            return static_cast<std::uint32_t>((cached >> 24) & 0xFFFF);
        const std::uint32_t index = Search(color);
        cache[slot].store(kValid | (static_cast<std::uint64_t>(index) << 24) | color, std::memory_order_relaxed);
        return index;
    }

private:
    static constexpr std::uint64_t kValid = std::uint64_t{1} << 63;
    static constexpr std::size_t kCacheSize = 1 << 14;

    static std::size_t Hash(COLORREF color) {
        return static_cast<std::size_t>((color * 2654435761u) >> 18) & (kCacheSize - 1);
    }

    std::atomic<std::uint64_t>* Cache() {
        std::call_once(FCacheOnce, [this] {
            FCache = std::make_unique<std::atomic<std::uint64_t>[]>(kCacheSize);
            for (std::size_t i = 0; i < kCacheSize; ++i)
                FCache[i].store(0, std::memory_order_relaxed);
        });
        return FCache.get();
    }

    // Walks outwards from the entries of the closest green, stopping in a
    // direction once the green difference alone exceeds the best distance.
    std::uint32_t Search(COLORREF color) const {
        const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
        const auto start = static_cast<std::size_t>(
            std::lower_bound(FByGreen.begin(), FByGreen.end(), g,
                             [this](std::uint16_t i, int value) { return FEntries[i].peGreen < value; }) -
            FByGreen.begin());
        std::int64_t best = INT64_MAX;
        std::uint32_t bestIndex = 0;
        auto consider = [&](std::uint16_t i) {
            const TPaletteEntry& e = FEntries[i];
            const int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
            const std::int64_t d = dr * dr + dg * dg + db * db;
            if (d < best || (d == best && i < bestIndex)) {
                best = d;
                bestIndex = i;
            }
        };
        std::size_t up = start;
        std::size_t down = start;
        bool upOpen = up < FByGreen.size();
        bool downOpen = down > 0;
        while (upOpen || downOpen) {
            if (upOpen) {
                const int dg = FEntries[FByGreen[up]].peGreen - g;
                if (static_cast<std::int64_t>(dg) * dg > best) {
                    upOpen = false;
                } else {
                    consider(FByGreen[up]);
                    upOpen = ++up < FByGreen.size();
                }
            }
            if (downOpen) {
                const int dg = g - FEntries[FByGreen[down - 1]].peGreen;
                if (static_cast<std::int64_t>(dg) * dg > best) {
                    downOpen = false;
                } else {
                    consider(FByGreen[down - 1]);
                    downOpen = --down > 0;
                }
            }
        }
        return bestIndex;
    }

    std::vector<TPaletteEntry> FEntries;
    std::vector<std::uint16_t> FByGreen;
    std::once_flag FCacheOnce;
    std::unique_ptr<std::atomic<std::uint64_t>[]> FCache;
};

// Colour conversions for one bitmap, with a cache for nearest palette entries.
class TDibFormat {
public:
    explicit TDibFormat(const TDibImage& image) : FImage(image) {
        FMono = image.BitCount == 1 && image.ColorTable.empty();
        FPaletted = image.BitCount <= 8 && !FMono;
        if (FPaletted) {
            std::vector<TPaletteEntry> entries;
            for (const TRGBQuad& q : image.ColorTable)
                entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
            if (entries.empty())
                entries.push_back({0, 0, 0, 0});
            FSearch = std::make_unique<TNearestColorSearch>(std::move(entries));
        }
        F565 = image.BitCount == 16 && image.GreenMask == kMask565Green;
    }

    bool Monochrome() const { return FMono; }
    bool Paletted() const { return FPaletted; }

    COLORREF ToColor(std::uint32_t raw) const {
        if (FMono)
            return raw != 0 ? 0xFFFFFF : 0;
        if (FPaletted) {
            if (raw >= FImage.ColorTable.size())
                return 0;
            const TRGBQuad& q = FImage.ColorTable[raw];
            return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        if (FImage.BitCount == 16) {
            if (F565)
                return RGB(WidenChannel((raw >> 11) & 31, 5), WidenChannel((raw >> 5) & 63, 6), WidenChannel(raw & 31, 5));
            return RGB(WidenChannel((raw >> 10) & 31, 5), WidenChannel((raw >> 5) & 31, 5), WidenChannel(raw & 31, 5));
        }
        return raw;
    }

    std::uint32_t FromColor(COLORREF color) const {
        color &= 0xFFFFFF;
        if (FMono) {
            const int luminance = (GetRValue(color) * 30 + GetGValue(color) * 59 + GetBValue(color) * 11) / 100;
            return luminance >= 128 ? 1 : 0;
        }
        if (FPaletted)
            return FSearch->Nearest(color);
        if (FImage.BitCount == 16) {
            if (F565)
                return ((GetRValue(color) >> 3) << 11) | ((GetGValue(color) >> 2) << 5) | (GetBValue(color) >> 3);
            return ((GetRValue(color) >> 3) << 10) | ((GetGValue(color) >> 3) << 5) | (GetBValue(color) >> 3);
        }
        return color;
    }

private:
    const TDibImage& FImage;
    bool FMono = false;
    bool FPaletted = false;
    bool F565 = false;
    std::unique_ptr<TNearestColorSearch> FSearch;
};

}  // namespace platform
