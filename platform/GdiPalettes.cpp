// Palettes: making and copying them, the queries on their entries (with a
// per-thread memo that keeps the per-pixel query off the table's lock), and
// selecting and realizing them in a device context.

#include "gifkit/platform/Gdi.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/platform/GdiTable.h"

namespace platform {

using namespace gdi_detail;

HPALETTE CreatePalette(std::span<const TPaletteEntry> entries) {
    if (entries.empty() || entries.size() > 1024)
        return Fail(), nullptr;
    return AsHandle<HPALETTE>(
        T().Add(std::make_shared<PaletteObject>(std::vector<TPaletteEntry>(entries.begin(), entries.end()))));
}

HPALETTE CreatePalette(const TMaxLogPalette& palette) {
    // Checked before the span is formed, because this count decides how far palPalEntry is read. A
    // count of 0 passes here and is refused by the span overload.
    if (palette.palNumEntries > 256)
        return Fail(), nullptr;
    return CreatePalette(std::span<const TPaletteEntry>(palette.palPalEntry, palette.palNumEntries));
}

namespace {
// One remembered lookup per thread keeps the per-pixel palette query from
// taking the table's lock; any deletion invalidates it.
struct PaletteMemo {
    HPALETTE handle = nullptr;
    std::uint64_t generation = ~std::uint64_t{0};
    std::shared_ptr<PaletteObject> palette;
};

PaletteObject* FindPalette(HPALETTE handle) {
    thread_local PaletteMemo memo;
    // The generation has to be read before the lookup. If another thread deletes the palette in
    // between or just after, the memo carries the older number and the next call misses; read
    // afterwards, it could pair a deleted palette with the current generation.
    const std::uint64_t generation = T().Generation();
    // A failed lookup leaves memo.palette null and so is not remembered: the next call asks the
    // table again, which sets the last error again.
    if (memo.handle == handle && memo.generation == generation && memo.palette)
        return memo.palette.get();
    memo.palette = T().Find<PaletteObject>(AsObject(handle), Kind::Palette);
    memo.handle = handle;
    memo.generation = generation;
    // The memo owns the reference behind this raw pointer, so the pointer holds until the same
    // thread's next FindPalette call that misses.
    return memo.palette.get();
}
}  // namespace

std::uint32_t GetPaletteEntries(HPALETTE palette, std::uint32_t start, std::uint32_t count, TPaletteEntry* entries) {
    PaletteObject* found = FindPalette(palette);
    if (found == nullptr)
        return 0;
    const auto& all = found->search.Entries();
    if (entries == nullptr)
        return static_cast<std::uint32_t>(all.size());
    if (start >= all.size())
        return 0;
    // The test above keeps the subtraction from wrapping. With 256 entries, start 250 and count
    // 10, n is min(10, 6) = 6.
    const auto n = std::min<std::size_t>(count, all.size() - start);
    std::copy_n(all.begin() + start, n, entries);
    return static_cast<std::uint32_t>(n);
}

std::uint32_t GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    PaletteObject* found = FindPalette(palette);
    if (found == nullptr)
        return CLR_INVALID;
    return found->search.Nearest(color);
}

HPALETTE CreateHalftonePalette(HDC dc) {
    if (dc != nullptr && !FindDc(dc))
        return nullptr;
    // Ten default colours, a 6 x 6 x 6 cube, 20 greys and the other ten default colours make 10 +
    // 216 + 20 + 10 = 256 entries. The cube colour (r, g, b) lands at index 10 + 36r + 6g + b.
    std::vector<TPaletteEntry> entries(std::begin(kDefaultColors), std::begin(kDefaultColors) + 10);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                   static_cast<std::uint8_t>(b * 51), 0});
    for (int i = 1; i <= 20; ++i) {
        // Runs from 255 / 21 = 12 to 5100 / 21 = 242, so black and white, already in the cube, are
        // not repeated.
        const auto level = static_cast<std::uint8_t>(i * 255 / 21);
        entries.push_back({level, level, level, 0});
    }
    entries.insert(entries.end(), std::begin(kDefaultColors) + 10, std::end(kDefaultColors));
    return CreatePalette(entries);
}

HPALETTE CopyPalette(HPALETTE palette) {
    if (palette == nullptr)
        return nullptr;
    PaletteObject* found = FindPalette(palette);
    if (found == nullptr)
        return nullptr;
    return CreatePalette(found->search.Entries());
}

HPALETTE SystemPalette16() { return T().systemPalette16; }

HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool) {
    auto found = FindDc(dc);
    // Both handles are checked before anything changes. The context stores just the handle, which
    // does not keep the palette object alive.
    if (!found || !T().Find<PaletteObject>(AsObject(palette), Kind::Palette))
        return nullptr;
    const HPALETTE previous = found->palette;
    found->palette = palette;
    return previous;
}

std::uint32_t RealizePalette(HDC dc) {
    auto found = FindDc(dc);
    if (!found)
        return GDI_ERROR;
    // A true-colour surface maps nothing into a hardware palette.
    if (T().screenBits.load() > 8)
        return 0;
    PaletteObject* palette = FindPalette(found->palette);
    return palette != nullptr ? static_cast<std::uint32_t>(palette->search.Entries().size()) : 0;
}

}  // namespace platform
