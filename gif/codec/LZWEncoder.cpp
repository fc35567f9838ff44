#include "gif/codec/LZWEncoder.h"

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
    FDictionary->Reset();
    FPairMemo->fill(THashTable::kFreeSlot);
    FNextCode = static_cast<std::int16_t>(FClearMarker + 2);
}

void TLZWEncoder::EncodePixels() {
    FDictionary = std::make_unique<THashTable>();
    FPairMemo = std::make_unique<std::array<std::uint32_t, 8192>>();
    FPairMemo->fill(THashTable::kFreeSlot);
    // The dictionary lives for this call only, errors included.
    struct TDictionaryScope {
        TLZWEncoder& Encoder;
        ~TDictionaryScope() {
            Encoder.FDictionary.reset();
            Encoder.FPairMemo.reset();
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
    THashTable& dictionary = *FDictionary;
    std::uint32_t* const memo = FPairMemo->data();
    TGIFWriter& writer = *FBlockWriter;
    const auto colorLimit = static_cast<std::uint32_t>(FColorLimit < 0 ? 0 : FColorLimit);
    // The hot state in locals: stores into the block may alias any member.
    std::uint32_t prefix = static_cast<std::uint32_t>(FPrefixCode);
    std::int32_t nextCode = FNextCode;
    std::int32_t codeSize = FCodeSize;
    std::int32_t ceiling = FCodeCeiling;
    std::uint64_t bits = FBitAccumulator;
    std::int32_t bitCount = FBitCount;
    const auto save = [&] {
        FPrefixCode = static_cast<std::int16_t>(prefix);
        FNextCode = static_cast<std::int16_t>(nextCode);
        FCodeSize = codeSize;
        FCodeCeiling = static_cast<std::int16_t>(ceiling);
        FBitAccumulator = bits;
        FBitCount = bitCount;
    };
    const auto load = [&] {
        nextCode = FNextCode;
        codeSize = FCodeSize;
        ceiling = FCodeCeiling;
        bits = FBitAccumulator;
        bitCount = FBitCount;
    };

    for (const std::uint8_t* at = Begin; at != End; ++at) {
        const std::uint32_t pixel = *at;
        if (pixel >= colorLimit) {
            save();
            RaiseColorNotInTable();
        }
        const std::uint32_t key = prefix << 8 | pixel;
        std::uint32_t& remembered = memo[(prefix ^ pixel << 5) & 0x1FFF];
        if ((remembered >> 12) == key) {
            prefix = remembered & 0xFFF;
            continue;
        }
        const std::int32_t slot = dictionary.LocateQuickly(key);
        if (slot != THashTable::kNoSlot) {
            const std::uint32_t entry = dictionary.SlotAt(slot);
            if (!THashTable::IsFree(entry)) {
                remembered = entry;
                prefix = entry & 0xFFF;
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
        if (nextCode > ceiling) {
            ++codeSize;
            ceiling = codeSize == kMaxCodeBits ? 4096 : CodeMaskForSize(codeSize);
        }
        if (nextCode == kCodeLimit || slot == THashTable::kNoSlot) {
            // A full table, or a probe cycle without a free slot: start afresh
            // rather than enter the string.
            prefix = pixel;
            save();
            EmitClear();
            load();
        } else {
            dictionary.StoreAt(slot, key, nextCode);
            remembered = dictionary.SlotAt(slot);
            ++nextCode;
            prefix = pixel;
        }
    }
    save();
}

}  // namespace gif
