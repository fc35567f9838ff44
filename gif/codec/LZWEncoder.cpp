#include "gifkit/gif/codec/LZWEncoder.h"

namespace gif {

bool THashTable::AddCode(std::int32_t Key, std::int16_t Code) {
    std::int16_t index = static_cast<std::int16_t>(HashOf(Key));
    for (std::int32_t probes = kHashSlots; probes > 0; --probes) {
        if (IsFree(FSlots[static_cast<std::size_t>(index)])) {
            StoreAt(index, static_cast<std::uint32_t>(Key), Code);
            return true;
        }
        index = NextProbe(index);
    }
    return false;
}

std::int16_t THashTable::FindCode(std::int32_t Key) const {
    const std::int32_t index = Locate(static_cast<std::uint32_t>(Key));
    if (index == kNoSlot || IsFree(FSlots[static_cast<std::size_t>(index)]))
        return -1;
    return static_cast<std::int16_t>(FSlots[static_cast<std::size_t>(index)] & 0xFFF);
}

// Two ways to the dictionary's answers that skip most of its hashing. Both
// hold exactly the pairs entered since the last clear code, so the codes are
// those the dictionary alone would give; below 7 bits per pixel the
// dictionary still gets every entry, in the slot its probing picks, and so
// still decides when a probe cycle is full.
// - The child index. A literal prefix (a code below the clear code) has a
//   direct table over the 256 pixel values, emptied entry by entry at each
//   clear code. Any other code keeps its first two children in one 64-bit
//   word, each half (pixel + 1) << 12 | child, with a flag in the low half
//   once it has a third: the pairs of such a code are looked up in the
//   dictionary. A code's word is emptied when the code is assigned.
// - The pair memo: a direct-mapped table of the pairs found or entered, in
//   the dictionary's slot format, all ones when empty; a pair it does not
//   hold is looked up in the dictionary.
// With 7 or 8 bits per pixel a stretch between two clear codes holds at most
// 3965 strings, fewer than the 4004 slots of a probe cycle, so no insertion
// can find its cycle full and the dictionary never decides a clear code: it
// only answers searches. It is then not even made, and the exact pair
// table, probed linearly in neighbouring slots, answers in its place (for
// the index's codes of many children, and in place of the memo, keeping the
// slot its search found free for the entry that follows).
// The index is the faster for drawings, gradients and flat areas, whose
// codes have few children; photographs go faster with the memo. Each stretch
// between two clear codes uses one of them, chosen at the clear code from how
// often the previous stretch had to ask the dictionary: the index, for pairs
// of codes with more than two children; the memo, for pairs it had lost that
// the dictionary held.
struct TLZWEncoder::TSearchIndex {
    static constexpr std::uint32_t kOverflow = 0x80000000;
    static constexpr std::uint32_t kPixelMask = 0x1FF000;
    static constexpr std::uint32_t kMemoMask = 0x1FFF;
    // The index gives way to the memo when more than 1 pixel in 32 had to
    // ask the dictionary (a sign of codes with many children); the memo to
    // the index when more than 1 in 12 did (many pairs it had lost). With
    // the exact pair table in the memo's place, which never loses a pair,
    // the index comes back when more than 3 pixels in 4 continued a string:
    // long strings, whose codes have few children.
    static constexpr std::int64_t kIndexAskedShare = 32;
    static constexpr std::int64_t kMemoAskedShare = 12;
    static constexpr std::int64_t kPairsFoundOf = 4;
    static constexpr std::int64_t kPairsFoundShare = 3;

    std::array<std::uint64_t, 4096> Ways{};
    std::array<std::uint16_t, 256 * 256> Literal{};
    std::array<std::uint16_t, 4096> Touched{};
    std::int32_t TouchedCount = 0;
    std::array<std::uint32_t, kMemoMask + 1> Memo{};

    // The exact pair table: open addressing with linear probes over 16384
    // slots in the dictionary's slot format, never more than a quarter full:
    // at half full, the probes past a missing pair cost photographs more
    // than the larger table does.
    static constexpr std::uint32_t kPairMask = 0x3FFF;
    std::array<std::uint32_t, kPairMask + 1> Pairs{};
    bool Exact = false;

    static std::uint32_t PairHome(std::uint32_t Key) { return (Key ^ (Key >> 12)) & kPairMask; }
    // The slot holding Key, else the free slot where it belongs.
    std::uint32_t LocatePair(std::uint32_t Key) const {
        std::uint32_t i = PairHome(Key);
        while ((Pairs[i] >> 12) != Key && Pairs[i] != THashTable::kFreeSlot)
            i = (i + 1) & kPairMask;
        return i;
    }
    // The code of Key, or 0 (no string has code 0).
    std::uint32_t FindPair(std::uint32_t Key) const {
        const std::uint32_t slot = Pairs[LocatePair(Key)];
        return slot == THashTable::kFreeSlot ? 0 : slot & 0xFFF;
    }
    void AddPair(std::uint32_t Key, std::uint32_t Code) {
        std::uint32_t i = PairHome(Key);
        while (Pairs[i] != THashTable::kFreeSlot)
            i = (i + 1) & kPairMask;
        Pairs[i] = Key << 12 | Code;
    }

    bool Indexed = true;
    // Pixels of the current stretch, and how many of them asked the
    // dictionary.
    std::int64_t Pixels = 0;
    std::int64_t Asked = 0;

    void Restart() {
        for (std::int32_t i = 0; i < TouchedCount; ++i)
            Literal[Touched[static_cast<std::size_t>(i)]] = 0;
        TouchedCount = 0;
        if (Exact && !Indexed) {
            if (Asked * kPairsFoundOf > Pixels * kPairsFoundShare)
                Indexed = true;
        } else if (Pixels > 0 && Asked * (Indexed ? kIndexAskedShare : kMemoAskedShare) > Pixels) {
            Indexed = !Indexed;
        }
        if (Exact)
            Pairs.fill(THashTable::kFreeSlot);
        else if (!Indexed)
            Memo.fill(THashTable::kFreeSlot);
        Pixels = 0;
        Asked = 0;
    }
};

TLZWEncoder::TLZWEncoder() = default;
TLZWEncoder::~TLZWEncoder() = default;

void TLZWEncoder::EmitCode(std::int32_t Code) {
    TGIFEncoder::EmitCode(Code);
    if (FNextCode <= FCodeCeiling && !FClearPending)
        return;
    if (FClearPending) {
        FCodeSize = FStartCodeSize;
        FClearPending = false;
    } else {
        ++FCodeSize;
    }
    FCodeCeiling = FCodeSize == kMaxCodeBits ? std::int16_t{4096} : CodeMaskForSize(FCodeSize);
}

void TLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    if (!FSearch->Exact)
        FDictionary->Reset();
    FSearch->Restart();
    FNextCode = static_cast<std::int16_t>(FClearMarker + 2);
}

void TLZWEncoder::EncodePixels() {
    // A new index zeroes a quarter of a megabyte, more than coding a small
    // frame takes; so each thread keeps the last one. Its first clear code
    // empties what it held; its way of searching carries over, as frames of
    // one animation are alike.
    thread_local std::unique_ptr<TSearchIndex> spare;
    FSearch = spare ? std::move(spare) : std::make_unique<TSearchIndex>();
    FSearch->Exact = kCodeLimit - (FClearMarker + 2) < kProbeCycleSlots;
    if (!FSearch->Exact)
        FDictionary = std::make_unique<THashTable>();
    // The dictionary lives for this call only, errors included; the index
    // goes back to the thread.
    struct TScope {
        TLZWEncoder& Encoder;
        ~TScope() {
            Encoder.FDictionary.reset();
            spare = std::move(Encoder.FSearch);
        }
    } scope{*this};

    EmitClear();
    if (FPixels[0] >= FColorLimit)
        RaiseColorNotInTable();
    FPrefixCode = FPixels[0];
    if (!FInterlaced) {
        EncodeRun(FPixels + 1, FPixels + static_cast<std::ptrdiff_t>(FFrameWidth) * FFrameHeight);
    } else {
        EncodeRun(FPixels + 1, FPixels + FFrameWidth);
        while (NextInterlacedRow())
            EncodeRun(FCursor, FCursor + FFrameWidth);
    }
    EmitCode(FPrefixCode);
}

void TLZWEncoder::EncodeRun(const std::uint8_t* Begin, const std::uint8_t* End) {
    while (Begin != End) {
        if (FSearch->Exact)
            Begin = FSearch->Indexed ? EncodeCycle<true, true>(Begin, End) : EncodeCycle<false, true>(Begin, End);
        else
            Begin = FSearch->Indexed ? EncodeCycle<true, false>(Begin, End) : EncodeCycle<false, false>(Begin, End);
    }
}

template <bool Indexed, bool Exact>
const std::uint8_t* TLZWEncoder::EncodeCycle(const std::uint8_t* Begin, const std::uint8_t* End) {
    using TIndex = TSearchIndex;
    // None when the pair table stands in for it.
    THashTable* dictionary = FDictionary.get();
    TIndex& search = *FSearch;
    TGIFWriter& writer = *FBlockWriter;
    const auto colorLimit = static_cast<std::uint32_t>(FColorLimit < 0 ? 0 : FColorLimit);
    const auto clearMarker = static_cast<std::uint32_t>(FClearMarker);
    // The hot state in locals: stores into the tables may alias any member.
    std::uint32_t prefix = static_cast<std::uint32_t>(FPrefixCode);
    std::int32_t nextCode = FNextCode;
    std::int32_t codeSize = FCodeSize;
    std::int32_t ceiling = FCodeCeiling;
    std::uint64_t bits = FBitAccumulator;
    std::int32_t bitCount = FBitCount;
    std::int64_t asked = 0;
    const std::uint8_t* at = Begin;
    const auto save = [&] {
        FPrefixCode = static_cast<std::int16_t>(prefix);
        FNextCode = static_cast<std::int16_t>(nextCode);
        FCodeSize = codeSize;
        FCodeCeiling = static_cast<std::int16_t>(ceiling);
        FBitAccumulator = bits;
        FBitCount = bitCount;
        search.Pixels += at - Begin;
        search.Asked += asked;
    };

    for (; at != End; ++at) {
        const std::uint32_t pixel = *at;
        if (pixel >= colorLimit) [[unlikely]] {
            save();
            RaiseColorNotInTable();
        }
        const std::uint32_t key = prefix << 8 | pixel;
        std::int32_t slot = THashTable::kNoSlot;
        bool located = false;
        std::uint32_t* remembered = nullptr;
        std::uint32_t pairSlot = 0;
        if constexpr (Indexed) {
            if (prefix < clearMarker) {
                const std::uint32_t child = search.Literal[key];
                if (child != 0) {
                    prefix = child;
                    continue;
                }
            } else {
                const std::uint64_t ways = search.Ways[prefix];
                const auto first = static_cast<std::uint32_t>(ways);
                const auto second = static_cast<std::uint32_t>(ways >> 32);
                const std::uint32_t tag = (pixel + 1) << 12;
                std::uint32_t child = (first & TIndex::kPixelMask) == tag ? first & 0xFFF : 0;
                child = (second & TIndex::kPixelMask) == tag ? second & 0xFFF : child;
                if (child != 0) {
                    prefix = child;
                    continue;
                }
                if ((first & TIndex::kOverflow) != 0) {
                    ++asked;
                    if constexpr (Exact) {
                        const std::uint32_t found = search.FindPair(key);
                        if (found != 0) {
                            prefix = found;
                            continue;
                        }
                    } else {
                        slot = dictionary->Locate(key);
                        located = true;
                        if (slot != THashTable::kNoSlot && !THashTable::IsFree(dictionary->SlotAt(slot))) {
                            prefix = dictionary->SlotAt(slot) & 0xFFF;
                            continue;
                        }
                    }
                }
            }
        } else if constexpr (Exact) {
            pairSlot = search.LocatePair(key);
            const std::uint32_t found = search.Pairs[pairSlot];
            if (found != THashTable::kFreeSlot) {
                ++asked;
                prefix = found & 0xFFF;
                continue;
            }
        } else {
            remembered = &search.Memo[(prefix ^ pixel << 5) & TIndex::kMemoMask];
            if ((*remembered >> 12) == key) {
                prefix = *remembered & 0xFFF;
                continue;
            }
            slot = dictionary->Locate(key);
            located = true;
            if (slot != THashTable::kNoSlot && !THashTable::IsFree(dictionary->SlotAt(slot))) {
                ++asked;
                *remembered = dictionary->SlotAt(slot);
                prefix = *remembered & 0xFFF;
                continue;
            }
        }

        // The string ends here: emit it, as EmitCode does.
        bits |= static_cast<std::uint64_t>(prefix) << bitCount;
        bitCount += codeSize;
        if (bitCount >= 32) {
            writer.PutWord(static_cast<std::uint32_t>(bits));
            bits >>= 32;
            bitCount -= 32;
        }
        if (nextCode > ceiling) [[unlikely]] {
            ++codeSize;
            ceiling = codeSize == kMaxCodeBits ? 4096 : CodeMaskForSize(codeSize);
        }
        if constexpr (!Exact) {
            if (!located)
                slot = dictionary->Locate(key);
        }
        if (nextCode == kCodeLimit || (!Exact && slot == THashTable::kNoSlot)) [[unlikely]] {
            // A full table, or a probe cycle without a free slot: start afresh
            // rather than enter the string; the next stretch may search the
            // other way.
            prefix = pixel;
            ++at;
            save();
            EmitClear();
            return at;
        }
        const auto code = static_cast<std::uint32_t>(nextCode);
        if constexpr (Exact && Indexed) {
            // The index answers literal prefixes alone.
            if (prefix >= clearMarker)
                search.AddPair(key, code);
        } else if constexpr (Exact) {
            // Nothing was entered since the search found this slot free.
            search.Pairs[pairSlot] = key << 12 | code;
        } else {
            dictionary->StoreAt(slot, key, nextCode);
        }
        if constexpr (Indexed) {
            if (prefix < clearMarker) {
                search.Literal[key] = static_cast<std::uint16_t>(code);
                search.Touched[static_cast<std::size_t>(search.TouchedCount++)] = static_cast<std::uint16_t>(key);
            } else {
                std::uint64_t& ways = search.Ways[prefix];
                const std::uint64_t entry = (pixel + 1) << 12 | code;
                if ((ways & 0xFFFFFFFF) == 0)
                    ways = entry;
                else if ((ways >> 32) == 0)
                    ways |= entry << 32;
                else
                    ways |= TIndex::kOverflow;
            }
            search.Ways[code] = 0;
        } else if constexpr (!Exact) {
            *remembered = key << 12 | code;
        }
        ++nextCode;
        prefix = pixel;
    }
    save();
    return at;
}

}  // namespace gif
