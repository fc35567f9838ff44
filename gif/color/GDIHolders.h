#pragma once

// Move-only owners of GDI objects, so that every path out of a routine,
// errors included, gives back what it took.

#include <utility>

#include "gif/base/PlatformGraphics.h"

namespace gif {

// Owns a palette, bitmap or other object that DeleteObject frees. Stock
// objects may be held too: deleting them does nothing.
template <class H>
class TGDIObjectHolder {
public:
    TGDIObjectHolder() = default;
    explicit TGDIObjectHolder(H Handle) : FHandle(Handle) {}
    ~TGDIObjectHolder() { Reset(); }

    TGDIObjectHolder(TGDIObjectHolder&& Other) noexcept : FHandle(Other.Release()) {}
    TGDIObjectHolder& operator=(TGDIObjectHolder&& Other) noexcept {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }
    TGDIObjectHolder(const TGDIObjectHolder&) = delete;
    TGDIObjectHolder& operator=(const TGDIObjectHolder&) = delete;

    H Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }

    // Hands the object to the caller, who deletes it from then on.
    H Release() { return std::exchange(FHandle, nullptr); }

    void Reset(H Handle = nullptr) {
        if (FHandle != nullptr)
            DeleteObject(AsObject(FHandle));
        FHandle = Handle;
    }

private:
    H FHandle = nullptr;
};

using TPaletteHolder = TGDIObjectHolder<HPALETTE>;

// The device context of a window (null: the screen) from GetDC, given back
// with ReleaseDC.
class TWindowDCHolder {
public:
    explicit TWindowDCHolder(void* Window) : FWindow(Window), FDC(GetDC(Window)) {}
    ~TWindowDCHolder() {
        if (FDC != nullptr)
            ReleaseDC(FWindow, FDC);
    }
    TWindowDCHolder(TWindowDCHolder&& Other) noexcept
        : FWindow(Other.FWindow), FDC(std::exchange(Other.FDC, nullptr)) {}
    TWindowDCHolder& operator=(TWindowDCHolder&&) = delete;
    TWindowDCHolder(const TWindowDCHolder&) = delete;
    TWindowDCHolder& operator=(const TWindowDCHolder&) = delete;

    HDC Get() const { return FDC; }

private:
    void* FWindow;
    HDC FDC;
};

}  // namespace gif
