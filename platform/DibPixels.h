#pragma once

#include "gifkit/Export.h"

// Pixel-level access to a TDibImage: raw pixel values in the image's own
// format, their colours, and the exact nearest-entry search over a palette.
// The object layer's blits and the bitmap's format conversions share them.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gifkit/platform/Colors.h"
#include "gifkit/platform/Dib.h"

GIFKIT_PUBLIC_BEGIN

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

// Exact nearest-entry search over a palette: least squared RGB distance, the
// lowest index on a tie. Colour space is cut into 32 x 32 x 32 cells; the
// first query in a cell lists the entries that can be nearest to any colour
// in it (those whose least distance to the cell is within the smallest
// greatest distance of any entry), and later queries there scan only those.
// A cell's list is drawn from the list of the larger cell around it (16^3,
// then 4^3 cells), which holds every entry the smaller cell can need.
// A direct-mapped cache of recent answers sits in front. Both fill lazily and
// without locks, so painter threads may query the same palette.
class TNearestColorSearch {
public:
    explicit TNearestColorSearch(std::vector<TPaletteEntry> entries);
    ~TNearestColorSearch();
    TNearestColorSearch(const TNearestColorSearch&) = delete;
    TNearestColorSearch& operator=(const TNearestColorSearch&) = delete;

    const std::vector<TPaletteEntry>& Entries() const { return FEntries; }
    std::uint32_t Nearest(COLORREF color);

private:
    // Cells of 64, 16 and 8 levels a side; queries scan the smallest.
    static constexpr int kLevels = 3;
    static constexpr int kLevelBits[kLevels] = {2, 4, 5};
    static constexpr std::size_t kCacheSize = std::size_t{1} << 14;

    // A cell's entries with their colours inline, so a scan reads one array.
    struct Candidate {
        std::uint8_t r, g, b;
        std::uint16_t index;
    };
    using Candidates = std::vector<Candidate>;
    // The list of the cell of the given size that holds color, made on first
    // use from the list that Enclosing answers (the enclosing cell's, or all
    // entries for the largest cells); Enclosing is called only then.
    template <class Enclosing>
    const Candidates& CellCandidates(std::atomic<Candidates*>* cells, int bits, COLORREF color, Enclosing from);
    // The list of color's cell at the given level (-1: all entries).
    const Candidates& LevelCandidates(int level, COLORREF color);
    Candidates ComputeCandidates(const int low[3], int side, const Candidates& from) const;

    std::vector<TPaletteEntry> FEntries;
    std::once_flag FInitOnce;
    std::unique_ptr<std::atomic<std::uint64_t>[]> FCache;
    std::unique_ptr<std::atomic<Candidates*>[]> FLevels[kLevels];
    Candidates FAll;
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
                return RGB(WidenChannel((raw >> 11) & 31, 5), WidenChannel((raw >> 5) & 63, 6),
                           WidenChannel(raw & 31, 5));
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

GIFKIT_PUBLIC_END
