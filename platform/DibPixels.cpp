/*
 * Moves single pixels between a DIB's packed rows and plain integers, and finds the palette entry
 * nearest to a colour. A query tries a cache first; on a miss it scans the candidate list of the
 * smallest cell around the colour, which is filtered from the lists of larger cells. Finished
 * lists stay in place until the destructor, so references to them hold while other threads fill
 * more cells. The pixel functions check no bounds: x and y must lie inside the image.
 */
#include "gifkit/platform/DibPixels.h"

#include <array>
#include <cassert>
#include <climits>
#include <cstdlib>

namespace platform {

std::uint32_t DibReadRaw(const TDibImage& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = image.Row(y);
    switch (image.BitCount) {
    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) != 0 ? (row[x >> 1] & 0x0Fu) : static_cast<std::uint32_t>(row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8));
    case 24: {
        const std::uint8_t* p = row + 3 * x;
        // Bytes are stored blue first, while RGB puts red in the low byte, hence the swap.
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
        // Depths under 8 bits rewrite a byte that neighbouring pixels share, so their bits must be
        // kept, and two threads must not write into one byte at once.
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
        // Raw values carry no fourth byte, so a write clears whatever was there.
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
    // One OR fills the freed low bits when bits is 4 to 8; value must fit in bits. With 5 bits, 31
    // gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
    std::uint32_t v = value << (8 - bits);
    v |= v >> bits;
    return static_cast<std::uint8_t>(v);
}

TNearestColorSearch::TNearestColorSearch(std::vector<TPaletteEntry> entries) : FEntries(std::move(entries)) {
    assert(FEntries.size() <= 1024 && "palettes hold at most 1024 entries");
    FAll.reserve(FEntries.size());
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        FAll.push_back({FEntries[i].peRed, FEntries[i].peGreen, FEntries[i].peBlue, static_cast<std::uint16_t>(i)});
}

TNearestColorSearch::~TNearestColorSearch() {
    // A level is still null if no query has needed it. The cells own their lists through raw
    // pointers, and no query may be running by now.
    for (int level = 0; level < kLevels; ++level)
        if (FLevels[level])
            for (std::size_t i = 0; i < (std::size_t{1} << (3 * kLevelBits[level])); ++i)
                std::unique_ptr<Candidates>(FLevels[level][i].load(std::memory_order_relaxed)).reset();
}

template <class Enclosing>
const TNearestColorSearch::Candidates& TNearestColorSearch::CellCandidates(std::atomic<Candidates*>* cells, int bits,
                                                                           COLORREF color, Enclosing from) {
    const int shift = 8 - bits;
    const int r = GetRValue(color) >> shift, g = GetGValue(color) >> shift, b = GetBValue(color) >> shift;
    // With 5 bits, red 255, green 0 and blue 8 become 31, 0 and 1: cell 31 * 1024 + 1 = 31745.
    const std::size_t cell = (static_cast<std::size_t>(r) << (2 * bits)) | (static_cast<std::size_t>(g) << bits) |
                             static_cast<std::size_t>(b);
    if (Candidates* ready = cells[cell].load(std::memory_order_acquire))
        return *ready;
    const int low[3] = {r << shift, g << shift, b << shift};
    auto fresh = std::make_unique<Candidates>(ComputeCandidates(low, 1 << shift, from()));
    Candidates* expected = nullptr;
    // Threads may build the same list at once; the first to store it hands ownership to the cell.
    // A loser's copy dies with fresh, and expected then points to the winner's equal list.
    if (cells[cell].compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return *fresh.release();
    return *expected;  // another thread listed this cell first
}

const TNearestColorSearch::Candidates& TNearestColorSearch::LevelCandidates(int level, COLORREF color) {
    if (level < 0)
        return FAll;
    return CellCandidates(FLevels[level].get(), kLevelBits[level], color,
                          [&]() -> const Candidates& { return LevelCandidates(level - 1, color); });
}

std::uint32_t TNearestColorSearch::Nearest(COLORREF color) {
    color &= 0xFFFFFF;
    if (FEntries.empty())
        return 0;
    std::call_once(FInitOnce, [this] {
        FCache = std::make_unique<std::atomic<std::uint64_t>[]>(kCacheSize);
        for (std::size_t i = 0; i < kCacheSize; ++i)
            FCache[i].store(0, std::memory_order_relaxed);
        for (int level = 0; level < kLevels; ++level) {
            const std::size_t count = std::size_t{1} << (3 * kLevelBits[level]);
            FLevels[level] = std::make_unique<std::atomic<Candidates*>[]>(count);
            for (std::size_t i = 0; i < count; ++i)
                FLevels[level][i].store(nullptr, std::memory_order_relaxed);
        }
    });
    // A cache entry holds a valid bit, the index and the colour in one word,
    // so a reader never sees half of another writer's entry.
    constexpr std::uint64_t kValid = std::uint64_t{1} << 63;
    // The shift leaves the top 14 bits of the 32-bit product, matching 2^14 slots, so it must
    // change with kCacheSize. Colours that share a slot replace each other, which costs a new scan
    // but no wrong answer.
    const std::size_t slot = static_cast<std::size_t>((color * 2654435761u) >> 18) & (kCacheSize - 1);
    const std::uint64_t cached = FCache[slot].load(std::memory_order_relaxed);
    // Without the valid bit an empty slot would pass for a stored answer to black.
    if ((cached & kValid) != 0 && (cached & 0xFFFFFF) == color)
        return static_cast<std::uint32_t>((cached >> 24) & 0xFFFF);

    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = INT32_MAX;
    std::uint32_t bestIndex = 0;
    // Candidates are in index order, so the first of equal distances wins.
    const Candidates& cell = LevelCandidates(kLevels - 1, color);
    for (const Candidate& c : cell) {
        const int dr = c.r - r, dg = c.g - g, db = c.b - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            bestIndex = c.index;
        }
    }
    FCache[slot].store(kValid | (static_cast<std::uint64_t>(bestIndex) << 24) | color, std::memory_order_relaxed);
    return bestIndex;
}

// An entry can be nearest to some colour of the cell only if its least
// distance to the cell is no more than the greatest distance of the entry
// that is worst-case closest. Kept in index order for the tie rule.
TNearestColorSearch::Candidates TNearestColorSearch::ComputeCandidates(const int low[3], int side,
                                                                       const Candidates& from) const {
    // Palettes hold at most 1024 entries.
    std::array<int, 1024> least;
    // Example with low 0 and side 8: entry (0,0,0) has greatest distance 3 * 49 = 147. Entry
    // (16,0,0) is at least 9 * 9 = 81 away and stays; (20,0,0) is at least 13 * 13 = 169 away and
    // goes.
    int threshold = INT32_MAX;
    for (std::size_t n = 0; n < from.size(); ++n) {
        const int v[3] = {from[n].r, from[n].g, from[n].b};
        int minimum = 0, maximum = 0;
        for (int k = 0; k < 3; ++k) {
            const int lo = low[k], hi = low[k] + side - 1;
            // Branch-free: which side of the cell an entry lies on is random.
            const int below = std::max(0, std::max(lo - v[k], v[k] - hi));
            const int far = std::max(v[k] - lo, hi - v[k]);
            minimum += below * below;
            maximum += far * far;
        }
        least[n] = minimum;
        threshold = std::min(threshold, maximum);
    }
    const auto kept =
        static_cast<std::size_t>(std::count_if(least.begin(), least.begin() + static_cast<std::ptrdiff_t>(from.size()),
                                               [threshold](int d) { return d <= threshold; }));
    Candidates candidates;
    candidates.reserve(kept);
    // Equality is admitted so that an entry that merely ties can still win by its lower index.
    for (std::size_t n = 0; n < from.size(); ++n)
        if (least[n] <= threshold)
            candidates.push_back(from[n]);
    return candidates;
}

}  // namespace platform
