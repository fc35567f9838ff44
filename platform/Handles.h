#pragma once

#include "gifkit/Export.h"

// One move-only owner for every kind of handle the platform hands out: GDI
// objects, device contexts, events. Whichever way a scope ends, errors
// included, the handle goes back the way its kind requires. Each kind names
// its release in a small traits type beside the functions that make it
// (platform/Gdi.h, platform/SyncObjs.h).

#include <utility>

GIFKIT_PUBLIC_BEGIN

namespace platform {

// Traits provides `static void Free(H)`, called for a held handle that is
// not null.
template <class H, class Traits>
class THandleHolder {
public:
    THandleHolder() = default;
    explicit THandleHolder(H Handle) noexcept : FHandle(Handle) {}
    ~THandleHolder() { Reset(); }

    THandleHolder(THandleHolder&& Other) noexcept : FHandle(Other.Release()) {}
    THandleHolder& operator=(THandleHolder&& Other) noexcept {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }
    THandleHolder(const THandleHolder&) = delete;
    THandleHolder& operator=(const THandleHolder&) = delete;

    H Get() const noexcept { return FHandle; }
    explicit operator bool() const noexcept { return FHandle != nullptr; }

    // Hands the handle to the caller, who releases it from then on.
    H Release() noexcept { return std::exchange(FHandle, nullptr); }

    // Releases the held handle, if any, and holds Handle instead.
    void Reset(H Handle = nullptr) noexcept {
        if (FHandle != nullptr)
            Traits::Free(FHandle);
        FHandle = Handle;
    }

private:
    H FHandle = nullptr;
};

}  // namespace platform

GIFKIT_PUBLIC_END
