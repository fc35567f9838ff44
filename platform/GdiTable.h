/*
 * Keeps the objects that handles name in one locked map from handle value to shared pointer. Add
 * stores an object and answers its handle; the typed Find checks the stored kind before the
 * downcast, and FindBitmap and FindDc wrap it. A lookup shares ownership, so an object in use
 * outlives its removal from the table. Remove also advances a generation number, readable without
 * the lock, that tells callers whether a remembered lookup may be stale. The map, the live count
 * and the quota share one mutex.
 */
#pragma once

#include "gifkit/Export.h"

// Internal to the object layer, not part of its public contract (that is
// platform/Gdi.h): the objects that handles name, the process-wide table that
// holds them and the helpers around it, shared by the sources that make up the
// layer so that each of them can keep to one part of it.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gifkit/platform/DibPixels.h"
#include "gifkit/platform/Gdi.h"
#include "gifkit/platform/SysUtils.h"

GIFKIT_PUBLIC_BEGIN

namespace platform::gdi_detail {

enum class Kind : std::uint8_t { Palette, Bitmap, Brush, Dc, Icon };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Kind kind;
    // Stock objects stay out of the live count and the quota. Set this before Add and leave it
    // alone afterwards: Add and Remove both read it, and a change in between would unbalance
    // FLive.
    bool stock = false;
};

struct PaletteObject : Object {
    explicit PaletteObject(std::vector<TPaletteEntry> entries) : Object(Kind::Palette), search(std::move(entries)) {}
    TNearestColorSearch search;
};

struct BitmapObject : Object {
    explicit BitmapObject(TDibImage im, bool isDib) : Object(Kind::Bitmap), image(std::move(im)), dib(isDib) {}
    TDibImage image;
    bool dib;
    HDC selectedIn = nullptr;
    // One bit per pixel alone is not enough: a two-colour image with its own colour table is not
    // monochrome in this sense.
    bool Monochrome() const { return image.BitCount == 1 && image.ColorTable.empty(); }
};

struct BrushObject : Object {
    BrushObject(COLORREF c, bool isNull) : Object(Kind::Brush), color(c), null(isNull) {}
    COLORREF color;
    bool null;
};

struct DcObject : Object {
    explicit DcObject(bool isMemory) : Object(Kind::Dc), memory(isMemory) {}
    bool memory;
    // Selected objects are held as handles, not as references, so they have to be looked up again
    // at use.
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;
    HBRUSH brush = nullptr;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    // A window context owns its bitmap (the surface) and reports drawings.
    bool window = false;
    TSurfaceDamageEvent damage;
};

struct IconObject : Object {
    IconObject(TDibImage c, TDibImage m) : Object(Kind::Icon), color(std::move(c)), mask(std::move(m)) {}
    TDibImage color;
    TDibImage mask;
};

inline constexpr TPaletteEntry kDefaultColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// The process-wide object table. Handles are never reused, so a stale handle
// is recognised as naming nothing.
class Table {
public:
    static Table& Instance() {
        static Table table;
        return table;
    }

    // Answers null, with the last error ENOMEM, when the process already
    // holds as many objects as its quota allows.
    HGDIOBJ Add(std::shared_ptr<Object> object) {
        std::lock_guard lock(FMutex);
        if (!object->stock) {
            // With a quota of 100, the object that would be the 101st is refused. Lowering the
            // quota below FLive removes nothing; it just blocks further additions.
            if (FLive >= FQuota) {
                SetLastError(ENOMEM);
                return nullptr;
            }
            ++FLive;
        }
        // Stepping before use makes the first handle 0x10004 and keeps 0 free to mean no object.
        FNext += 4;
        FObjects.emplace(FNext, std::move(object));
        return reinterpret_cast<HGDIOBJ>(FNext);
    }

    std::shared_ptr<Object> Find(HGDIOBJ handle) const {
        std::lock_guard lock(FMutex);
        const auto it = FObjects.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == FObjects.end() ? nullptr : it->second;
    }

    template <class T>
    std::shared_ptr<T> Find(HGDIOBJ handle, Kind kind) const {
        auto object = Find(handle);
        if (!object || object->kind != kind) {
            SetLastError(EINVAL);
            return nullptr;
        }
        // The cast is unchecked, so T has to be the type whose constructor sets this kind.
        return std::static_pointer_cast<T>(object);
    }

    bool Remove(HGDIOBJ handle) {
        // Declared outside the locked block so that, if this was the last reference, the object is
        // destroyed after the mutex is released; freeing a large image then holds up no other
        // thread.
        std::shared_ptr<Object> removed;
        {
            std::lock_guard lock(FMutex);
            const auto it = FObjects.find(reinterpret_cast<std::uintptr_t>(handle));
            if (it == FObjects.end())
                return false;
            removed = std::move(it->second);
            if (!removed->stock)
                --FLive;
            FObjects.erase(it);
            // Advanced under the lock, after the erase. The release order pairs with the acquire
            // in Generation(): a thread that sees the new number misses its memo and finds the
            // handle gone.
            FGeneration.fetch_add(1, std::memory_order_release);
        }
        return true;
    }

    std::int32_t LiveCount() const {
        std::lock_guard lock(FMutex);
        return FLive;
    }

    std::int32_t SetQuota(std::int32_t quota) {
        std::lock_guard lock(FMutex);
        return std::exchange(FQuota, quota);
    }

    std::uint64_t Generation() const { return FGeneration.load(std::memory_order_acquire); }

    HPALETTE defaultPalette = nullptr;
    HPALETTE systemPalette16 = nullptr;
    HBITMAP defaultBitmap = nullptr;
    HDC screenDc = nullptr;
    HBRUSH stockBrushes[6] = {};
    std::atomic<std::int32_t> screenBits{32};

private:
    Table();

    mutable std::mutex FMutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> FObjects;
    std::uintptr_t FNext = 0x10000;
    std::int32_t FLive = 0;
    std::int32_t FQuota = kNoGdiObjectQuota;
    std::atomic<std::uint64_t> FGeneration{0};
};

inline Table& T() { return Table::Instance(); }

template <class H>
std::shared_ptr<BitmapObject> FindBitmap(H h) {
    return T().Find<BitmapObject>(AsObject(h), Kind::Bitmap);
}
inline std::shared_ptr<DcObject> FindDc(HDC h) { return T().Find<DcObject>(AsObject(h), Kind::Dc); }

inline bool Fail(int error = EINVAL) {
    SetLastError(static_cast<std::uint32_t>(error));
    return false;
}

inline bool SaneSize(std::int32_t width, std::int32_t height) {
    // The product is taken in 64 bits: 65536 x 32768 is 2147483648, one more than a 32-bit int
    // holds.
    return width > 0 && height > 0 && width <= kMaxDibDimension && height <= kMaxDibDimension &&
           static_cast<std::int64_t>(width) * height <= kMaxDibPixels;
}

}  // namespace platform::gdi_detail

GIFKIT_PUBLIC_END
