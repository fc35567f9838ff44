#pragma once

#include "gifkit/Export.h"

// The 12-bit GIF LZW encoder and its dictionary.

#include <array>
#include <cstdint>
#include <memory>

#include "gifkit/gif/base/PlatformStreams.h"
#include "gifkit/gif/codec/GIFEncoder.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// A prime, so that the probe sequence spreads over the table.
inline constexpr std::int32_t kHashSlots = 8009;

// A key is a prefix code shifted left by 8, or'ed with a pixel: 20 bits.
inline std::int32_t HashOf(std::int32_t Key) {
    const auto key = static_cast<std::uint32_t>(Key);
    return static_cast<std::int32_t>((key ^ (key >> 4)) % static_cast<std::uint32_t>(kHashSlots));
}

// HashOf for keys below 2^20, the only ones the encoder forms: the division
// by 8009 as a multiplication, exact in that range.
inline std::uint32_t HashOfKey(std::uint32_t Key) {
    constexpr std::uint64_t kReciprocal = 4393104269;  // ceil(2^45 / 8009)
    const std::uint32_t folded = Key ^ (Key >> 4);
    const auto quotient = static_cast<std::uint32_t>((folded * kReciprocal) >> 45);
    return folded - quotient * static_cast<std::uint32_t>(kHashSlots);
}

// The slots one probe sequence visits: 2 has order 4004 modulo 8009.
inline constexpr std::int32_t kProbeCycleSlots = 4004;

// H goes to 2H mod 8009, and 0 goes to 8008.
inline std::int16_t NextProbe(std::int16_t Index) {
    const std::int32_t distance = Index == 0 ? 1 : kHashSlots - Index;
    std::int32_t next = Index - distance;
    if (next < 0)
        next += kHashSlots;
    return static_cast<std::int16_t>(next);
}

// The encoder's dictionary: an open-addressed table whose slots hold the key
// shifted left by 12, or'ed with the code. A slot is free when its top 20
// bits are all ones; codes stay below 4095, so no entry can look free.
//
// The probe sequence from any slot but 0 runs through one cycle of 4004 slots
// (2 has order 4004 modulo 8009; slot 0 leads into the cycle of slot 1), and
// between two clear codes the dictionary holds up to 4093 - 2^bits entries:
// 3837 with 8 bits per pixel, 3965 with 7, but 4029 with 6 and up to 4089
// with 2, more than a cycle has slots. Probing therefore stops after as many
// probes as there are slots, by which time every slot of the cycle has been
// seen: FindCode then rightly answers that the key is absent, and AddCode
// answers false, on which the encoder emits a clear code, as it does when the
// codes run out. Keys are below 2^20.
class THashTable : public TObject {
public:
    PLATFORM_CLASS_NAME(THashTable)

    static constexpr std::uint32_t kFreeSlot = 0xFFFFFFFF;
    static constexpr std::int32_t kNoSlot = -1;

    THashTable() { Reset(); }

    void Reset() { FSlots.fill(kFreeSlot); }

    // Stores Key with Code in the first free slot of Key's probe sequence
    // (without looking for an equal key); false when the sequence has none.
    bool AddCode(std::int32_t Key, std::int16_t Code);
    // The code stored for Key, or -1.
    std::int16_t FindCode(std::int32_t Key) const;

    // The slot holding Key, else the first free slot of its probe sequence,
    // else kNoSlot.
    std::int32_t Locate(std::uint32_t Key) const {
        auto index = static_cast<std::int32_t>(HashOfKey(Key));
        for (std::int32_t probes = kHashSlots; probes > 0; --probes) {
            const std::uint32_t slot = FSlots[static_cast<std::size_t>(index)];
            if ((slot >> 12) == Key || IsFree(slot))
                return index;
            // NextProbe, written out for the hot loop.
            index = index == 0 ? kHashSlots - 1 : index * 2 - (index * 2 >= kHashSlots ? kHashSlots : 0);
        }
        return kNoSlot;
    }
    std::uint32_t SlotAt(std::int32_t Index) const { return FSlots[static_cast<std::size_t>(Index)]; }
    void StoreAt(std::int32_t Index, std::uint32_t Key, std::int32_t Code) {
        FSlots[static_cast<std::size_t>(Index)] = Key << 12 | (static_cast<std::uint32_t>(Code) & 0xFFF);
    }
    static bool IsFree(std::uint32_t Slot) { return (Slot >> 12) == (kFreeSlot >> 12); }

private:
    std::array<std::uint32_t, kHashSlots> FSlots;
};

class TLZWEncoder final : public TGIFEncoder {
public:
    PLATFORM_CLASS_NAME(TLZWEncoder)

    TLZWEncoder();
    ~TLZWEncoder() override;

protected:
    // The base packing, then the width schedule: after a clear code the width
    // goes back to StartCodeSize; otherwise it grows by one once NextCode has
    // passed the largest code of the current width, up to 12 bits.
    void EmitCode(std::int32_t Code) override;
    // The clear code, then an empty dictionary.
    void EmitClear() override;
    void EncodePixels() override;

private:
    struct TSearchIndex;
    // Codes the pixels from Begin to End, one row or the whole frame.
    void EncodeRun(const std::uint8_t* Begin, const std::uint8_t* End);
    // Codes pixels from Begin until End or a clear code, whichever comes
    // first, searching with the child index (Indexed) or the pair memo, and
    // beyond them the exact pair table (Exact) or the dictionary; answers
    // where it stopped.
    template <bool Indexed, bool Exact>
    const std::uint8_t* EncodeCycle(const std::uint8_t* Begin, const std::uint8_t* End);

    std::int16_t FPrefixCode = 0;
    std::int16_t FNextCode = 0;
    std::unique_ptr<THashTable> FDictionary;
    // Faster ways to the dictionary's answers; see LZWEncoder.cpp.
    std::unique_ptr<TSearchIndex> FSearch;
};

}  // namespace gif

GIFKIT_PUBLIC_END
