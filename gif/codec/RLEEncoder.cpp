/*
 * Pixels are gathered into runs of one colour, and EmitRun picks the cheapest way to code each
 * from the state of the decoder's table. The codes then pass through EmitCounted, which widens
 * them and forces clear codes by the count since the last clear. That count, the known run and
 * FClearPending are shared state, so a clear in the middle of a run changes how its remainder is
 * coded.
 */
#include "gifkit/gif/codec/RLEEncoder.h"

namespace gif {

std::int64_t TRLEEncoder::IntSqrt(std::int64_t x) {
    if (x < 2)
        return x;
    std::int64_t r = 1;
    for (std::int64_t v = x; v != 0; v /= 4)
        r *= 2;
    // Newton's steps descend from a power of two above the root. For 15, r goes 4, 3, and the next
    // step gives 4 again, so r + 1 also ends the loop.
    for (;;) {
        const std::int64_t a = (x / r + r) / 2;
        if (a == r || a == r + 1)
            return r;
        r = a;
    }
}

std::int64_t TRLEEncoder::RunCodeCost(std::int64_t Count, std::int64_t n) {
    const std::int64_t perTriangle = n * (n + 1) / 2;
    std::int64_t cost = 0;
    if (perTriangle > 0) {
        cost = Count / perTriangle * n;
        Count %= perTriangle;
    }
    if (Count > 0) {
        // The least k with k (k + 1) >= 2 Count: runs 1, 2, ..., k.
        std::int64_t k = IntSqrt(Count);
        while (k > 0 && k * (k + 1) >= 2 * Count)
            --k;
        while (k * (k + 1) < 2 * Count)
            ++k;
        cost += k;
    }
    return cost;
}

void TRLEEncoder::EmitClear() {
    FNextWidthStep = FFirstWidthStep;
    FClearLimit = FPlainClearLimit;
    FCodesSinceClear = 0;
    FKnownRunLength = 0;
    TGIFEncoder::EmitClear();
    // Reset after the base call, so that the clear code itself still has the width the decoder is
    // reading.
    FCodeSize = FStartCodeSize;
}

void TRLEEncoder::EmitCounted(std::int32_t Code) {
    FClearPending = false;
    EmitCode(Code);
    ++FCodesSinceClear;
    if (FCodesSinceClear >= FNextWidthStep) {
        // The old width sets the distance: with FClearMarker 256 and a start width of 9, the steps
        // fall at 255 and 255 + 512 = 767 codes.
        FNextWidthStep += 1 << FCodeSize;
        ++FCodeSize;
    }
    if (FCodesSinceClear >= FClearLimit)
        EmitClear();
}

void TRLEEncoder::RestoreClearLimit() {
    FClearLimit = FPlainClearLimit;
    if (FCodesSinceClear >= FClearLimit)
        EmitClear();
}

void TRLEEncoder::EncodePixels() {
    FFirstWidthStep = FClearMarker - 1;
    FPlainClearLimit = FPixelBits <= 3 ? 9 : FClearMarker - 2;
    FRunCodeLimit = kCodeLimit - FFirstFreeCode;
    EmitClear();

    FRunPixel = -1;
    std::int64_t count = 0;
    do {
        const std::int32_t pixel = *FCursor;
        if (pixel >= FColorLimit)
            RaiseColorNotInTable();
        if (count > 0 && pixel != FRunPixel) {
            EmitRun(count);
            count = 0;
        }
        if (pixel == FRunPixel) {
            ++count;
        } else {
            FRunPixel = pixel;
            count = 1;
        }
    } while (NextPixel());
    EmitRun(count);
}

void TRLEEncoder::EmitRun(std::int64_t Count) {
    if (Count == 1)
        EmitCounted(FRunPixel);
    else if (FClearPending)
        EmitRunAfterClear(Count);
    else if (FKnownRunLength > 1 && FKnownRunPixel == FRunPixel)
        EmitRunFromTable(Count);
    else
        EmitRunFresh(Count);
}

void TRLEEncoder::EmitRunAfterClear(std::int64_t Count) {
    LiftClearLimit();
    FKnownRunPixel = FRunPixel;
    std::int32_t n = 1;
    while (Count > 0) {
        if (n == 1) {
            FKnownRunLength = 1;
            EmitCounted(FRunPixel);
            Count -= 1;
        } else if (Count >= n) {
            FKnownRunLength = n;
            // A run of n has code FFirstFreeCode + n - 2, which the decoder is just defining from
            // the run before it. Ten pixels go out as runs of 1, 2, 3 and 4.
            EmitCounted(FFirstFreeCode + n - 2);
            Count -= n;
        } else {
            // The decoder still adds the previous run plus one pixel, even though a shorter run is
            // sent. Set before EmitCounted, whose clear may zero it.
            ++FKnownRunLength;
            EmitCounted(Count == 1 ? FRunPixel : FFirstFreeCode + static_cast<std::int32_t>(Count) - 2);
            break;
        }
        // A forced clear code emptied the table: start the runs again.
        n = FCodesSinceClear == 0 ? 1 : n + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::EmitRunFresh(std::int64_t Count) {
    // The 1 is the clear code: five pixels cost 3 + 1 codes and take this path, four cost the same
    // either way and stay literals.
    if (RunCodeCost(Count, FRunCodeLimit) + 1 < Count) {
        EmitClear();
        EmitRunAfterClear(Count);
        return;
    }
    for (; Count > 0; --Count)
        EmitCounted(FRunPixel);
}

void TRLEEncoder::EmitRunFromTable(std::int64_t Count) {
    const std::int64_t known = FKnownRunLength;
    std::int64_t runs = Count / known;
    std::int64_t left = Count % known;
    std::int64_t leftCost = left > 0 ? 1 : 0;
    if (FCodesSinceClear + runs + leftCost > FRunCodeLimit) {
        // The table would fill: the rest goes after the clear code that the
        // last full run forces.
        runs = FRunCodeLimit - FCodesSinceClear;
        left = Count - runs * known;
        leftCost = RunCodeCost(left, FRunCodeLimit) + 1;
    }
    if (RunCodeCost(Count, FRunCodeLimit) + 1 < runs + leftCost) {
        EmitClear();
        EmitRunAfterClear(Count);
        return;
    }
    LiftClearLimit();
    const std::int32_t runCode = FFirstFreeCode + FKnownRunLength - 2;
    for (; runs > 0; --runs)
        EmitCounted(runCode);
    if (left > 0) {
        // The last full run may have forced a clear, after which the old run codes no longer
        // exist.
        if (FClearPending)
            EmitRunAfterClear(left);
        else
            EmitCounted(left == 1 ? FRunPixel : FFirstFreeCode + static_cast<std::int32_t>(left) - 2);
    }
    RestoreClearLimit();
}

}  // namespace gif
